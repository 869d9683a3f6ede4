// The connection screens over the device session holder on the fake device library, a
// fake account holder and a scripted backend, on the application's navigator.

#include <gtest/gtest.h>

#include <QPainter>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include "app/api/service/local_storage_service.h"
#include "app/api/service/secret_store.h"
#include "app/api/service/token_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/connect_device/connect_device_cubit.h"
#include "app/bloc/connect_device/disconnect_electrodes_cubit.h"
#include "app/bloc/device/kestrel_api.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_markdown.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/generated/localization_scope.h"
#include "app/gui/asset_gen_image.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/screens/connect_device/connect_device_kit.h"
#include "app/screens/connect_device/connect_device_screens.h"
#include "app/screens/connect_device/connected_device_screen.h"
#include "app/screens/connect_device/device_connect_screen.h"
#include "app/screens/connect_device/device_restricted_screen.h"
#include "app/screens/connect_device/device_troubleshooting_screen.h"
#include "app/screens/connect_device/devices_onboarding_selection_screen.h"
#include "app/screens/connect_device/discovered_devices_screen.h"
#include "app/screens/connect_device/electrode_rules.h"
#include "app/screens/connect_device/electrodes_connect_screen.h"
#include "app/screens/connect_device/faq_pages.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/menu/faq_answer_screen.h"
#include "app/support/fake_kestrel/fake_kestrel.h"
#include "app/support/fakes/failing_api_service.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/gallery.h"
#include "app/support/my_logger_capture.h"
#include "app/support/real_app_window.h"
#include "app/support/router_fixture.h"
#include "app/support/scoped_language.h"
#include "app_test_paths.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Answers the device check from a script; records the serial numbers asked about.
class DeviceCheckApi final : public FailingApiService {
 public:
  // Calls back before it returns, so the caller sees the result within its own call. The serial is
  // recorded first, which makes failed checks count in `asked` too.
  void authValidateDevice(const api::DeviceVerificationRequest& request,
                          api::ApiCallback<api::DeviceVerificationResponse> done) override {
    asked.push_back(request.serialNumber);
    if (!answer) return done(unavailable());
    done(*answer);
  }
  std::vector<QString> asked;
  // Empty means that the check fails as unavailable; a test sets it to get a real answer, and it
  // then serves every later check until changed.
  std::optional<api::DeviceVerificationResponse> answer;
};

// The device session with its notification steps open to the test.
class TestBloc final : public KestrelDeviceScreenBloc {
 public:
  using KestrelDeviceScreenBloc::_onDeviceBatteryReceived;
  using KestrelDeviceScreenBloc::_onDevicesListResistance;
  using KestrelDeviceScreenBloc::KestrelDeviceScreenBloc;
  // Sends a hand-built state to the listeners, for reports that the notification steps above would
  // not produce, such as a battery level without firmware.
  void emitForTest(DeviceScreenStatePtr state) { emitState(std::move(state)); }
};

// The id doubles as the serial number: the tests expect "sin-1" in the backend check, in the
// library's create call and in the stored setting.
const DeviceInfo kSine{QStringLiteral("sin-1"), QStringLiteral("sin-wave device"), BciDeviceType::SinWave};

// Drives the session holder by calling its callbacks directly, where the library would call them.
// A test reports something, calls settleAll so that screens and routes catch up, and then looks at
// the screens, the routes or the fake library's call counts.
class ConnectionScreensTest : public RouterFixture {
 protected:
  ConnectionScreensTest() {
    // The fake library's counters and the loaded API outlive a single test, so both are cleared
    // before the holder is built; otherwise calls of an earlier test would be counted here.
    fake_kestrel::reset();
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests(QStringLiteral(FAKE_KESTREL_LIBRARY));
    getIt.resetForTesting();
    getIt.registerFactory<BaseApiService>([this] { return std::static_pointer_cast<BaseApiService>(api); });
    DeviceScreenBlocSettings settings;
    settings.deviceType = BciDeviceType::SinWave;
    // The same object as in the registry, so an answer set by a test holds for both ways of
    // reaching the backend.
    settings.apiService = api;
    settings.makeAudioPlayer = [] { return std::make_shared<FakeAudioPlayer>(); };
    bloc = std::make_shared<TestBloc>(std::make_shared<ChartScreenBloc>(), quietCourseScreenBloc(),
                                      std::make_shared<FakeStatisticsCubit>(nullptr), settings);
    bloc->initClientHandlersAndConnection(QStringLiteral("access"));
    // Reported by hand; the holder has to count as connected before a screen can start a search.
    bloc->onClientConnected();
    provide<DeviceScreenBloc>(&window, [this] { return std::static_pointer_cast<DeviceScreenBloc>(bloc); });
    provide<AuthCubit>(&window, [this] { return std::static_pointer_cast<AuthCubit>(auth); });
    new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), &window);
    registerConnectDeviceScreens(screenFactory());
    settleAll();
  }
  ~ConnectionScreensTest() override {
    // The screens are replaced and deleted while the holder still exists, and the holder is
    // released before the library API is reset under it. Changing this order would leave screens
    // or the holder working with something already gone.
    appRouter.startWith(new stub::StartScreen);
    settleAll();
    bloc->close();
    bloc.reset();
    getIt.resetForTesting();
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests({});
    fake_kestrel::reset();
  }

  // Runs queued calls before deferred deletes, since a queued call may itself schedule a widget
  // for deletion. The deletes are sent explicitly because Qt holds them back until control returns
  // to an event loop, and a test body has none.
  void settleAll() {
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  template <typename Screen>
  Screen* open(Screen* screen) {
    // The navigator takes over the screen. The returned pointer is good only as long as the
    // screen's route stays on the stack.
    appRouter.goTo(screen);
    settleAll();
    return screen;
  }
  QWidget* top() const { return navigator->contentOf(navigator->stack().top()->id); }
  template <typename Screen>
  Screen* topAs() const {
    // Null when the top screen is of another type, so a test can use it both to find a screen and
    // to check which one is shown.
    return qobject_cast<Screen*>(top());
  }
  static void press(FooterSlot* footer, bool primary = true) {
    BciButton* button = primary ? footer->footer()->primary() : footer->footer()->secondary();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
  // A locked, connected sine-wave device as the search screen's Connect leaves it.
  void connectDevice(const QString& name = kSine.name) {
    // Only the name varies: it decides between the headband and the headphones picture, while id
    // and type stay those of kSine.
    const DeviceInfo info{kSine.id, name, kSine.type};
    // The fake library has to describe the same device before it is locked, so that what the
    // holder reads back agrees with the list.
    fake_kestrel::setDeviceInfo({kSine.id.toStdString(), name.toStdString(), static_cast<std::int32_t>(kSine.type)});
    bloc->onDevicesListReceived({info});
    bloc->funlockDevice(info);
    // Status 1 leaves the device connected; the test of the lost connection sends 2.
    bloc->deviceConnectionCallback(1);
  }
  void resistances(const std::vector<double>& ohms) {
    std::vector<Resistance> list;
    // Channels are named by position, c0, c1 and so on, and the holder reorders them before they
    // become flags. The helper does not settle, so a test that looks at the screen has to call
    // settleAll after it.
    for (std::size_t i = 0; i < ohms.size(); ++i) list.push_back({QStringLiteral("c%1").arg(i), ohms[i]});
    bloc->_onDevicesListResistance(list);
  }
  // The headband's channels as the device reports them: the holder puts them in the
  // order c1, c0, c3, c2, so these ohms come out as the flags in the given order.
  static std::vector<double> headbandOrder(const std::vector<double>& o) { return {o[1], o[0], o[3], o[2]}; }
  // The lost-contact check as the main screen opens it, with the main screen's countdown.
  ElectrodesConnectScreen* openLostContact() {
    auto* check = new ElectrodesConnectScreen(true);
    // Provided on the screen itself and before it is shown, so the screen finds this countdown and
    // the test keeps its own handle on the same one.
    providerScope(check).provideValue<DisconnectElectrodesCubit>(countdown);
    appRouter.goTo(check);
    // Not settleAll: the test expects the full 30 seconds on the footer right after this returns.
    deliverCompletions();
    return check;
  }
  // What the fake account holds now. Empty until the connected screen has stored a device, so
  // check it before reading a key.
  std::optional<api::OrderedJson> storedSetting() const { return auth->state()->setting; }

  ScopedLanguage language{QStringLiteral("en")};
  CapturedLogs logs;
  std::shared_ptr<DeviceCheckApi> api = std::make_shared<DeviceCheckApi>();
  std::shared_ptr<FakeAuthCubit> auth = std::make_shared<FakeAuthCubit>();
  std::shared_ptr<TestBloc> bloc;
  // Shared with the screen and held here as well, so that its state can still be read after the
  // screen has closed.
  std::shared_ptr<DisconnectElectrodesCubit> countdown = std::make_shared<DisconnectElectrodesCubit>();
};

// ---- Pure rules ----------------------------------------------------------------------------

TEST(ElectrodeRules, ArrowRule) {
  // A false flag lights its arrow; flags 1 and 2 share one. When 1, 2 and 3 are all false nothing
  // lights for them, as in {true, false, false, false}. A flag that is absent is not a lost
  // contact, so {true} lights nothing, and flags after the fourth are ignored.
  struct Case {
    std::vector<bool> flags;
    std::vector<bool> arrows;  // indices 0, 1 (group 1 and 2), 3
  } cases[] = {
      {{}, {false, false, false}},
      {{true, true, true, true}, {false, false, false}},
      {{false, true, true, true}, {true, false, false}},
      {{true, false, true, true}, {false, true, false}},
      {{true, true, false, true}, {false, true, false}},
      {{true, true, true, false}, {false, false, true}},
      {{true, false, false, false}, {false, false, false}},  // nothing from index 1 on
      {{false, false, false, true}, {true, true, false}},
      {{false, true}, {true, false, false}},  // two flags: 2 and 3 are no data
      {{true}, {false, false, false}},
      {{true, true, true, true, false, false}, {false, false, false}},
  };
  for (const Case& c : cases) {
    std::vector<bool> shown;
    // Index 2 is left out because it answers for the same arrow as 1; the check after the loop
    // holds the two equal.
    for (int index : {0, 1, 3}) shown.push_back(electrodes::checkElectrodeButtonActivation(c.flags, index));
    EXPECT_EQ(shown, c.arrows) << testing::PrintToString(c.flags);
    EXPECT_EQ(electrodes::checkElectrodeButtonActivation(c.flags, 2), c.arrows[1]);
  }
}

TEST(ElectrodeRules, DotsKiloOhmsFooterAndPicture) {
  const QColor grey(0xFF383737), green(0xFF15CF55), yellow(0xFFFFE27B);
  EXPECT_EQ(electrodes::dotColor({}, 0), grey);
  EXPECT_EQ(electrodes::dotColor({true, false}, 0), green);
  EXPECT_EQ(electrodes::dotColor({true, false}, 1), yellow);
  EXPECT_EQ(electrodes::dotColor({true, false}, 3), grey);  // a missing flag is no data

  // Whole kilo-ohms, cut and not rounded: 1500.9 gives 1 and 999'999 gives 999. The result stays
  // within 0 to 3000, so -20'000 gives 0 and 5e9 gives 3000. NaN gives 0; it needs a case of its
  // own because converting it to int is undefined.
  const std::pair<double, int> ohms[] = {{0, 0},      {999, 0},     {1500.9, 1},      {999'999, 999}, {3'000'000, 3000},
                                         {5e9, 3000}, {-20'000, 0}, {std::nan(""), 0}};
  for (const auto& [value, kilo] : ohms) EXPECT_EQ(electrodes::kiloOhms(value), kilo) << value;

  using electrodes::FooterChoice;
  // The rows fix the precedence. A lost-contact check gets the countdown even with full contact; a
  // session or running monitoring rules out Next. Otherwise one missing contact still allows Next,
  // while two missing or no data at all give Disconnect.
  struct Case {
    bool lost;
    std::vector<bool> flags;
    bool monitoring, session;
    FooterChoice footer;
  } cases[] = {
      {true, {true, true, true, true}, false, false, FooterChoice::countdown},
      {false, {true, true, true, true}, false, false, FooterChoice::next},
      {false, {true, false, true, true}, false, false, FooterChoice::next},
      {false, {true, false, false, true}, false, false, FooterChoice::disconnect},
      {false, {}, false, false, FooterChoice::disconnect},
      {false, {true, true, true, true}, true, false, FooterChoice::disconnect},
      {false, {true, true, true, true}, false, true, FooterChoice::disconnectWithBack},
  };
  for (const Case& c : cases) EXPECT_EQ(electrodes::footerChoice(c.lost, c.flags, c.monitoring, c.session), c.footer);

  // The name has to match exactly: another case or a trailing space already means the other
  // picture.
  EXPECT_TRUE(electrodes::showsHeadband(QStringLiteral("Headband")));
  for (const char* name : {"headband", "Headband ", "Headphones", "", "sin-wave device"})
    EXPECT_FALSE(electrodes::showsHeadband(QString::fromLatin1(name))) << name;
  // The serial is cut after 13 characters, so 1234567890ABCDEF loses its last three; a shorter one
  // such as "12" is shown whole.
  EXPECT_EQ(electrodes::deviceSubtitle("Headband", "1234567890ABCDEF"), QStringLiteral("Headband  1234567890ABC"));
  EXPECT_EQ(electrodes::deviceSubtitle("Headband", "12"), QStringLiteral("Headband  12"));
  // No running countdown reads as the full 30 seconds, so the footer has a number before the first
  // tick.
  EXPECT_EQ(electrodes::countdownSeconds(std::nullopt), 30);
}

TEST(ElectrodeRules, HeadPicturePlacesItsDotsAndArrows) {
  using Kind = HeadPictureWidget::Kind;
  // Headband: dot 0 right 0.65x, bottom 0.60x; dot 2 left 0.55x, top 0.41x.
  EXPECT_EQ(HeadPictureWidget::dotCentre(Kind::headband, 0), QPointF(300 - 195 - 3.5, 300 - 180 - 3.5));
  // On the 300 square 0.55 and 0.41 give 165 and 123. The half dot of 3.5 is added when measuring
  // from left and top, and taken off when measuring from right and bottom, so this centre is
  // (168.5, 126.5).
  EXPECT_EQ(HeadPictureWidget::dotCentre(Kind::headband, 2), QPointF(165 + 3.5, 123 + 3.5));
  EXPECT_EQ(HeadPictureWidget::arrowBox(Kind::headband, 1), QRectF(110, 108, 80, 150));
  // The negative top puts this arrow partly above the picture, from where it points down at the
  // headphones; the headband's arrow with the same index starts at 108.
  EXPECT_EQ(HeadPictureWidget::arrowBox(Kind::headphones, 1), QRectF(110, -70, 80, 150));
  EXPECT_EQ(HeadPictureWidget::arrowBox(Kind::headphones, 3), QRectF(255, 108, 50, 150));
  EXPECT_EQ(HeadPictureWidget::arrowDirection(Kind::headphones, 1), Direction::down);
  // Degrees clockwise, so left and right are opposite quarter turns.
  EXPECT_EQ(ArrowAnimation::turn(Direction::left), -90);
  EXPECT_EQ(ArrowAnimation::turn(Direction::right), 90);
  EXPECT_DOUBLE_EQ(ArrowAnimation(-20, Direction::up).glowOpacity(), 0.4);
}

TEST(DisconnectElectrodesCubitTest, CountsDownOnTheManualSchedulerAndRestartsOnASecondStart) {
  // The cubit is given no scheduler; this one, constructed before it, drives its timer, so time
  // passes only in advance().
  ManualScheduler scheduler;
  DisconnectElectrodesCubit cubit;
  std::vector<std::optional<int>> seen;
  auto subscription = cubit.listen([&](const auto&, const std::optional<int>& state) { seen.push_back(state); });
  cubit.start();
  scheduler.advance(5s);
  EXPECT_EQ(seen.back(), 25);
  cubit.start();  // restarts: one timer, from 30
  // Had the first timer gone on beside the new one, the state would fall by two each second and
  // would not be 1 after the 29 seconds below.
  EXPECT_EQ(cubit.state(), 30);
  scheduler.advance(29s);
  EXPECT_EQ(cubit.state(), 1);
  // Cleared so that only the last second's states are compared: it emits 0 and right after it the
  // empty state, which means that no countdown is running.
  seen.clear();
  scheduler.advance(1s);
  EXPECT_EQ(seen, (std::vector<std::optional<int>>{0, std::nullopt}));
  scheduler.advance(10s);
  // Still the two states from before: the timer stopped by itself at zero.
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(cubit.secondsLeft(), 30);
  cubit.start();
  cubit.close();
  // After close the timer no longer runs, so the state stays at the 30 that start() had set.
  scheduler.advance(3s);
  EXPECT_EQ(cubit.state(), 30);
}

// ---- Search and choice ----------------------------------------------------------------------

TEST_F(ConnectionScreensTest, SearchStartsByItselfAndAResultReplacesItByTheList) {
  auto* search = open(new DeviceConnectScreen());
  // One request without any press: opening the screen starts the search.
  EXPECT_EQ(fake_kestrel::calls("kvCDeviceLocator_RequestDevices"), 1);
  EXPECT_NE(qobject_cast<DeviceSearchingWidget*>(search->body()), nullptr);
  EXPECT_FALSE(search->footer()->primaryEnabled());
  EXPECT_EQ(search->footer()->primaryText(), QStringLiteral("Rescan"));

  // An empty report ends the search, which swaps the body for the alert and releases the Rescan
  // button.
  bloc->onDevicesListReceived({});
  settleAll();
  auto* empty = qobject_cast<NoDiscoveredDevicesWidget*>(search->body());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->alert()->title(), QStringLiteral("No device found"));
  EXPECT_TRUE(search->footer()->primaryEnabled());
  press(search->footer());
  EXPECT_EQ(fake_kestrel::calls("kvCDeviceLocator_RequestDevices"), 2);

  // A device in the report replaces the search by the list. `search` must not be used from here
  // on, since its route has left the stack.
  bloc->onDevicesListReceived({kSine});
  settleAll();
  // The route that took the search's place has no name and shows as "-", so the screen's type is
  // checked separately.
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "-"}));
  auto* list = topAs<DiscoveredDevicesScreen>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->cards().size(), 1u);
  EXPECT_EQ(list->cards()[0]->deviceId(), kSine.id);

  // A new search that finds nothing empties the list at its next rebuild.
  bloc->onClickedRequestDevices(true);
  bloc->onDevicesListReceived({});
  settleAll();
  EXPECT_TRUE(list->cards().empty());
}

TEST_F(ConnectionScreensTest, APermissionReportBeforeTheFirstFrameStillStartsOneSearch) {
  auto* search = new DeviceConnectScreen();
  // Lets the permissions holder report before the screen is on the navigator. The screen must
  // neither miss this early report nor count it twice, hence exactly one request below.
  scheduler.advance(10ms);
  ASSERT_TRUE(search->connectDeviceCubit()->state().isBluetoothOn());
  open(search);
  EXPECT_EQ(fake_kestrel::calls("kvCDeviceLocator_RequestDevices"), 1);
}

TEST_F(ConnectionScreensTest, BluetoothOffAndTheAccessSheet) {
  auto* search = open(new DeviceConnectScreen());
  // Before the permissions holder reports, the adapter counts as off.
  auto* fresh = new DeviceConnectScreen();
  // No settleAll here: it would let the permissions holder report, and the state under test would
  // be gone. Only the deferred deletes are run.
  appRouter.goTo(fresh);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* off = qobject_cast<NoDiscoveredDevicesWidget*>(fresh->body());
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->alert()->title(), QStringLiteral("Bluetooth is off"));
  EXPECT_FALSE(fresh->footer()->primaryEnabled());
  // Now the report may arrive; the rest of the test is about the sheet.
  settleAll();
  (void)search;
  fresh->showUpdateAvailablePopUp();
  settleAll();
  EXPECT_EQ(routeNames().back(), "sheet");
  auto* close = top()->findChild<QWidget*>(QStringLiteral("closeAccessSheet"));
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
  settleAll();
  // One search route although two were opened: the second took the place of the first, so `search`
  // is no longer used.
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "DeviceConnectScreen"}));
}

TEST_F(ConnectionScreensTest, ChoiceAndTheBackendCheck) {
  // Two devices, so that a tap on the second gives an index other than 0.
  bloc->onDevicesListReceived({kSine, {QStringLiteral("sin-2"), QStringLiteral("second"), BciDeviceType::SinWave}});
  auto* list = open(new DiscoveredDevicesScreen(bloc, api));
  EXPECT_FALSE(list->footer()->primaryEnabled());
  list->cards()[1]->tap();
  EXPECT_EQ(bloc->selectedDeviceIndex, 1);
  EXPECT_TRUE(list->cards()[1]->isSelected());
  list->cards()[1]->tap();
  // -1 stands for no choice: a second tap on the chosen card takes the choice back and locks
  // Connect again.
  EXPECT_EQ(bloc->selectedDeviceIndex, -1);
  EXPECT_FALSE(list->footer()->primaryEnabled());
  list->selectDevice(kSine.id, 0);

  // A failed check changes nothing.
  press(list->footer());
  // No answer has been set, so the check fails. The serial was still asked for, and the list stays
  // on top.
  settleAll();
  EXPECT_EQ(api->asked, std::vector<QString>{kSine.id});
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "DiscoveredDevicesScreen"}));

  // A restricted serial: the restriction screen, and nothing connects.
  api->answer = api::DeviceVerificationResponse{.data = {.isRestricted = true}, .success = true};
  press(list->footer());
  settleAll();
  EXPECT_EQ(routeNames().back(), "DeviceRestrictedScreen");
  // The device must not be asked for before the backend has allowed its serial.
  EXPECT_EQ(fake_kestrel::calls("kvCDeviceLocator_CreateDevice"), 0);
  press(topAs<DeviceRestrictedScreen>()->footer());
  settleAll();
  // The very same list is back on top, with its choice kept, so Connect can be pressed again
  // without a new tap.
  EXPECT_EQ(top(), list);
  EXPECT_EQ(list->selectedId(), kSine.id);
  EXPECT_EQ(bloc->selectedDeviceIndex, 0);

  // Allowed: the device is asked for and the connected screen opens.
  api->answer = api::DeviceVerificationResponse{.data = {.isRestricted = false}, .success = true};
  press(list->footer());
  settleAll();
  EXPECT_EQ(fake_kestrel::calls("kvCDeviceLocator_CreateDevice"), 1);
  EXPECT_EQ(fake_kestrel::lastText("kvCDeviceLocator_CreateDevice"), "sin-1");
  EXPECT_EQ(routeNames().back(), "ConnectedDeviceScreen");
  appRouter.goBack();
  settleAll();
  // The second button is Back: it clears the choice in the holder as well, which outlives the
  // list.
  press(list->footer(), false);
  settleAll();
  EXPECT_EQ(bloc->selectedDeviceIndex, -1);
  EXPECT_EQ(routeNames(), std::vector<std::string>{"StartScreen"});
}

// ---- Connected device -----------------------------------------------------------------------

TEST_F(ConnectionScreensTest, ConnectedDeviceWaitsForTheBatteryThenStoresTheDevice) {
  // Opened before any device is connected, to see the waiting state: a progress indicator and a
  // locked Next until the battery report comes.
  auto* connected = open(new ConnectedDeviceScreen());
  EXPECT_NE(connected->findChild<BciProgressIndicator*>(), nullptr);
  EXPECT_FALSE(connected->footer()->primaryEnabled());
  connectDevice();
  bloc->_onDeviceBatteryReceived(80);
  settleAll();
  EXPECT_TRUE(connected->showsBattery());
  // Shown with a leading "v" but stored without it, as the setting's "firmware" below shows.
  EXPECT_EQ(connected->firmwareLine(), QStringLiteral("v4.6.4"));
  EXPECT_TRUE(connected->footer()->primaryEnabled());
  // An ASSERT because the lines below dereference the optional.
  ASSERT_TRUE(storedSetting());
  EXPECT_EQ((*storedSetting())["firmware"], "4.6.4");
  EXPECT_EQ((*storedSetting())["serial"], "sin-1");
  EXPECT_EQ((*storedSetting())["formFactor"], "sin-wave device");
  EXPECT_EQ((*storedSetting())["os"], "unknown");
  EXPECT_TRUE(logs.lines.join('\n').contains(QStringLiteral("Device Serial Number: sin-1")));

  // A report without firmware: "..." and no "firmware" key.
  auto battery = makeDeviceState<DeviceBatteryUpdatedState>();
  battery->batteryLevel = 70;
  bloc->emitForTest(battery);
  settleAll();
  EXPECT_EQ(connected->firmwareLine(), QStringLiteral("..."));
  // The key is dropped and not left at the old "4.6.4", so the stored setting never claims a
  // version the last report did not give.
  EXPECT_FALSE(storedSetting()->contains("firmware"));
  EXPECT_TRUE((*storedSetting())["learnCalibration"].is_boolean());

  // Next follows learnCalibration; the FAQ page's Next replaces itself by the check.
  press(connected->footer());
  settleAll();
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "ConnectedDeviceScreen", "FaqResistance"}));
  auto* faq = topAs<FaqResistance>();
  QTest::mouseClick(faq->footer()->primary(), Qt::LeftButton, {}, faq->footer()->primary()->rect().center());
  settleAll();
  // The check took the FAQ page's place, so the single goBack below leads straight to the
  // connected screen.
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "ConnectedDeviceScreen", "-"}));
  EXPECT_NE(topAs<ElectrodesConnectScreen>(), nullptr);
  appRouter.goBack();
  settleAll();
  // Changed directly in the fake account without a new state; the screen looks at it when Next is
  // pressed.
  auth->value.learnCalibration = true;
  press(connected->footer());
  settleAll();
  // Opened by the connected screen itself and not as a replacement, so this time the route carries
  // its name.
  EXPECT_EQ(routeNames().back(), "ElectrodesConnectScreen");
  appRouter.goBack();
  settleAll();

  // Back resets the device and returns to the root.
  press(connected->footer(), false);
  settleAll();
  // Unlike the goBack calls above, which keep the device, the screen's own Back button also drops
  // it.
  EXPECT_FALSE(bloc->hasDevice());
  EXPECT_EQ(routeNames(), std::vector<std::string>{"StartScreen"});
}

TEST_F(ConnectionScreensTest, ALostConnectionReturnsToTheRootWithTheErrorPopUp) {
  connectDevice();
  open(new ConnectedDeviceScreen());
  // Status 2 reports the loss of a device that was connected; the route stack is cleared down to
  // the root before the pop-up opens.
  bloc->deviceConnectionCallback(2);
  settleAll();
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "popUp"}));
}

// ---- Electrode check ------------------------------------------------------------------------

TEST_F(ConnectionScreensTest, ElectrodeCheckFollowsTheContacts) {
  // The name alone selects the headband picture; the device keeps its sine-wave type.
  connectDevice(QStringLiteral("Headband"));
  auto* check = open(new ElectrodesConnectScreen(false));
  EXPECT_EQ(check->headPicture()->kind(), HeadPictureWidget::Kind::headband);
  EXPECT_EQ(check->subtitle(), QStringLiteral("Headband  sin-1"));
  // No data: four rings over "0", the wait hint and Disconnect.
  EXPECT_EQ(check->panel()->values(), (std::vector<QString>(4, QStringLiteral("0"))));
  EXPECT_EQ(check->panel()->hint(), QStringLiteral("Please wait until all the indicators turn white."));
  EXPECT_EQ(check->footer()->primaryText(), QStringLiteral("Disconnect"));
  EXPECT_TRUE(check->headPicture()->arrows().empty());

  // Ohms are given in the order of the dots; 4e4 still counts as contact and 5e6 does not. In the
  // third row dots 1 and 2 are lost: they share one arrow, and two losses turn the footer to
  // Disconnect. In the last row 1, 2 and 3 are all lost, so no arrow is shown.
  struct Case {
    std::vector<double> ohms;
    std::vector<int> arrows;
    QString footer;
    bool hint;
  } cases[] = {
      {{1e4, 2e4, 3e4, 4e4}, {}, "Next", false},
      {{1e4, 2e4, 5e6, 4e4}, {1}, "Next", true},
      {{1e4, 5e6, 5e6, 4e4}, {1}, "Disconnect", true},
      {{1e4, 5e6, 5e6, 5e6}, {}, "Disconnect", true},
  };
  for (const Case& c : cases) {
    // The second row goes out as {2e4, 1e4, 4e4, 5e6}; the holder swaps the pairs back, so the
    // loss ends at dot 2, whose arrow is 1.
    resistances(headbandOrder(c.ohms));
    settleAll();
    EXPECT_EQ(check->headPicture()->arrows(), c.arrows);
    EXPECT_EQ(check->footer()->primaryText(), c.footer);
    EXPECT_EQ(check->panel()->hint().isEmpty(), !c.hint);
  }
  // Kilo-ohms in the holder's channel order, clamped at 3000.
  EXPECT_EQ(check->panel()->values(), (std::vector<QString>{"10", "3000", "3000", "3000"}));
  EXPECT_EQ(check->panel()->hint(),
            QStringLiteral("Fit the device tightly on your head so the electrodes connect properly."));

  // Next opens the calibration FAQ until the calibration is learned.
  resistances({1e4, 2e4, 3e4, 4e4});
  settleAll();
  press(check->footer());
  settleAll();
  EXPECT_EQ(routeNames().back(), "FaqDeviceCalibration");
  appRouter.goBack();
  settleAll();
  auth->value.learnCalibration = true;
  press(check->footer());
  settleAll();
  EXPECT_EQ(routeNames().back(), "CalibrationSettingsScreen");
  appRouter.goBack();
  settleAll();

  // Disconnect drops the device and goes back.
  resistances({1e4, 5e6, 5e6, 4e4});
  settleAll();
  press(check->footer());
  settleAll();
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_Disconnect"), 1);
  EXPECT_TRUE(bloc->electrodeContacts().empty());
  EXPECT_EQ(routeNames(), std::vector<std::string>{"StartScreen"});
}

TEST_F(ConnectionScreensTest, LostContactCountsDownAndDisconnectsAtZero) {
  connectDevice();
  // Set before the screen opens, as this check is the one that interrupts a running monitoring.
  bloc->isMonitoringStarted = true;
  auto* check = openLostContact();
  EXPECT_EQ(check->footer()->primaryText(), QStringLiteral("Disconnection after 30 sec..."));
  EXPECT_TRUE(check->subtitle().isEmpty());
  // The back key is refused.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent straight to the screen, so the key arrives whether or not the window has the focus.
  QCoreApplication::sendEvent(check, &escape);
  EXPECT_EQ(routeNames().back(), "ElectrodesConnectScreen");
  for (int left = 29; left >= 1; --left) {
    scheduler.advance(1s);
    EXPECT_EQ(check->footer()->primaryText(), QStringLiteral("Disconnection after %1 sec...").arg(left));
  }
  // At one second left the device is still connected; only the step to zero may disconnect it.
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_Disconnect"), 0);
  scheduler.advance(1s);
  settleAll();
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_Disconnect"), 1);
  EXPECT_EQ(routeNames(), std::vector<std::string>{"StartScreen"});
  // The countdown has returned to its idle state, ready for the next loss of contact.
  EXPECT_EQ(countdown->state(), std::nullopt);
}

TEST_F(ConnectionScreensTest, ContactBackDuringMonitoringClosesTheCountdownAndKeepsTheDevice) {
  connectDevice();
  bloc->isMonitoringStarted = true;
  auto* check = openLostContact();
  (void)check;
  // Well inside the 30 seconds, so the screen closes below because contact is back and not because
  // the time ran out.
  scheduler.advance(3s);
  resistances({5e6, 5e6, 5e6, 5e6});  // still lost
  EXPECT_EQ(routeNames().back(), "ElectrodesConnectScreen");
  resistances({1e4, 2e4, 3e4, 4e4});
  settleAll();
  EXPECT_EQ(routeNames(), std::vector<std::string>{"StartScreen"});
  // The difference from the countdown's end: the screen closes in both cases, but here the device
  // has to stay connected so that monitoring can go on.
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_Disconnect"), 0);
  EXPECT_TRUE(bloc->hasDevice());
  EXPECT_EQ(countdown->state(), std::nullopt);
}

// ---- Onboarding, troubleshooting and help pages ----------------------------------------------

TEST_F(ConnectionScreensTest, DeviceKindChoiceLeadsToItsInstructions) {
  auto* choice = open(new DevicesOnboardingSelectionScreen());
  ASSERT_EQ(choice->cards().size(), 2u);
  EXPECT_EQ(choice->cards()[0]->title(), QStringLiteral("Headphone"));
  EXPECT_EQ(choice->cards()[1]->title(), QStringLiteral("Headband"));
  EXPECT_FALSE(choice->footer()->primaryEnabled());
  choice->cards()[0]->tap();
  choice->cards()[1]->tap();
  EXPECT_EQ(choice->chosen(), BciDeviceType::OrvaneBand);
  // A second tap on the chosen kind keeps it, unlike the device list, where it clears the choice.
  choice->cards()[1]->tap();
  EXPECT_EQ(choice->chosen(), BciDeviceType::OrvaneBand);
  EXPECT_TRUE(choice->footer()->primaryEnabled());
  press(choice->footer());
  settleAll();
  auto* instructions = topAs<FAQAnswerWithRadioButtons>();
  ASSERT_NE(instructions, nullptr);
  EXPECT_FALSE(instructions->footer()->primaryEnabled());
  instructions->choose(true);
  EXPECT_TRUE(instructions->footer()->primaryEnabled());
  // The choice can be taken back: Next follows the current answer and not the fact that one was
  // once given.
  instructions->choose(false);
  EXPECT_FALSE(instructions->footer()->primaryEnabled());
  instructions->choose(true);
  press(instructions->footer());
  settleAll();
  EXPECT_EQ(routeNames().back(), "DeviceConnectScreen");
}

TEST_F(ConnectionScreensTest, TroubleshootingEntriesOpenIndependently) {
  auto* help = open(new DeviceTroubleshootingScreen());
  ASSERT_EQ(help->tiles().size(), 4u);
  EXPECT_EQ(fixOptions()[0].title, QStringLiteral("Pair your device"));
  EXPECT_EQ(fixOptions()[3].title, QStringLiteral("Update the app"));
  help->tiles()[0]->tap();
  help->tiles()[2]->tap();
  // Opening one entry does not close another; closing entry 0 below leaves 2 open.
  EXPECT_EQ(help->openIndices(), (std::vector<int>{0, 2}));
  EXPECT_TRUE(help->tiles()[0]->isOpen());
  EXPECT_TRUE(help->tiles()[2]->isOpen());
  help->tiles()[0]->tap();
  EXPECT_FALSE(help->tiles()[0]->isOpen());
  EXPECT_EQ(help->openIndices(), std::vector<int>{2});
  press(help->footer());
  settleAll();
  EXPECT_EQ(routeNames(), std::vector<std::string>{"StartScreen"});
  // The options are built once per run: a later language keeps their texts.
  ScopedLanguage spanish(QStringLiteral("es"));
  EXPECT_EQ(fixOptions()[0].title, QStringLiteral("Pair your device"));
}

// The kind choice opened by the main screen over the root view with fake holders: Back
// starts over at the main screen's first tab and leaves no other route.
TEST(DeviceOnboardingTest, BackLeavesOnlyTheMainScreen) {
  ScopedLanguage english(QStringLiteral("en"));
  ManualScheduler scheduler;
  TempDir folder;
  getIt.resetForTesting();
  auto preferences =
      std::make_shared<QSettings>(QString::fromStdString((folder / "p.ini").string()), QSettings::IniFormat);
  registerSignedOutServices(preferences);
  registerConnectDeviceScreens(screenFactory());
  RealAppWindow app(scheduler);
  auto* root = app.root;
  const auto settle = [&app] { app.settle(); };
  const auto routes = [&app] { return app.routes(); };
  // Emptied before the main screen is built; the routes below show that the kind choice then opens
  // over it.
  app.holders.devices.clear();
  // Starts on tab 2, so that tab 0 at the end can only come from Back starting over.
  appRouter.startWith(new ::MainScreen(main_flow::mainScreenDependencies(), 2, true));
  settle();
  EXPECT_EQ(routes(), (std::vector<std::string>{"MainScreen", "DevicesOnboardingSelectionScreen"}));
  auto* choice = qobject_cast<DevicesOnboardingSelectionScreen*>(app.top());
  ASSERT_NE(choice, nullptr);
  BciButton* back = choice->footer()->footer()->secondary();
  QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
  settle();
  EXPECT_EQ(routes(), std::vector<std::string>{"MainScreen"});
  auto* main = qobject_cast<::MainScreen*>(app.top());
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->selectedTab(), 0);
  // The root goes first, while the services its screens use are still registered; then the router
  // lets go of its key and the registry is emptied.
  delete root;
  appRouter.setNavigatorKey(nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  getIt.resetForTesting();
}

TEST(BciMarkdownTest, ImagesOnlyFromTheCatalogueAndCaptionsOnlyWithATitle) {
  ScopedLanguage english(QStringLiteral("en"));
  EXPECT_EQ(BciMarkdown::catalogueImage(QStringLiteral("assets/image/headband.png")),
            QStringLiteral("assets/image/headband.png"));
  // Only an exact catalogue name is accepted. The fourth entry ends in a valid name and the fifth
  // contains one, yet what stands before it makes both of them refused.
  for (const char* refused : {"https://example.org/a.png", "file:///etc/passwd", "assets/image/none.png",
                              "../assets/image/headband.png", "//host/assets/image/headband.png", ""})
    EXPECT_FALSE(BciMarkdown::catalogueImage(QString::fromLatin1(refused))) << refused;
  // Three pictures for the two rules: from the catalogue with a title, from the catalogue without
  // one, and a web address with a title.
  const BciMarkdown view(
      QStringLiteral("# Title\n\nText with a [link](https://example.org).\n\n"
                     "![a](assets/image/headband.png \"The headband\")\n\n"
                     "![b](assets/image/headphones.png)\n\n![c](https://example.org/x.png \"x\")\n\nEnd"));
  EXPECT_EQ(view.shownImages(), (std::vector<QString>{"assets/image/headband.png", "assets/image/headphones.png"}));
  // The second picture has no title, and the refused third one loses its title "x" along with the
  // picture.
  EXPECT_EQ(view.captions(), std::vector<QString>{"The headband"});
  EXPECT_TRUE(view.plainText().contains(QStringLiteral("Text with a link.")));
  EXPECT_TRUE(view.plainText().contains(QStringLiteral("End")));
}

TEST_F(ConnectionScreensTest, TheRestrictionPictureTakesTheScreensWidth) {
  window.resize(390, 766);
  navigator->resize(390, 766);
  auto* screen = open(new DeviceRestrictedScreen());
  auto* picture = screen->findChild<AssetImageView*>();
  ASSERT_NE(picture, nullptr);
  // An empty pixmap would make the width measured below meaningless.
  ASSERT_FALSE(picture->pixmap().isNull());
  // The view may be wider than the picture inside it, so the test measures where the pixmap is
  // really drawn and not the widget.
  const QRectF drawn =
      fittedRect(picture->pixmap().deviceIndependentSize(), QRectF(picture->rect()), ImageFit::contain);
  // Leaves 32 for the side margins and 1 for rounding, so the picture has to be at least 357 wide.
  EXPECT_GE(drawn.width(), 390 - 32 - 1) << "drawn " << drawn.width() << " wide";
}

// The help pages' lists (the resistance tips): each item's bullet shows, left of its
// text, on the black page.
TEST_F(ConnectionScreensTest, TheHelpPagesListBulletsShow) {
  auto* page = open(new FaqResistance());
  ASSERT_TRUE(
      page->findChild<BciMarkdown*>()->plainText().contains(QStringLiteral("The headband should not be too tight")));
  // The same kind of list alone, so that whatever lies left of the items' text is a bullet.
  BciMarkdown list(
      QStringLiteral("- The headband should not be too tight\n- Avoid letting the headband touch your ears\n"));
  // heightForWidth may give no usable height, in which case 200 is taken so that the image below
  // is not empty.
  list.resize(390, list.heightForWidth(390) > 0 ? list.heightForWidth(390) : 200);
  list.show();
  QCoreApplication::processEvents();
  QImage drawn(list.size(), QImage::Format_RGB32);
  drawn.fill(Qt::black);
  // With DrawChildren alone the widget's own background is not painted, so the black fill stays
  // and a black bullet would not be seen, as on the page.
  list.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
  // Text starts one list indent (40) in from the page's 28 margin.
  int bright = 0;
  // The strip ends at 64, four short of the text at 68, so no letter can be counted as a bullet.
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < 28 + 36; ++x)
      if (drawn.pixelColor(x, y).lightness() > 100) ++bright;
  EXPECT_GT(bright, 10) << "the bullets are drawn black on black";
}

// Every connection screen in its main states at the design size, for a person to look at
// (build/screenshots/connect_device).
// Every electrode dot of the screen's head picture lies on the drawing: inside the box of
// the drawing's own strokes, not in the empty part of the picture's square.
void expectDotsOnTheDrawing(QWidget* screen) {
  auto* picture = screen->findChild<HeadPictureWidget*>();
  // Leaves only this helper, so the caller continues with its next picture.
  ASSERT_NE(picture, nullptr);
  const auto kind = picture->kind();
  const QRectF place = HeadPictureWidget::drawingBox(kind);
  // Transparent and as large as the drawing's box, so every opaque pixel comes from the drawing.
  QImage drawn(place.size().toSize(), QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  {
    // The painter has a block of its own so that it has finished before the pixels are read.
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    (kind == HeadPictureWidget::Kind::headband ? Assets::svg::head : Assets::svg::headPhones)
        .paint(painter, QRectF(QPointF(0, 0), place.size()));
  }
  // Grows into the bounding box of all pixels more than half opaque. It starts as a null
  // rectangle, which uniting leaves out, so the corner (0, 0) does not count as ink by mistake.
  QRect ink;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x)
      if (qAlpha(drawn.pixel(x, y)) > 128) ink |= QRect(x, y, 1, 1);
  // Moved by the box's corner, because the image starts at (0, 0) while dotCentre counts from the
  // corner of the whole picture.
  const QRectF inkInTheBox = QRectF(ink).translated(place.topLeft());
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(inkInTheBox.contains(HeadPictureWidget::dotCentre(kind, i)))
        << "dot " << i << " at " << HeadPictureWidget::dotCentre(kind, i).y() << " above the drawing's top "
        << inkInTheBox.top();
}

TEST_F(ConnectionScreensTest, Gallery) {
  window.resize(390, 766);
  navigator->resize(390, 766);
  GalleryTheme theme;
  // Delivers pending results, runs the clock 400 ms on and deletes what has been replaced, so that
  // old screens do not appear in the picture. The clock moves with each call, which counts for a
  // running countdown.
  const auto shoot = [&](const QString& name) {
    deliverCompletions();
    scheduler.advance(400ms);
    deliverCompletions();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return captureGalleryPage(QStringLiteral("connect_device"), name, window);
  };
  // Before its permissions holder first reports, the adapter counts as off; the holder is
  // closed there so that the state stays while the page settles.
  auto* off = new DeviceConnectScreen();
  appRouter.goTo(off);
  deliverCompletions();
  off->connectDeviceCubit()->close();
  const QImage bluetoothOff = shoot(QStringLiteral("search_bluetooth_off"));
  auto* offBody = qobject_cast<NoDiscoveredDevicesWidget*>(off->body());
  ASSERT_NE(offBody, nullptr);
  EXPECT_EQ(offBody->alert()->title(), QStringLiteral("Bluetooth is off"));
  appRouter.goBack();
  settleAll();

  auto* search = open(new DeviceConnectScreen());
  ASSERT_NE(qobject_cast<DeviceSearchingWidget*>(search->body()), nullptr);
  const QImage searching = shoot(QStringLiteral("search_searching"));
  // The window has 390 by 766, or 298'740 points, so 10'000 is about three percent: more than
  // small drawing differences, less than another body.
  EXPECT_GT(differingPixels(bluetoothOff, searching), 10000) << "the two pictures show two states";
  bloc->onDevicesListReceived({});
  shoot(QStringLiteral("search_no_device"));
  search->showUpdateAvailablePopUp();
  shoot(QStringLiteral("search_bluetooth_access"));
  appRouter.goBack();
  bloc->onDevicesListReceived(
      {kSine, {QStringLiteral("sin-2"), QStringLiteral("Headband"), BciDeviceType::OrvaneBand}});
  settleAll();
  auto* list = topAs<DiscoveredDevicesScreen>();
  shoot(QStringLiteral("devices_list"));
  list->selectDevice(kSine.id, 0);
  shoot(QStringLiteral("devices_list_selected"));
  open(new DeviceRestrictedScreen());
  shoot(QStringLiteral("device_restricted"));
  // Clears the whole stack, so the next part does not begin on top of the list and the restriction
  // screen.
  appRouter.startWith(new stub::StartScreen);
  settleAll();

  // Opened before connectDevice so that the waiting state can be captured first.
  auto* connected = open(new ConnectedDeviceScreen());
  shoot(QStringLiteral("connected_waiting"));
  connectDevice(QStringLiteral("Headband"));
  bloc->_onDeviceBatteryReceived(76);
  shoot(QStringLiteral("connected_battery"));
  (void)connected;

  auto* check = open(new ElectrodesConnectScreen(false));
  shoot(QStringLiteral("electrodes_no_data"));
  resistances({1e4, 2e4, 3e4, 4e4});
  shoot(QStringLiteral("electrodes_all_contacts"));
  // Sent without headbandOrder, so the holder's order makes the flags {true, true, true, false}:
  // the picture shows dot 3 lost.
  resistances({1e4, 2e4, 5e6, 4e4});
  shoot(QStringLiteral("electrodes_one_lost"));
  resistances({1e4, 5e6, 5e6, 4e4});
  shoot(QStringLiteral("electrodes_two_lost"));
  (void)check;
  // The headphones' picture: every dot on the drawing.
  appRouter.startWith(new stub::StartScreen);
  settleAll();
  // Any name other than "Headband" selects the headphones picture.
  connectDevice(QStringLiteral("Headphones"));
  auto* headphones = open(new ElectrodesConnectScreen(false));
  resistances({1e4, 2e4, 3e4, 4e4});
  shoot(QStringLiteral("electrodes_headphones"));
  expectDotsOnTheDrawing(headphones);
  bloc->isMonitoringStarted = true;
  openLostContact();
  resistances({5e6, 5e6, 5e6, 5e6});
  scheduler.advance(3s);
  shoot(QStringLiteral("electrodes_lost_contact_countdown"));
  // Stopped before the screen goes; otherwise the clock steps of the later pictures would go on
  // counting down.
  countdown->stopTimer();
  appRouter.startWith(new stub::StartScreen);
  settleAll();
  // Reset because the holder lives on through the remaining pictures.
  bloc->isMonitoringStarted = false;

  auto* choice = open(new DevicesOnboardingSelectionScreen());
  shoot(QStringLiteral("onboarding_choice"));
  choice->choose(BciDeviceType::OrvaneHeadphones);
  shoot(QStringLiteral("onboarding_headphones"));
  // Opens the instructions for the kind just chosen; shoot settles the new route before it is
  // captured.
  press(choice->footer());
  shoot(QStringLiteral("onboarding_instructions"));
  auto* help = open(new DeviceTroubleshootingScreen());
  help->tiles()[1]->tap();
  shoot(QStringLiteral("troubleshooting_one_open"));
  open(new FaqResistance());
  shoot(QStringLiteral("faq_resistance"));
  open(new FaqDeviceCalibration());
  shoot(QStringLiteral("faq_calibration"));
}

}  // namespace
}  // namespace lumaro::test
