#pragma once

// The tabbed main screen: Home, Monitoring, Training, Balance (only with the experimental
// switch enableBalance) and Tracking, with the help button over the tabs and the
// navigation bar below. The selected tab lives in the device session; an initial tab
// beyond the tabs selects the last one. It reacts to the device session's connection
// events for every tab (connection error, device disconnected, lost contact during
// monitoring, calibrated baselines), starts the session's client after a stored login,
// and every 60 s (on the app's scheduler) reports the running session's end time. When
// the backend refuses to refresh the user's pair (the user is signed out), it starts the
// routes over with the sign-in screen and a message in the user's language.
// UI thread only.

#include <QWidget>

#include <memory>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/experimental/experimental_bloc.h"
#include "app/bloc/helper/helper_state.h"
#include "app/core/subscription.h"

class BaseApiService;
namespace api {
class TokenService;
}
class BciBottomNavigationBar;
class DisconnectElectrodesCubit;
class QStackedWidget;
class QuickTrainingCubit;
class TabHelperFloatingButton;

// What the main screen reaches besides its holders: the backend (the minute's session
// report) and the tokens (the session's end, the client's start after a stored login).
struct MainScreenDependencies {
  std::shared_ptr<BaseApiService> api;
  std::shared_ptr<api::TokenService> tokens;
};

class MainScreen : public QWidget {
  Q_OBJECT

 public:
  explicit MainScreen(MainScreenDependencies dependencies, int initialTab = 0, bool openDevicesOnboarding = false,
                      QWidget* parent = nullptr);
  ~MainScreen() override;

  // 5 tabs with enableBalance, else 4.
  static int checkEnabledTabs(const ExperimentalState& experimentalState);
  // The help name of the tab at `index` among `tabs` tabs.
  static HelperParentName helperParentName(int index, int tabs);

  // Selects a tab (the navigation bar's tap handler).
  void onTabClicked(int index);
  // The system's back action: selects Home from any other tab; never closes the screen.
  void backRequest();

  int tabCount() const;
  // The route names of the tab pages, in order.
  QStringList tabNames() const;
  int selectedTab() const;
  TabHelperFloatingButton* helpButton() const { return helpButton_; }
  const std::shared_ptr<DisconnectElectrodesCubit>& disconnectElectrodesCubit() const {
    return _disconnectElectrodesCubit;
  }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void initState();
  void build();
  void rebuildTabs(int tabs);
  void react(const DeviceScreenStatePtr& state);
  bool listensTo(const DeviceScreenStatePtr& state) const;
  void _showLostResistance();
  void _showDeviceNotConnectedMessage();
  void reportSessionEnd();
  void placeHelpButton();

  int initialTab_;
  bool openDevicesOnboarding_;
  bool initialised_ = false;
  std::shared_ptr<DeviceScreenBloc> _deviceBloc;
  std::shared_ptr<QuickTrainingCubit> quickTrainingCubit;
  std::shared_ptr<ExperimentalBloc> experimentalBloc_;
  std::shared_ptr<DisconnectElectrodesCubit> _disconnectElectrodesCubit;
  std::shared_ptr<BaseApiService> _apiService;
  std::shared_ptr<api::TokenService> tokens_;
  Subscription _sessionEndTimer;
  Subscription _signedOut;
  Subscription disconnectDelay_;
  Subscription connectionErrorDelay_;
  // A loss is waiting for its message: an error that comes with it is not told apart.
  bool disconnectPending_ = false;
  bool _isDisconnectMessageShown = false;
  bool countdownAtBuild_ = false;
  QStackedWidget* tabs_ = nullptr;
  BciBottomNavigationBar* navigationBar_ = nullptr;
  TabHelperFloatingButton* helpButton_ = nullptr;
};
