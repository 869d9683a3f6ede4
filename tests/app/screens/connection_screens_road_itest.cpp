// The connection screens' road over the device session holder on the library the build
// puts beside lumaro_bci (its sine-wave device) and the real backend client against the
// fake backend: search, choice, the backend's serial check, the connected device and the
// electrode check. The scheduler runs on Qt timers, in real time.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "app/api/service/token_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/device/kestrel_api.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/component_library/bci_button.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/generated/localization_scope.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/screens/connect_device/connect_device_kit.h"
#include "app/screens/connect_device/connect_device_screens.h"
#include "app/screens/connect_device/connected_device_screen.h"
#include "app/screens/connect_device/device_connect_screen.h"
#include "app/screens/connect_device/device_restricted_screen.h"
#include "app/screens/connect_device/discovered_devices_screen.h"
#include "app/screens/connect_device/electrodes_connect_screen.h"
#include "app/screens/connect_device/faq_pages.h"
#include "app/support/backend_fixture.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/fake_tray.h"
#include "app/support/router_fixture.h"
#include "app/support/scoped_language.h"
#include "app/support/sine_device_road.h"

namespace lumaro::test {
namespace {

// Longest time, in milliseconds, that one wait may take. qWaitFor returns as soon as its condition
// holds, so the limit is spent only when a step fails.
constexpr int kWaitMs = 20'000;

// The library's holder, as the road drives it.
class ConnectionRoadBloc final : public KestrelDeviceScreenBloc {
 public:
  using KestrelDeviceScreenBloc::KestrelDeviceScreenBloc;
};

// One run's window, navigator and session holder. The tests drive it by searchAndConnect and then
// wait for the screen they expect, because the library answers in real time and nothing here can
// push the clock forward.
class ConnectionScreensRoad : public BackendClientTest {
 protected:
  ConnectionScreensRoad() {
    getIt.resetForTesting();
    // The factories capture this fixture, so the destructor has to empty the registry before the
    // members they read are gone.
    getIt.registerFactory<BaseApiService>([this] { return api(); });
    getIt.registerFactory<api::TokenService>([this] { return tokens(); });
    registerConnectDeviceScreens(screenFactory());

    window.resize(390, 766);
    navigator = new Navigator(key, &window);
    navigator->resize(390, 766);
    window.show();
    // The router gets the same key the navigator was built with, so that goTo lands on this
    // navigator; the key has to be set before the first goTo.
    appRouter.setNavigatorKey(key);
    appRouter.goTo(new stub::StartScreen);
    new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), &window);

    DeviceScreenBlocSettings settings;
    settings.deviceType = BciDeviceType::SinWave;
    settings.makeAudioPlayer = [] { return std::make_shared<FakeAudioPlayer>(); };
    settings.apiService = api();
    settings.tokenService = tokens();
    bloc = std::make_shared<ConnectionRoadBloc>(std::make_shared<ChartScreenBloc>(), nullptr,
                                                std::make_shared<FakeStatisticsCubit>(nullptr), settings);
    provide<DeviceScreenBloc>(&window, [this] { return std::static_pointer_cast<DeviceScreenBloc>(bloc); });
    provide<AuthCubit>(&window, [this] { return std::static_pointer_cast<AuthCubit>(auth); });
  }
  ~ConnectionScreensRoad() override {
    // The order matters: the router lets go of the navigator before it is deleted, the deferred
    // deletes run while the session holder is still alive for screens that use it, and only then
    // is the holder closed and released.
    appRouter.setNavigatorKey(nullptr);
    delete navigator;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bloc->close();
    bloc.reset();
    getIt.resetForTesting();
  }

  QWidget* top() const { return navigator->contentOf(navigator->stack().top()->id); }
  template <typename Screen>
  Screen* waitForTop() {
    // Keeps the result of the last poll. qobject_cast gives null while a screen of another type is
    // on top, so the wait ends only on the wanted type; after a timeout the caller gets nullptr
    // and has to check it.
    Screen* found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = qobject_cast<Screen*>(top())) != nullptr; }, kWaitMs)) return nullptr;
    return found;
  }
  static void tap(QWidget* button) {
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
  static void press(FooterSlot* footer, bool primary = true) {
    tap(primary ? static_cast<QWidget*>(footer->footer()->primary()) : footer->footer()->secondary());
  }

  // Starts the client, opens the search, chooses "sin-wave device" on the list and
  // presses Connect, the backend answering the serial check with `isRestricted`.
  void searchAndConnect(bool isRestricted) {
    // Scripted before the press that sends the check. For false the body reads {"success": true,
    // "data": {"isRestricted": false}}.
    backend.Script("POST", "/auth/device-serial-numbers",
                   {{.body = std::string(R"({"success": true, "data": {"isRestricted": )") +
                             (isRestricted ? "true" : "false") + "}}"}});
    auto* list = searchAndChoose();
    // Only this helper is left on failure; the test then fails at its own wait for the next
    // screen.
    ASSERT_NE(list, nullptr);
    press(list->footer());
  }
  // Starts the client, opens the search and chooses "sin-wave device" on the list;
  // returns the list.
  DiscoveredDevicesScreen* searchAndChoose() {
    const auto signedIn = signIn();
    bloc->initClientHandlersAndConnection(QString::fromStdString(signedIn.access));
    // The locator comes up some time after the client starts, and the search screen opened next
    // searches through it, so wait for it first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bloc->connection().locator() != nullptr; }, kWaitMs));
    appRouter.goTo(new DeviceConnectScreen());
    auto* list = waitForTop<DiscoveredDevicesScreen>();
    if (!list) return nullptr;
    // The search replaced itself.
    EXPECT_EQ(navigator->stack().size(), 2u);
    // Kept in a local so that the iterator found below and cards.end() belong to the same
    // container.
    const auto cards = list->cards();
    const auto sine = std::ranges::find_if(
        cards, [](DiscoveredDeviceWidget* card) { return card->deviceName() == QStringLiteral("sin-wave device"); });
    EXPECT_NE(sine, cards.end());
    // The EXPECT above records the failure but does not stop, so this return keeps the end
    // iterator from being dereferenced.
    if (sine == cards.end()) return nullptr;
    (*sine)->tap();
    // The serial comes from the library, not from a constant in the test; checkedSerial later
    // looks for it in the requests.
    deviceId = (*sine)->deviceId();
    return list;
  }
  // Looks for the chosen serial as plain text in the request bodies; one match is enough. Needs
  // searchAndChoose to have stored deviceId, since an empty one would match every body.
  bool checkedSerial() const {
    const auto requests = backend.Requests("/auth/device-serial-numbers");
    return std::ranges::any_of(
        requests, [&](const auto& request) { return request.body.find(deviceId.toStdString()) != std::string::npos; });
  }

  ScopedLanguage language{QStringLiteral("en")};
  QtScheduler qtScheduler;
  FakeTray tray;
  // Declared after the scheduler whose address it takes, so it is destroyed before it.
  RealLibraryScope library{&qtScheduler};
  QWidget window;
  std::shared_ptr<NavigatorKey> key = std::make_shared<NavigatorKey>();
  // A child of the window, but deleted by hand in the destructor so that its screens go before the
  // session holder does. Deleting a child also removes it from its parent, so the window does not
  // delete it again.
  Navigator* navigator = nullptr;
  std::shared_ptr<FakeAuthCubit> auth = std::make_shared<FakeAuthCubit>();
  std::shared_ptr<ConnectionRoadBloc> bloc;
  QString deviceId;
};

TEST_F(ConnectionScreensRoad, SineDevice) {
  searchAndConnect(false);
  auto* connected = waitForTop<ConnectedDeviceScreen>();
  ASSERT_NE(connected, nullptr);
  EXPECT_TRUE(checkedSerial());
  // The battery level arrives from the library after the screen has opened, hence a wait and not a
  // plain check.
  ASSERT_TRUE(QTest::qWaitFor([&] { return connected->showsBattery(); }, kWaitMs));
  EXPECT_FALSE(connected->firmwareLine().isEmpty());
  press(connected->footer());
  // The fake account has not learned the calibration, so the connected screen's button leads
  // through the resistance page first.
  auto* faq = waitForTop<FaqResistance>();
  ASSERT_NE(faq, nullptr);
  tap(faq->footer()->primary());
  auto* check = waitForTop<ElectrodesConnectScreen>();
  ASSERT_NE(check, nullptr);
  // The footer changes to "Next" only after contact values have arrived, so this wait also covers
  // the first resistance report.
  ASSERT_TRUE(QTest::qWaitFor([&] { return check->footer()->primaryText() == QStringLiteral("Next"); }, kWaitMs));
  // Checked first because all_of is true for an empty list.
  EXPECT_FALSE(bloc->electrodeContacts().empty());
  EXPECT_TRUE(std::ranges::all_of(bloc->electrodeContacts(), [](bool contact) { return contact; }));
  EXPECT_TRUE(check->headPicture()->arrows().empty());
}

TEST_F(ConnectionScreensRoad, BackOnTheConnectedScreenResetsTheDevice) {
  searchAndConnect(false);
  auto* connected = waitForTop<ConnectedDeviceScreen>();
  ASSERT_NE(connected, nullptr);
  // The library has finished connecting: a connect still under way when the process
  // ends would race the library's exit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bloc->hasDevice() && bloc->isDeviceConnected(); }, kWaitMs));
  press(connected->footer(), false);
  ASSERT_NE(waitForTop<stub::StartScreen>(), nullptr);
  // Only the root is left: neither the device list nor the connected screen remains under or over
  // it.
  EXPECT_EQ(navigator->stack().size(), 1u);
  EXPECT_FALSE(bloc->hasDevice());
}

TEST_F(ConnectionScreensRoad, ARestrictedSerialConnectsNothing) {
  searchAndConnect(true);
  ASSERT_NE(waitForTop<DeviceRestrictedScreen>(), nullptr);
  EXPECT_TRUE(checkedSerial());
  // That nothing happens cannot be waited for as a condition, so the test gives a wrongly started
  // connect one second to show itself.
  QTest::qWait(1000);
  EXPECT_FALSE(bloc->hasDevice());
  // Without this a device that was asked for but has not arrived yet would pass the check above.
  EXPECT_TRUE(bloc->connection().waitingDeviceId().isEmpty());
}

}  // namespace
}  // namespace lumaro::test
