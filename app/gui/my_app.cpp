#include "app/gui/my_app.h"

#include <QTimer>
#include <QVBoxLayout>

#include "app/api/http/http_client.h"
#include "app/api/service/base_api_service.h"
#include "app/bloc/device/client.h"
#include "app/bloc/device/kestrel_api.h"
#include "app/bloc/device/session.h"
#include "app/bloc/device/session_closing.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/widget_scope.h"
#include "app/screens/start_screens/start_screen.h"
#include "app/theme/app_theme_data.h"

MyAppState::MyAppState(MyApp& app, StateHolderMakers makers)
    : app_(app),
      makers_(std::move(makers)),
      chart_(makers_.chart()),
      experimental_(makers_.experimental()),
      courseScreen_(makers_.courseScreen()),
      statistics_(makers_.statistics()) {}

std::shared_ptr<DeviceScreenBloc> MyAppState::_createDeviceScreenBloc() {
  device_ = makers_.device(chart_, courseScreen_, statistics_);
  return device_;
}

std::shared_ptr<DeviceScreenBloc> MyAppState::provideDeviceScreenBloc() {
  if (!device_) _createDeviceScreenBloc();
  deviceProvided_ = true;
  return device_;
}

void MyAppState::changeDeviceBloc() {
  // A holder the scope never handed out is not closed by the scope: it would keep its
  // client and timers running.
  if (device_ && !deviceProvided_) device_->close();
  ++deviceKey_;
  _createDeviceScreenBloc();
  deviceProvided_ = false;
  if (remakePending_) return;
  remakePending_ = true;
  QTimer::singleShot(0, &app_, [this] {
    remakePending_ = false;
    app_.remakeDeviceRows();
  });
}

std::shared_ptr<NavigatorKey> MyApp::navigatorKey() {
  static const auto key = std::make_shared<NavigatorKey>();
  return key;
}

namespace {
// How long the end of a running session may hold the program's exit.
constexpr std::chrono::milliseconds kSessionEndWait{2000};
}  // namespace

void MyApp::shutDown() {
  // A session still running ends on the backend too: its end time goes out now, with a
  // short wait for the answer, or waits in the offline store for the next start.
  if (getIt.isRegistered<BaseApiService>()) {
    try {
      closeOpenSessionRecords(KestrelAPI::obj().all<Session>(), *getIt.get<BaseApiService>(), kSessionEndWait);
    } catch (const std::exception& error) {
      qWarning("Session end not reported: %s", error.what());
    }
  }
  delete myAppKey.app_.data();
  // The clients are never destroyed while the application runs (a log-out leaves its
  // holder's client behind): a client left alive would still run its session's workers
  // while the process ends, after the library's own static objects are gone.
  for (const auto& client : KestrelAPI::obj().all<Client>()) {
    if (!client->hasHandle()) continue;
    try {
      client->disconnect();
      client->destroy();
    } catch (const std::exception& error) {
      qWarning("Device library client not ended: %s", error.what());
    }
  }
  // Every backend request and whatever its callback holds ends while the application
  // object still lives (the network's threads are not waited for from its destructor).
  if (getIt.isRegistered<api::HttpClient>()) getIt.get<api::HttpClient>()->shutDown();
}

MyApp::MyApp(StateHolderMakers makers, QWidget* parent) : QWidget(parent) {
  myAppKey.app_ = this;
  state_ = std::make_unique<MyAppState>(*this, makers);
  // The one dark theme; pages are drawn on black.
  setPalette(AppThemeData().themeData.palette());
  setAutoFillBackground(true);
  // The first texts follow the system's preferred locales.
  AppLocalizationDelegate::installScope(this);
  provideRows(makers);
  deviceSubtree_ = new QWidget(this);
  provideDeviceRows();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(deviceSubtree_);
  auto* inner = new QVBoxLayout(deviceSubtree_);
  inner->setContentsMargins(0, 0, 0, 0);
  appRouter.setNavigatorKey(navigatorKey());
  navigator_ = new Navigator(navigatorKey(), deviceSubtree_);
  inner->addWidget(navigator_);
  appRouter.startWith(new StartScreen);
}

MyApp::~MyApp() {
  // The scopes close what they built while the state is still there.
  delete deviceSubtree_;
  if (auto scope = ownScopeOf(this)) scope->close();
}

void MyApp::provideRows(const StateHolderMakers& makers) {
  MyAppState& s = *state_;
  provide<HelperCubit>(this, makers.helper);
  provide<AuthCubit>(this, makers.auth);
  provide<PlaylistCubit>(this, makers.playlist);
  provide<CourseSettingsBloc>(this, makers.courseSettings);
  provide<QuickTrainingSettingsBloc>(this, makers.quickTrainingSettings);
  provide<ExperimentalBloc>(this, [&s] { return s.experimental_; });
  provide<ChartScreenBloc>(this, [&s] { return s.chart_; });
  provide<StatisticsCubit>(this, [&s] { return s.statistics_; });
  provide<CourseScreenBloc>(this, [&s] { return s.courseScreen_; });
  provide<ProductivityBloc>(this, makers.productivity);
  provide<CourseCubit>(this, makers.course);
  provide<QuickTrainingCubit>(this, makers.quickTraining);
}

void MyApp::provideDeviceRows() {
  MyAppState& s = *state_;
  const StateHolderMakers& makers = s.makers_;
  provide<DeviceScreenBloc>(deviceSubtree_, [&s] { return s.provideDeviceScreenBloc(); });
  provide<ProdTimerBloc>(deviceSubtree_, makers.prodTimer);
  provide<MonitoringGraphicCubit>(deviceSubtree_, makers.monitoringGraphic);
  provide<MonitoringSettingsCubit>(deviceSubtree_, makers.monitoringSettings);
  provide<TrackingSettingsCubit>(deviceSubtree_, makers.trackingSettings);
  provide<PeriodicSendBloc>(
      deviceSubtree_,
      [make = makers.periodicSend, statistics = s.statistics_] {
        auto bloc = make();
        bloc->setSessionClosed([statistics] {
          if (statistics) statistics->reloadFigures();
        });
        bloc->start();
        return bloc;
      },
      Laziness::eager);
}

void MyApp::remakeDeviceRows() { providerScope(deviceSubtree_).renew(); }
