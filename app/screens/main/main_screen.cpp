/*
 * Shows the tab pages in a stack with a navigation bar below, and keeps the selection in the
 * device bloc, from which build() applies it to the stack, the bar and the help button.
 * Construction lays out the widgets; the first show reads the provided blocs, fills the stack and
 * binds to state changes. From then on build() re-applies the selection and starts the client when
 * a token allows it, while react() turns connection events into pop-ups, the electrode screen or
 * training baselines. Two flags and two 200 ms delays, shared by react() and its callbacks, hold a
 * device loss to one pop-up.
 */
#include "app/screens/main/main_screen.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/api/service/base_api_service.h"
#include "app/api/service/token_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/connect_device/disconnect_electrodes_cubit.h"
#include "app/bloc/productivity/productivity_blocs.h"
#include "app/bloc/quick_training/quick_training_cubits.h"
#include "app/component_library/bci_bottom_navigation_bar.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/common_pop_ups.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/authorization_flow.h"
#include "app/screens/connect_device/connect_device_flow.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/start_screens/start_flow.h"
#include "app/screens/tab_helper/tab_helper_floating_button.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/scheduler.h"

namespace {

// The tab selection over the stacked tab pages.
class StackTabController final : public TabController {
 public:
  StackTabController(QStackedWidget* pages, int length) : pages_(pages), length_(length) {}
  int length() const override { return length_; }
  int index() const override { return pages_ ? pages_->currentIndex() : 0; }
  void animateTo(int index) override {
    // With 5 tabs an index of 7 selects 4 and -1 selects 0. The length must be at least 1, because
    // std::clamp needs its lower bound not to exceed its upper one.
    if (pages_) pages_->setCurrentIndex(std::clamp(index, 0, length_ - 1));
  }

 private:
  // The device bloc shares ownership of the controller and may keep it after the stack is
  // destroyed; the guarded pointer then turns null and the methods fall back to doing nothing or
  // answering 0.
  QPointer<QStackedWidget> pages_;
  int length_;
};

// The backend refused to refresh the user's pair and the user is signed out: the routes
// start over at the start screen with the sign-in screen above it, which says why. On
// the next turn, so that no screen goes while the request that ended the session still
// runs its stages.
void openSignInAfterTheSessionEnded() {
  // A main screen on its way out may still hear of it: the routes start over once.
  static bool queued = false;
  // The first call reads false and goes on; further calls return here until the queued callback
  // has run.
  if (std::exchange(queued, true)) return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [] {
        // Lowered before the routes change, so that the end of a later session is handled again.
        queued = false;
        // The start screen has to come first: it replaces the routes, and the sign-in screen is
        // then opened on top of it.
        start_flow::startWithStart();
        QWidget* login = authorization_flow::goToLogin(false);
        const S& texts = S::current();
        showBciPopUp(login, texts.auth_session_expired_title(), {.description = texts.auth_session_expired_desc()});
      },
      Qt::QueuedConnection);
}

// The order here is the order of the pages in the stack, so an index has a meaning only together
// with the tab count: index 3 is TrackingScreen among 4 tabs but ProductivityPage among 5, where
// TrackingScreen moves to 4.
QStringList tabRoutes(int tabs) {
  QStringList names{QStringLiteral("StatsScreen"), QStringLiteral("MonitoringScreen"),
                    QStringLiteral("TrainingsScreen")};
  if (tabs == 5) names << QStringLiteral("ProductivityPage");
  names << QStringLiteral("TrackingScreen");
  return names;
}

}  // namespace

// Leaves the stack empty: the pages are created in initState(), once the screen is shown and the
// blocs have been read.
MainScreen::MainScreen(MainScreenDependencies dependencies, int initialTab, bool openDevicesOnboarding, QWidget* parent)
    : QWidget(parent),
      initialTab_(initialTab),
      openDevicesOnboarding_(openDevicesOnboarding),
      _disconnectElectrodesCubit(std::make_shared<DisconnectElectrodesCubit>(30)),
      _apiService(std::move(dependencies.api)),
      tokens_(std::move(dependencies.tokens)) {
  setFocusPolicy(Qt::StrongFocus);
  // The countdown is offered to this screen's subtree and closed with it.
  provide<DisconnectElectrodesCubit>(this, [cubit = _disconnectElectrodesCubit] { return cubit; });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tabs_ = new QStackedWidget(this);
  tabs_->setObjectName(QStringLiteral("tabViews"));
  layout->addWidget(tabs_, 1);
  navigationBar_ = new BciBottomNavigationBar(
      0, [this](int index) { onTabClicked(index); }, this);
  layout->addWidget(navigationBar_);
  // The button is a child of the screen but not in its layout, so that it can float over the
  // pages; placeHelpButton() positions it.
  helpButton_ = new TabHelperFloatingButton(HelperParentName::home, this);
  helpButton_->raise();
}

MainScreen::~MainScreen() = default;

int MainScreen::checkEnabledTabs(const ExperimentalState& experimentalState) {
  return experimentalState.enableBalance ? 5 : 4;
}

// An index outside the list yields an empty route and so falls through to home, as does
// StatsScreen itself.
HelperParentName MainScreen::helperParentName(int index, int tabs) {
  const QString route = tabRoutes(tabs).value(index);
  if (route == QLatin1String("MonitoringScreen")) return HelperParentName::monitoring;
  if (route == QLatin1String("TrainingsScreen")) return HelperParentName::training;
  if (route == QLatin1String("ProductivityPage")) return HelperParentName::productivity;
  if (route == QLatin1String("TrackingScreen")) return HelperParentName::trakings;
  return HelperParentName::home;
}

// 0 until the first show has filled the stack.
int MainScreen::tabCount() const { return tabs_->count(); }

QStringList MainScreen::tabNames() const { return tabRoutes(tabs_->count()); }

int MainScreen::selectedTab() const { return tabs_->currentIndex(); }

// Qt sends a show event each time the screen reappears; the flag keeps the bindings and the minute
// timer from being set up twice.
void MainScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (initialised_) return;
  initialised_ = true;
  initState();
}

void MainScreen::initState() {
  _deviceBloc = readProvided<DeviceScreenBloc>(this);
  quickTrainingCubit = readProvided<QuickTrainingCubit>(this);
  experimentalBloc_ = readProvided<ExperimentalBloc>(this);
  auto tracking = readProvided<TrackingSettingsCubit>(this);
  auto auth = readProvided<AuthCubit>(this);
  if (const auto& email = auth->profileData().email) tracking->getUserTrakingSettings(*email);
  // Has to come before the tab is chosen, since tabCount() counts the pages in the stack. With 4
  // pages an initial tab of 9 then becomes min(9, 3) = 3.
  rebuildTabs(checkEnabledTabs(experimentalBloc_->state()));
  _deviceBloc->changeTab(std::min(initialTab_, tabCount() - 1));
  if (!_deviceBloc->onCheckConnectDevice())
    readProvided<ProductivityBloc>(this)->add(ProductivityGetOfflineStatsEvent{});
  // After the first frame.
  if (openDevicesOnboarding_)
    QMetaObject::invokeMethod(
        this, [] { connect_device_flow::goToDevicesOnboardingSelection(); }, Qt::QueuedConnection);
  _sessionEndTimer = appScheduler().callEvery(std::chrono::seconds(60), [this] { reportSessionEnd(); });
  // Without a token service the screen neither hears of the session's end nor starts the client in
  // build(). The callback captures nothing, so it does not depend on this screen being alive.
  if (tokens_) _signedOut = tokens_->onSessionEnded([] { openSignInAfterTheSessionEnded(); });

  // The pages are replaced when the count changes; other experimental switches leave them, and
  // whatever state they hold, untouched.
  bind(this, experimentalBloc_, {.build = [this](const ExperimentalState& state) {
         if (checkEnabledTabs(state) != tabCount()) {
           rebuildTabs(checkEnabledTabs(state));
           build();
         }
       }});
  // Each change of the countdown runs build(), which refreshes countdownAtBuild_ for listensTo().
  bind(this, _disconnectElectrodesCubit, {.build = [this](const std::optional<int>&) { build(); }});
  bind(this, _deviceBloc,
       {
           .build = [this](const DeviceScreenStatePtr&) { build(); },
           // Live readings move neither the tab nor the client's start.
           .buildWhen = [](const DeviceScreenStatePtr&,
                           const DeviceScreenStatePtr& state) { return !state || !isDeviceReport(*state); },
           .listen = [this](const DeviceScreenStatePtr& state) { react(state); },
           .listenWhen = [this](const DeviceScreenStatePtr&,
                                const DeviceScreenStatePtr& state) { return listensTo(state); },
       });
}

void MainScreen::rebuildTabs(int tabs) {
  while (tabs_->count() > 0) {
    QWidget* page = tabs_->widget(0);
    // Taking the page out lowers the count and ends the loop, but does not delete it.
    // deleteLater() waits for the event loop, so a page whose own handler led here is not
    // destroyed while that handler runs.
    tabs_->removeWidget(page);
    page->deleteLater();
  }
  for (const QString& route : tabRoutes(tabs)) {
    QWidget* page = screenFactory().create({route});
    tabs_->addWidget(page);
  }
}

void MainScreen::build() {
  if (!_deviceBloc) return;
  countdownAtBuild_ = _disconnectElectrodesCubit->state().has_value();
  // After a stored login this starts the session's client; its guard keeps it to one.
  if (auto token = tokens_ ? tokens_->getAccessToken() : std::nullopt; token && !_deviceBloc->isClientStarted())
    _deviceBloc->initClientHandlersAndConnection(*token);
  const int tabs = tabCount();
  // The bloc's number may come from a longer row of tabs: after going from 5 to 4, a stored 4 is
  // clamped to 3, which is TrackingScreen in both rows.
  const int selected = std::clamp(_deviceBloc->currentTab(), 0, tabs - 1);
  // A controller's length is fixed when it is made, so each build hands the bloc a new one with
  // the current count.
  auto controller = std::make_shared<StackTabController>(tabs_, tabs);
  controller->animateTo(selected);
  _deviceBloc->tabController = controller;
  helpButton_->setParentName(helperParentName(selected, tabs));
  navigationBar_->setCurrentIndex(selected);
}

// Needs the device bloc, so it may be called after the first show but not before. The controller
// is checked because it exists from the first build() on.
void MainScreen::onTabClicked(int index) {
  _deviceBloc->changeTab(index);
  if (_deviceBloc->tabController) _deviceBloc->tabController->animateTo(index);
}

void MainScreen::backRequest() {
  if (_deviceBloc && _deviceBloc->currentTab() != 0) onTabClicked(0);
}

// The key is accepted even on the first tab, where backRequest() changes nothing, so that it does
// not travel on to a parent widget.
void MainScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
    backRequest();
    return event->accept();
  }
  QWidget::keyPressEvent(event);
}

void MainScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeHelpButton();
}

// Puts the button 8 pixels in from the right and 24 up from the bottom of the pages. For pages of
// 400 x 700 at the origin and a 56 x 56 button, right() is 399 and bottom() 699, which gives x =
// 335 and y = 619.
void MainScreen::placeHelpButton() {
  helpButton_->adjustSize();
  const QRect area = tabs_->geometry();
  helpButton_->move(area.right() - 8 - helpButton_->width(), area.bottom() - 24 - helpButton_->height());
  helpButton_->raise();
}

bool MainScreen::listensTo(const DeviceScreenStatePtr& state) const {
  const DeviceScreenState* s = state.get();
  if (stateAs<DeviceNotConnectedState>(s) || stateAs<ErrorDeviceConnectionState>(s) || stateAs<BaselinesReceived>(s))
    return true;
  // Passes a reading when contact and countdown disagree. Contact lost with no countdown (true
  // against false) goes to react() and opens the electrode screen; further lost readings while the
  // countdown runs (true against true) are dropped, so the screen is not opened again.
  if (stateAs<DataResistanceScreenState>(s))
    return _deviceBloc->isMonitoring() && isLostResistance(*s) != countdownAtBuild_;
  return false;
}

void MainScreen::react(const DeviceScreenStatePtr& state) {
  const DeviceScreenState* s = state.get();
  if (const auto* baselines = stateAs<BaselinesReceived>(s)) {
    quickTrainingCubit->onBaselinesReceived(baselines->alphaGravity, baselines->alpha, baselines->beta,
                                            baselines->theta, _deviceBloc->concentrationBaseline(),
                                            _deviceBloc->relaxBaseline());
    return;
  }
  // One device event, one pop-up. A device that reports an error as it goes emits the
  // connection error and the loss together, and a session may report an error after the
  // loss: the loss's message tells both. The error's pop-up waits as long as the loss's
  // message does, so that a loss right behind it replaces it.
  if (stateAs<ErrorDeviceConnectionState>(s)) {
    if (_isDisconnectMessageShown || disconnectPending_) return;
    connectionErrorDelay_ = appScheduler().callAfter(std::chrono::milliseconds(200), [this] {
      if (_isDisconnectMessageShown || disconnectPending_) return;
      showDeviceConnectionErrorPopUp(this);
    });
    return;
  }
  if (stateAs<DeviceNotConnectedState>(s)) {
    // An error at 0 ms would show its pop-up at 200 ms; a loss at 50 ms cancels that one and shows
    // its own message at 250 ms.
    connectionErrorDelay_.cancel();
    // Covers the wait before the message, as _isDisconnectMessageShown covers the time from the
    // message until its OK button; an error in either span stays silent.
    disconnectPending_ = true;
    disconnectDelay_ = appScheduler().callAfter(std::chrono::milliseconds(200), [this] {
      // Lowered before the early return below, or later connection errors would stay muted
      // although no message was shown.
      disconnectPending_ = false;
      // A screen above may have told the loss as a connection error already.
      if (_isDisconnectMessageShown || isDevicePopUpOpen(this)) return;
      _isDisconnectMessageShown = true;
      _showDeviceNotConnectedMessage();
    });
  }
  if (isLostResistance(*s) && _deviceBloc->hasDevice()) _showLostResistance();
}

void MainScreen::_showLostResistance() {
  if (experimentalBloc_->state().disableCheckElectrodes) return;
  const QString route = QStringLiteral("ElectrodesConnectScreen");
  QWidget* screen = screenFactory().create({route, true});
  // The electrode screen runs this screen's countdown; it does not close it.
  providerScope(screen).provideValue<DisconnectElectrodesCubit>(_disconnectElectrodesCubit);
  appRouter.goToNamed(route, screen);
}

void MainScreen::_showDeviceNotConnectedMessage() {
  const S& texts = S::of(this);
  QPointer<MainScreen> self(this);
  showBciPopUp(this, texts.device_deviceDisconnected(),
               {.description = texts.device_pleaseTurnOnDevice(),
                .continueButtonText = texts.global_ok(),
                .onContinueButtonPressed = [self] {
                  // The pop-up is closed even if the screen has gone; the flag is lowered while
                  // the screen still exists, so that the next loss can be told.
                  appRouter.goBack();
                  if (self) self->_isDisconnectMessageShown = false;
                }});
}

// Sends the current time as the end of the running session, so each report moves the end forward
// and the last one stands if the application stops without a closing report. A session without a
// record is skipped, as there is no id to report under.
void MainScreen::reportSessionEnd() {
  const Session* session = _deviceBloc->session();
  if (!session || !session->dbSession) return;
  api::DbSession report;
  report.externalSessionId = session->dbSession->externalSessionId;
  report.endTime = app::formatNowDateTimeZ();
  report.isCalibrationSuccessful = true;
  // Not waited for; a failed report is followed by the next one a minute later.
  _apiService->updateSession(report, [](auto) {});
}

namespace main_flow {

MainScreenDependencies mainScreenDependencies() {
  return {.api = getIt.get<BaseApiService>(),
          .tokens = getIt.isRegistered<api::TokenService>() ? getIt.get<api::TokenService>() : nullptr};
}

void startWithMain(int tab, bool openDevicesOnboarding) {
  appRouter.startWith(new MainScreen(mainScreenDependencies(), tab, openDevicesOnboarding));
}

}  // namespace main_flow
