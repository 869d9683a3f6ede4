#pragma once

// The root view. Its scopes offer the eighteen state holders, by type, to every screen
// below, in this order (each row encloses the rows after it):
//    1 HelperCubit            7 ChartScreenBloc (*)     13 DeviceScreenBloc
//    2 AuthCubit              8 StatisticsCubit (*)     14 ProdTimerBloc
//    3 PlaylistCubit          9 CourseScreenBloc (*)    15 MonitoringGraphicCubit
//    4 CourseSettingsBloc    10 ProductivityBloc        16 MonitoringSettingsCubit
//    5 QuickTrainingSettings 11 CourseCubit             17 TrackingSettingsCubit
//    6 ExperimentalBloc (*)  12 QuickTrainingCubit      18 PeriodicSendBloc (eager, started)
// (*) owned by the root state and shared with the device holder. Every holder is built
// when a view first asks for it, except row 18. Rows 13 to 18 sit in an inner scope that
// changeDeviceBloc remakes on the next turn of the event loop; below it lies the
// application's one navigator, whose first route is the start screen.
// UI thread only.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "app/state_holder_makers.h"

class MyApp;
class Navigator;
class NavigatorKey;

class MyAppState {
 public:
  MyAppState(MyApp& app, StateHolderMakers makers);

  // A new device key and a new DeviceScreenBloc (with the same three shared holders)
  // now; the inner scope is remade on the next turn of the event loop, closing the
  // holders it had built. A holder that no view received before it was replaced is
  // closed here.
  void changeDeviceBloc();

  // Changes with every changeDeviceBloc.
  int deviceKey() const { return deviceKey_; }
  // The current device holder; none before a view first asked for one.
  const std::shared_ptr<DeviceScreenBloc>& deviceScreenBloc() const { return device_; }
  const std::shared_ptr<ChartScreenBloc>& chartScreenBloc() const { return chart_; }
  const std::shared_ptr<ExperimentalBloc>& experimentalBloc() const { return experimental_; }
  const std::shared_ptr<CourseScreenBloc>& courseScreenBloc() const { return courseScreen_; }
  const std::shared_ptr<StatisticsCubit>& statisticsCubit() const { return statistics_; }

 private:
  friend class MyApp;
  std::shared_ptr<DeviceScreenBloc> provideDeviceScreenBloc();
  std::shared_ptr<DeviceScreenBloc> _createDeviceScreenBloc();

  MyApp& app_;
  StateHolderMakers makers_;
  std::shared_ptr<ChartScreenBloc> chart_;
  std::shared_ptr<ExperimentalBloc> experimental_;
  std::shared_ptr<CourseScreenBloc> courseScreen_;
  std::shared_ptr<StatisticsCubit> statistics_;
  std::shared_ptr<DeviceScreenBloc> device_;
  bool deviceProvided_ = false;
  bool remakePending_ = false;
  int deviceKey_ = 0;
};

class MyApp : public QWidget {
  Q_OBJECT

 public:
  explicit MyApp(StateHolderMakers makers = productHolderMakers(), QWidget* parent = nullptr);
  ~MyApp() override;

  // The application's one navigator key, shared with appRouter.
  static std::shared_ptr<NavigatorKey> navigatorKey();

  // The application's end, before the host's view goes: the root view (its scopes close
  // the state holders, which stop their timers and players), then every device-library
  // client the application made, with its sessions and in-process server, so that no
  // library worker still runs while the process ends. Safe without a root view and when
  // called twice.
  static void shutDown();

  MyAppState& state() { return *state_; }
  // The widget whose scope holds rows 13 to 18.
  QWidget* deviceSubtree() const { return deviceSubtree_; }
  Navigator* navigator() const { return navigator_; }

 private:
  friend class MyAppState;
  void provideRows(const StateHolderMakers& makers);
  void provideDeviceRows();
  void remakeDeviceRows();

  std::unique_ptr<MyAppState> state_;
  QWidget* deviceSubtree_ = nullptr;
  Navigator* navigator_ = nullptr;
};

// The global key of the root view's state.
class MyAppKey {
 public:
  // The root view's state, or null while there is no root view.
  MyAppState* currentState() const { return app_ ? &app_->state() : nullptr; }

 private:
  friend class MyApp;
  QPointer<MyApp> app_;
};

inline MyAppKey myAppKey;
