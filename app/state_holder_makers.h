#pragma once

// How the root view makes each of its state holders. The product's makers come from
// productHolderMakers(); tests hand in makers of fakes. Each maker builds a new holder.

#include <functional>
#include <memory>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/chart/chart_screen_bloc.h"
#include "app/bloc/course/course_cubits.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/experimental/experimental_bloc.h"
#include "app/bloc/helper/helper_cubit.h"
#include "app/bloc/monitoring/monitoring_cubits.h"
#include "app/bloc/offline/offline_store.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/bloc/productivity/productivity_blocs.h"
#include "app/bloc/quick_training/quick_training_cubits.h"
#include "app/bloc/statistics/statistics_cubit.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"

template <typename T>
using Maker = std::function<std::shared_ptr<T>()>;

struct StateHolderMakers {
  Maker<HelperCubit> helper = [] { return std::make_shared<HelperCubit>(); };
  Maker<AuthCubit> auth;
  Maker<PlaylistCubit> playlist;
  Maker<CourseSettingsBloc> courseSettings;
  Maker<QuickTrainingSettingsBloc> quickTrainingSettings;
  Maker<ExperimentalBloc> experimental;
  Maker<ChartScreenBloc> chart;
  Maker<StatisticsCubit> statistics;
  Maker<CourseScreenBloc> courseScreen;
  Maker<ProductivityBloc> productivity;
  Maker<CourseCubit> course;
  Maker<QuickTrainingCubit> quickTraining;
  // Built with the root view's chart, course-screen and statistics holders, in this order.
  std::function<std::shared_ptr<DeviceScreenBloc>(std::shared_ptr<ChartScreenBloc>, std::shared_ptr<CourseScreenBloc>,
                                                  std::shared_ptr<StatisticsCubit>)>
      device;
  Maker<ProdTimerBloc> prodTimer;
  Maker<MonitoringGraphicCubit> monitoringGraphic;
  Maker<MonitoringSettingsCubit> monitoringSettings;
  Maker<TrackingSettingsCubit> trackingSettings;
  Maker<PeriodicSendBloc> periodicSend;
};

// The product's makers: each subsystem's holder where it is built, its stand-in
// (app/stand_ins) where it is not yet.
StateHolderMakers productHolderMakers();
