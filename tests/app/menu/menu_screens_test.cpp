/*
 * Drives the menu, account and FAQ screens in a window and checks what the user reads, what is
 * sent to the backend and which routes are left. The version text and the tap detector are tested
 * on their own; the other tests share the state of MenuFixture: the device, the api with its
 * queued answers, the storage, the scheduler and the router. A typical test prepares the device or
 * profile, queues the answers, opens a screen by route name, acts, settles, and then reads
 * widgets, routes or recorded calls. Answers have to be queued before the action that asks for
 * them, and timed behaviour is reached by advancing the scheduler, not by waiting.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "app/api/interceptors/network_logs.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_text_input.h"
#include "app/menu/menu_fixture.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/menu/account_settings_screen.h"
#include "app/screens/menu/faq_answer_screen.h"
#include "app/screens/menu/faqs_screen.h"
#include "app/screens/menu/general_settings_screen.h"
#include "app/screens/menu/profile_header_widget.h"
#include "app/screens/menu/version_widget.h"
#include "app/support/gallery.h"
#include "app/theme/design_units.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// The core version is what stands before the first dash; the commit runs from there to the next
// space or the end. So "1.2.3-abc123 (Release - date)" gives "1.2.3" and "abc123", and the dash
// inside the brackets plays no part. Without a dash the commit is empty, and an empty version
// still yields the "Core version: " prefix with its trailing space.
TEST(VersionTextTest, SplitsTheCoreVersionAtItsFirstDash) {
  struct Case {
    QString sdk, core, commit;
  };
  for (const Case& c :
       {Case{"1.2.3-abc123 (Release - date)", "Core version: 1.2.3", "abc123"}, Case{"", "Core version: ", ""},
        Case{"1.2.3", "Core version: 1.2.3", ""}, Case{"1.2.3-abc", "Core version: 1.2.3", "abc"}}) {
    EXPECT_EQ(VersionText::coreVersion(c.sdk), c.core) << c.sdk.toStdString();
    EXPECT_EQ(VersionText::coreCommit(c.sdk), c.commit) << c.sdk.toStdString();
  }
  // The copied line keeps the whole sdk version, brackets included, unlike the shortened text of
  // the label.
  EXPECT_EQ(VersionText::copiedLine("2.0.1", "1.2.3-abc123 (Release - date)"),
            "App version: 2.0.1 Core version: 1.2.3-abc123 (Release - date)");
}

// The window opens with the first tap and lasts 600 ms; the taps are judged when it closes, not
// when the third one arrives. That is why five taps give one run, not two. In "two then one" the
// window from 0 closes at 600 with two taps, and the tap at 700 starts a new window that ends with
// just one.
TEST(MultipleTapDetectorTest, RunsOnceAtTheEndOfAWindowWithEnoughTaps) {
  struct Case {
    const char* name;
    std::vector<int> tapsAt;  // ms from the start
    int runs;
  };
  for (const Case& c :
       {Case{"three", {0, 100, 200}, 1}, Case{"two", {0, 100}, 0}, Case{"five", {0, 50, 100, 150, 200}, 1},
        Case{"two then one", {0, 100, 700}, 0}, Case{"three twice", {0, 10, 20, 700, 710, 720}, 2}}) {
    ManualScheduler scheduler;
    int runs = 0;
    // -1 marks that no run has happened yet, since 0 would be a possible time on the scheduler.
    Scheduler::Duration ranAt{-1};
    MultipleTapDetector detector(new QLabel("v"), [&] {
      ++runs;
      // Only the first run's time is kept: in "three twice" the second window closes at 1300 ms,
      // but the check below is for 600.
      if (ranAt.count() < 0) ranAt = scheduler.now();
    });
    // Gives the detector, which is not shown or laid out here, an area that holds the click point
    // (5, 5).
    detector.resize(40, 20);
    int at = 0;
    for (int tap : c.tapsAt) {
      // The case lists times from the start, while the scheduler takes steps: for taps at 0, 100
      // and 700 it advances by 0, 100 and 600.
      scheduler.advance(std::chrono::milliseconds(tap - at));
      at = tap;
      QTest::mousePress(&detector, Qt::LeftButton, {}, QPoint(5, 5));
      QTest::mouseRelease(&detector, Qt::LeftButton, {}, QPoint(5, 5));
    }
    // Lets the last window close before counting. With taps at 700, 710 and 720 it closes at 1300,
    // well before the 2720 reached here.
    scheduler.advance(2000ms);
    EXPECT_EQ(runs, c.runs) << c.name;
    if (c.runs > 0) {
      EXPECT_EQ(ranAt, 600ms) << c.name;
    }
  }
}

class MenuTest : public MenuFixture {
 protected:
  GeneralSettingsScreen* openMenu() {
    return openNamed<GeneralSettingsScreen>(QStringLiteral("GeneralSettingsScreen"));
  }
  // Builds the event that the device emits when its connection changes. The tests below use 1,
  // after which the card shows a device, and 2, after which it offers to connect. It is returned
  // as the base state type so that it can go straight to emitForTest.
  std::shared_ptr<DeviceScreenStatePtr::element_type> connectionState(int value) {
    auto state = makeDeviceState<DeviceConnectionReceivedState>();
    state->connectionState = value;
    return state;
  }
};

TEST_F(MenuTest, VersionLineShowsTheDeviceSessionsVersionsAndCopiesThem) {
  // With an empty app version the label still shows its "v", which belongs to the label's prefix
  // and not to the version.
  device->setAppVersion(QString());
  auto* before = openMenu()->version();
  EXPECT_EQ(before->appVersionLabel()->text(), "App version: v");
  EXPECT_EQ(before->coreVersionLabel()->text(), "Core version: ");
  EXPECT_EQ(before->coreVersionLabel()->toolTip(), "");
  // The menu is closed before the versions change, so the second half reads labels of a newly
  // opened screen and does not depend on live updates.
  appRouter.goBack();
  settle();

  device->setAppVersion(QStringLiteral("2.0.1"));
  device->setSdkVersion(QStringLiteral("1.2.3-abc123 (Release - date)"));
  // Only the stored value is set here; the check on experimental->state() below shows that it has
  // been loaded by the time the menu is open.
  experimental->stored = ExperimentalState{ExperimentalState::Kind::done};
  auto* line = openMenu()->version();
  EXPECT_EQ(line->appVersionLabel()->text(), "App version: v2.0.1");
  EXPECT_EQ(line->coreVersionLabel()->text(), "Core version: 1.2.3");
  EXPECT_EQ(line->coreVersionLabel()->toolTip(), "abc123");
  EXPECT_EQ(experimental->state().kind, ExperimentalState::Kind::done) << "the switches are loaded at start";
  // The copied text differs from what the labels show: there is no "v" before 2.0.1, and the sdk
  // version comes in full with commit and build details.
  tap(line->coreVersionLabel());
  EXPECT_EQ(QApplication::clipboard()->text(), "App version: 2.0.1 Core version: 1.2.3-abc123 (Release - date)");
}

TEST_F(MenuTest, ThreeTapsOnTheAppVersionOpenTheExperimentalSettings) {
  int opened = 0;
  setExperimentalSettingsOpener([&](const QWidget*) { ++opened; });
  auto* detector = openMenu()->version()->tapDetector();
  // Presses alone count as taps, no release is needed. The scheduler stands still during the loop,
  // so all three fall at the same moment and the window ends exactly 600 ms later: nothing at 599,
  // one opening at 600.
  for (int i = 0; i < 3; ++i) QTest::mousePress(detector, Qt::LeftButton, {}, QPoint(3, 3));
  scheduler.advance(599ms);
  EXPECT_EQ(opened, 0);
  scheduler.advance(1ms);
  EXPECT_EQ(opened, 1);
  // Clearing the opener brings back the default way, opening by route name. It also drops the
  // lambda that refers to the local counter, which must not outlive this test.
  setExperimentalSettingsOpener(nullptr);
  for (int i = 0; i < 3; ++i) QTest::mousePress(detector, Qt::LeftButton, {}, QPoint(3, 3));
  scheduler.advance(600ms);
  settle();
  EXPECT_EQ(routeNames().back(), "ExperimentalSettingsScreen") << "by route name without an opener";
}

TEST_F(MenuTest, DeviceCardFollowsConnectionAndBattery) {
  struct Case {
    const char* name;
    std::optional<BciDeviceType> type;  // none: no device
    QColor glow;
    QString title;
    QString picture;
  };
  QColor blue(0xFF9DC4FF), red(0xFFFF626A);
  // The alpha is set separately because a QColor built from a QRgb number is opaque whatever its
  // top byte says. The expected colours need the same 0.3 as the card's glow for the comparison to
  // hold.
  blue.setAlphaF(0.3);
  red.setAlphaF(0.3);
  for (const Case& c :
       {Case{"headband", BciDeviceType::OrvaneBand, blue, "Headband", "assets/image/headband.png"},
        Case{"headphones", BciDeviceType::OrvaneHeadphones, red, "Headphone", "assets/image/headphones.png"},
        Case{"unknown", BciDeviceType::OrvaneBuds, QColor(Qt::transparent), "Unknown Device",
             "assets/image/whiteCIrcle.png"},
        Case{"none", std::nullopt, {}, {}, {}}}) {
    // The device is prepared before the menu opens, as the card takes its first content from it. A
    // case without a type means both no connection and no model.
    device->connected = c.type.has_value();
    device->model = c.type ? std::optional(DeviceModel{.deviceType = *c.type}) : std::nullopt;
    device->battery = 87;
    auto* card = openMenu()->header()->deviceInfo();
    if (!c.type) {
      ASSERT_NE(card->connectLabel(), nullptr) << c.name;
      EXPECT_EQ(card->connectLabel()->text(), "Connect to device");
      card->tap();
      settle();
      EXPECT_EQ(routeNames().back(), "DeviceConnectScreen");
      // Two steps back: one leaves the screen that the tap opened, the other leaves the menu. The
      // next case then opens a new menu with its own device.
      appRouter.goBack(2);
      settle();
      continue;
    }
    ASSERT_NE(card->deviceComponent(), nullptr) << c.name;
    EXPECT_EQ(card->deviceComponent()->glowColor(), c.glow) << c.name;
    EXPECT_EQ(card->deviceComponent()->name(), c.title) << c.name;
    EXPECT_EQ(card->deviceComponent()->imagePath(), c.picture) << c.name;
    EXPECT_EQ(card->deviceComponent()->batteryLevel(), 87) << c.name;
    card->tap();
    settle();
    EXPECT_EQ(routeNames().back(), "ElectrodesConnectScreen") << c.name;
    appRouter.goBack(2);
    settle();
  }

  device->connected = true;
  device->model = DeviceModel{.deviceType = BciDeviceType::OrvaneBand};
  // From here on one card stays open and has to follow the emitted events. Its deviceComponent()
  // is asked for anew each time, because the component goes away and comes back with the
  // connection.
  auto* card = openMenu()->header()->deviceInfo();
  auto battery = makeDeviceState<DeviceBatteryUpdatedState>();
  battery->batteryLevel = 41;
  device->emitForTest(battery);
  settle();
  EXPECT_EQ(card->deviceComponent()->batteryLevel(), 41);
  // An event of another kind must not reset the card: the level stays at the 41 just received and
  // does not fall back to the device's own value.
  device->emitForTest(makeDeviceState<DataNfbState>());
  EXPECT_EQ(card->deviceComponent()->batteryLevel(), 41) << "other states leave the card";
  // The test leaves device->connected at true, so the change to the connect label comes from the
  // emitted state alone.
  device->emitForTest(connectionState(2));
  settle();
  EXPECT_EQ(card->deviceComponent(), nullptr);
  ASSERT_NE(card->connectLabel(), nullptr);
  device->emitForTest(connectionState(1));
  settle();
  EXPECT_NE(card->deviceComponent(), nullptr);
}

TEST_F(MenuTest, TheDeviceCardGlowsInItsColourAroundThePicture) {
  device->connected = true;
  device->model = DeviceModel{.deviceType = BciDeviceType::OrvaneBand};
  auto* menu = openMenu();
  auto* component = menu->header()->deviceInfo()->deviceComponent();
  ASSERT_NE(component, nullptr);
  // The whole menu is drawn, not just the card, because the glow reaches past the card's own
  // rectangle and could be cut off or covered by its neighbours. The black fill gives the image a
  // defined start, as a new QImage holds uninitialised pixels.
  QImage drawn(menu->size(), QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::black);
  menu->render(&drawn);
  const QRect card(component->mapTo(menu, QPoint()), component->size());
  // Beside the picture, a tenth of the card's width in from its left, half way down; then
  // outside the card: in the margin left of it, and among the rows below it.
  const struct {
    const char* where;
    QPoint at;
  } places[] = {{"beside the picture", QPoint(card.left() + card.width() / 10, card.center().y())},
                {"left of the card", QPoint(card.left() - 14, card.center().y())},
                {"below the card", QPoint(card.left() + 4, card.bottom() + 60)}};
  for (const auto& place : places) {
    // A point outside the image has no valid colour to read, so a layout change that moves the
    // card too far fails here with the name of the place.
    ASSERT_TRUE(drawn.rect().contains(place.at)) << place.where;
    const QColor colour = drawn.pixelColor(place.at);
    EXPECT_GE(colour.blue(), 10) << "no glow " << place.where;
    // The headband's glow colour has red 0x9D and blue 0xFF, so wherever it shows over a dark
    // ground blue must exceed red. The minimum of 10 above keeps a nearly black pixel from passing
    // as a glow.
    EXPECT_GT(colour.blue(), colour.red()) << "the headband glows blue " << place.where;
  }
}

TEST_F(MenuTest, RowsOpenTheirScreens) {
  holdProfile();
  auto* menu = openMenu()->general();
  // Queued for the profile that the account screen asks for when it opens.
  api->views.push_back(api::ProfileResponse{.data = sampleProfile(), .success = true});
  menu->accountRow()->tap();
  settle();
  // The age groups are the last thing requested on opening, so finding them at the end shows that
  // the chain of requests ran through.
  EXPECT_EQ(api->operations().back(), "getAgeGroups");
  EXPECT_EQ(routeNames(), (Names{"StartScreen", "GeneralSettingsScreen", "AccountSettingsScreen"}));
  appRouter.goBack();
  settle();
  menu->instructionsRow()->tap();
  settle();
  ASSERT_EQ(routeNames().back(), "FAQsScreen");
  auto* faqs = qobject_cast<FAQsScreen*>(top());
  // Time for a delayed highlight to appear. Opened from the menu row the screen is given no
  // section, so there must be none even after this second.
  scheduler.advance(1s);
  EXPECT_FALSE(faqs->highlighted().has_value());
  appRouter.goBack();
  settle();

  menu->logOutRow()->tap();
  settle();
  ASSERT_NE(popUp(), nullptr);
  EXPECT_EQ(popUp()->message(), "Log out of your account?");
  // Dismissing closes just the pop-up: the menu stays on the stack and nobody is logged out.
  tap(popUp()->dismissButton());
  EXPECT_EQ(routeNames(), (Names{"StartScreen", "GeneralSettingsScreen"}));
}

TEST_F(MenuTest, LanguageFieldFollowsTheOnboardingOrTheInterface) {
  // Without an onboarding language in the profile the field falls back to the language of the
  // interface, English here.
  EXPECT_EQ(openMenu()->general()->languageField()->controller()->text(), "English") << "no onboarding language";
  appRouter.goBack();
  settle();
  api::ProfileData spanish = sampleProfile();
  spanish.setting = api::Setting{.onboarding = Onboarding{.languageCode = QStringLiteral("es")}};
  holdProfile(spanish);
  EXPECT_EQ(openMenu()->general()->languageField()->controller()->text(), "Español");
  appRouter.goBack();
  settle();
  spanish.setting = api::Setting{.onboarding = Onboarding{.languageCode = QStringLiteral("xx")}};
  holdProfile(spanish);
  auto* general = openMenu()->general();
  // An unknown code such as "xx" has no name to show, so the text is empty, yet the code itself is
  // kept and not replaced by a default.
  EXPECT_EQ(general->languageField()->controller()->text(), "");
  EXPECT_EQ(general->languageCode(), "xx");
}

TEST_F(MenuTest, ChangingTheLanguageSwitchesTextsSendsItAndAsksForARestart) {
  holdProfile();
  auto* screen = openMenu();
  // Two answers are needed for one change: the first for the update, the second for reading the
  // profile again afterwards.
  api->updates.push_back(api::ProfileResponse{.data = sampleProfile(), .success = true});
  api->views.push_back(api::ProfileResponse{.data = sampleProfile(), .success = true});
  screen->general()->chooseLanguage({QStringLiteral("es"), QStringLiteral("Español")});
  settle();
  // The row belongs to the screen that was already open, so its texts must change in place,
  // without reopening the menu.
  EXPECT_EQ(screen->general()->accountRow()->label(), "Cuenta");
  EXPECT_EQ(screen->general()->languageField()->controller()->text(), "Español");
  const auto* update = api->last("profileUpdate");
  ASSERT_NE(update, nullptr);
  // Searching the dumped text finds the pair at whatever depth the language sits in the body.
  EXPECT_EQ(update->body.dump().find("\"languageCode\":\"es\"") != std::string::npos, true) << update->body.dump();
  ASSERT_NE(popUp(), nullptr);
  tap(popUp()->continueButton());
  EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
  // The chosen language is global. Without setting it back, later tests in the same run would
  // compare their English texts with Spanish ones.
  S::load(intl::Locale::fromTag(u"en"));
}

TEST_F(MenuTest, LogOutLeavesOnlyTheStartScreenAndNothingOfTheUser) {
  holdProfile();
  // One piece of user data goes into each place that logging out has to empty: the tokens, the
  // queue of requests not yet sent and the statistics, besides the profile held above. Each is
  // checked again at the end.
  storage->setAccess(QStringLiteral("access"));
  storage->setRefresh(QStringLiteral("refresh"));
  LocalOtherRequest queued;
  queued.path = QStringLiteral("/x");
  queued.accessToken = QStringLiteral("a");
  otherRequests->setOtherRequest(queued);
  statistics->load();
  auto* menu = openMenu()->general();
  menu->showLogoutConfirmation();
  settle();
  tap(popUp()->continueButton());
  EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
  EXPECT_FALSE(storage->getAccessToken());
  EXPECT_FALSE(storage->getRefreshToken());
  EXPECT_TRUE(otherRequests->getNotUploadedOtherRequests().empty());
  // value_or lets a cleared profile have its fields either unset or empty; both count as nothing
  // left of the user.
  EXPECT_EQ(auth->profile().firstName.value_or(""), "");
  EXPECT_FALSE(auth->profile().email.value_or("").size());
  EXPECT_EQ(statistics->state().iAFAvg, 0);
  // The log is searched for the call wherever it stands, so the order of the steps within the
  // logout is left open.
  EXPECT_NE(std::find(log.begin(), log.end(), "deleteDevices"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "stopMonitoring"), log.end());
}

TEST_F(MenuTest, LogOutStillStartsOverWhenAStepFails) {
  // Makes the device call of this name fail with the given message. The logout has to end on the
  // start screen all the same, or the user would be stuck in a half-closed session.
  device->failing["deleteDevices"] = QStringLiteral("gone");
  openMenu()->general()->showLogoutConfirmation();
  settle();
  tap(popUp()->continueButton());
  EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
}

// Answers the save dialog with a path of the test's folder.
class FixedChooser final : public api::SaveFileChooser {
 public:
  explicit FixedChooser(QString path) : path_(std::move(path)) {}
  std::optional<QString> chooseSaveFile(const QString& title, const QString& name, const QString& extension) override {
    asked = {title, name, extension};
    return path_;
  }
  // The title, name and extension of the latest call; a further call replaces them, so the list
  // holds three entries at most.
  std::vector<QString> asked;

 private:
  QString path_;
};

TEST_F(MenuTest, DownloadLogsWritesWhereTheChooserSays) {
  const QString path = QString::fromStdString((folder.path() / "logs.txt").string());
  auto chooser = std::make_shared<FixedChooser>(path);
  // Registered before downloadLogs() runs, which has to find this chooser. The lambda shares
  // ownership with the test, so `asked` is read from the very object that was called.
  getIt.registerLazySingleton<api::SaveFileChooser>(
      [chooser] { return std::static_pointer_cast<api::SaveFileChooser>(chooser); });
  openMenu()->general()->downloadLogs();
  // The suggested name and the extension are only proposals: the file is written to the path that
  // the chooser returns. Both checks come before settle(), so the dialog and the writing are
  // finished when downloadLogs() returns.
  EXPECT_EQ(chooser->asked, (std::vector<QString>{"Save your file", "network_logs.log", "txt"}));
  EXPECT_TRUE(QFile::exists(path));
  // The user is told where the file went.
  settle();
  ASSERT_NE(popUp(), nullptr);
  EXPECT_EQ(popUp()->message(), "Data was saved");
  EXPECT_EQ(popUp()->description(), QDir::toNativeSeparators(path));
}

class AccountTest : public MenuFixture {
 protected:
  // Queues the lists behind the form's pickers. There is a single gender, "male" with "g-2", so
  // genderOptions().at(0) is that one, and a "g-2" in an update can come only from a choice made
  // in the test.
  AccountTest() {
    api->countries.push_back(api::SortResponse<api::IDItem>{
        .total = 2,
        .list = {{.id = 1, .name = QStringLiteral("Spain"), .uuid = QStringLiteral("c-1")},
                 {.id = 2, .name = QStringLiteral("Chile"), .uuid = QStringLiteral("c-2")}},
        .success = true});
    api->genders.push_back(api::SortResponse<api::UUIDItem>{
        .total = 1,
        .list = {{.uuid = QStringLiteral("g-2"), .name = QStringLiteral("male"), .order = 1}},
        .success = true});
    api->ageGroups.push_back(api::SortResponse<api::UUIDItem>{
        .total = 1,
        .list = {{.uuid = QStringLiteral("a-2"), .name = QStringLiteral("31-45"), .order = 1}},
        .success = true});
  }
  // The profile has to be held before the screen opens, since the form fills its fields from it.
  AccountSettingsScreen* openAccount(const api::ProfileData& profile = sampleProfile()) {
    holdProfile(profile);
    return openNamed<AccountSettingsScreen>(QStringLiteral("AccountSettingsScreen"));
  }
  // The form opened in a window of this size, laid out; and its scroll area.
  std::pair<AccountSettingsScreen*, QScrollArea*> openAccountIn(QSize size) {
    // The design units, the window and the navigator all get the size before the form is built, so
    // that it is laid out for this size from the beginning. The scroll area may be null; callers
    // check it.
    DesignUnits::setScreenSize(QSizeF(size));
    window.resize(size);
    navigator->resize(size);
    auto* screen = openAccount();
    settle();
    return {screen, screen->findChild<QScrollArea*>()};
  }
  // The error is recognised by the red of the field's underline, so a change of that colour in the
  // theme has to be made here too.
  static bool showsError(BciTextInput* field) { return field->underlineColor() == QColor(0xFFFF626A); }
};

// In the host's window (360 x 740) and at the design size the form is taller than the room
// above the footer: it shows that it scrolls, and scrolled to its end the e-mail and
// "Delete account" stand whole above the footer.
TEST_F(AccountTest, TheWholeFormCanBeScrolledIntoViewAboveTheFooter) {
  GalleryTheme theme;
  for (const QSize size : {QSize(360, 740), QSize(390, 766)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    const auto [screen, scroll] = openAccountIn(size);
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = scroll->viewport();
    // The bar's visibility is compared with the real heights, so the test also holds for a size at
    // which the form fits and no bar is due.
    const bool overflows = scroll->widget()->height() > viewport->height();
    EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), overflows);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    // The label is looked up by its translated text among all labels of the screen.
    QWidget* removeTap = nullptr;
    for (auto* label : screen->findChildren<QLabel*>())
      if (label->text() == S::current().profile_accountScreen_deleteAccount()) removeTap = label;
    ASSERT_NE(removeTap, nullptr);
    for (const QWidget* item : {static_cast<QWidget*>(screen->email()), removeTap}) {
      // Mapped to the viewport, so the position already includes the scrolling, and contains()
      // demands the full rectangle: an item with one row of pixels under the footer fails.
      const QRect shown(item->mapTo(viewport, QPoint(0, 0)), item->size());
      EXPECT_TRUE(viewport->rect().contains(shown))
          << shown.y() << "+" << shown.height() << " in " << viewport->height();
    }
    appRouter.goBack();
    settle();
  }
}

// Opened in windows of many heights, the form's bottom edge above the footer never cuts
// through a line of text: a country name such as "Germany" stands whole or not at all.
TEST_F(AccountTest, TheFormCutsNoLineOfTextAboveTheFooter) {
  GalleryTheme theme;
  // Steps of 3 from 700 reach 778, which makes 27 heights. The small step moves the form's lower
  // edge through the lines of text bit by bit, so a cut that shows up only at certain heights is
  // found.
  for (int height = 700; height <= 780; height += 3) {
    SCOPED_TRACE(height);
    const QSize size(360, height);
    const auto [screen, scroll] = openAccountIn(size);
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = scroll->viewport();
    // The lower edge of the visible part, in the screen's coordinates like the footer and the
    // texts below, so that they can be compared directly.
    const int bottom = viewport->mapTo(screen, QPoint(0, viewport->height())).y();
    EXPECT_LE(bottom, screen->footer()->mapTo(screen, QPoint(0, 0)).y());
    for (QWidget* text : scroll->widget()->findChildren<QWidget*>()) {
      if (!qobject_cast<QLineEdit*>(text) && !qobject_cast<QLabel*>(text)) continue;
      // Hidden labels and inputs keep a geometry but show nothing, so they cannot be cut.
      if (!text->isVisibleTo(scroll->widget())) continue;
      const int top = text->mapTo(screen, QPoint(0, 0)).y();
      const int end = top + text->height();
      // A text passes when it ends at or above the edge, or starts at or below it. With the edge
      // at 600, 580..600 and 600..620 pass, while 590..610 is cut.
      EXPECT_FALSE(top < bottom && end > bottom)
          << text->metaObject()->className() << " " << top << ".." << end << " cut at " << bottom;
    }
    appRouter.goBack();
    settle();
  }
}

TEST_F(AccountTest, SaveStartsDisabledAndFollowsTheNames) {
  auto* screen = openAccount();
  EXPECT_EQ(screen->firstName()->controller()->text(), "Ana");
  EXPECT_EQ(screen->email()->controller()->text(), "ana@example.org");
  // This comes from the profile: the queued list of genders holds only "male".
  EXPECT_EQ(screen->gender()->controller()->text(), "Female");
  EXPECT_FALSE(screen->saveEnabled()) << "disabled right after opening";
  type(screen->firstName()->controller(), QStringLiteral("Anna"));
  EXPECT_TRUE(screen->saveEnabled());
  // A digit, a space at the end, a space at the start, a double space and an empty name are each
  // refused. A single space between two words is allowed, as "Ruiz Gil" shows below.
  for (const char* bad : {"Ruiz2", "Ruiz ", " Ruiz", "Ruiz  Gil", ""}) {
    type(screen->lastName()->controller(), QString::fromUtf8(bad));
    EXPECT_FALSE(screen->saveEnabled()) << bad;
    EXPECT_TRUE(showsError(screen->lastName())) << bad;
  }
  type(screen->lastName()->controller(), QStringLiteral("Ruiz Gil"));
  EXPECT_TRUE(screen->saveEnabled());
}

TEST_F(AccountTest, SavingWithoutACountryShowsChangesSaved) {
  auto* screen = openAccount();
  screen->chooseGender(screen->genderOptions().at(0));
  api->updates.push_back(api::ProfileResponse{.data = sampleProfile(), .success = true});
  api->views.push_back(api::ProfileResponse{.data = sampleProfile(), .success = true});
  screen->saveAccount();
  settle();
  const auto* update = api->last("profileUpdate");
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->body.value("genderUuid", ""), "g-2");
  // No country was chosen, so the one from the profile is sent along unchanged; the update carries
  // the other choices too, not just the altered gender.
  EXPECT_EQ(update->body.value("countryUuid", ""), "c-1");
  ASSERT_NE(popUp(), nullptr);
  EXPECT_EQ(popUp()->message(), "Changes saved");
}

// A picker leaves no field with the focus: Enter still saves the form, as the Save button
// does, and not again under the pop-up that then says so.
TEST_F(AccountTest, EnterAfterAChoiceFromAPickerSavesTheForm) {
  window.activateWindow();
  auto* screen = openAccount();
  screen->chooseGender(screen->genderOptions().at(0));
  settle();
  api->updates.push_back(api::ProfileResponse{.data = sampleProfile(), .success = true});
  api->views.push_back(api::ProfileResponse{.data = sampleProfile(), .success = true});
  ASSERT_TRUE(screen->saveEnabled());
  // Where the key goes: the widget that holds the focus, else the window.
  QWidget* focused = window.focusWidget();
  // With no focused widget the key goes to the window itself, so the form must handle Enter at
  // that level and not only inside its text fields.
  QTest::keyClick(focused ? focused : &window, Qt::Key_Return);
  settle();
  const auto* update = api->last("profileUpdate");
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->body.value("genderUuid", ""), "g-2");
  ASSERT_NE(popUp(), nullptr);
  // Calls are counted because last("profileUpdate") would still find the first save and could not
  // show a second one.
  const auto saves = api->calls.size();
  // Asked for again, since the focus may have moved when the pop-up appeared.
  focused = window.focusWidget();
  QTest::keyClick(focused ? focused : &window, Qt::Key_Return);
  settle();
  EXPECT_EQ(api->calls.size(), saves) << "Enter under the pop-up saves nothing";
}

TEST_F(AccountTest, SavingWithACountryShowsTheRestartWithTerms) {
  auto* screen = openAccount();
  screen->chooseCountry(screen->countryOptions().at(0));
  api->updates.push_back(api::ProfileResponse{.data = sampleProfile(), .success = true});
  api->views.push_back(api::ProfileResponse{.data = sampleProfile(), .success = true});
  // The documents feed the policy links of the restart pop-up, which a change of country brings up
  // in place of "Changes saved".
  api->documents.push_back(DocumentsResponse{
      .list = {DocumentData{.url = QStringLiteral("https://example.org/terms"), .name = QStringLiteral("Terms")}},
      .success = true});
  screen->saveAccount();
  settle();
  ASSERT_NE(popUp(), nullptr);
  EXPECT_EQ(popUp()->message(), "Restart the app?");
  EXPECT_NE(popUp()->policyLinks(), nullptr);
}

TEST_F(AccountTest, AnUpdateKeptOfflineSaysInTheUsersLanguageThatItWillBeSentLater) {
  auto* screen = openAccount();
  // Switched after the screen was opened: the message must be taken from the language in force
  // when it is shown. The guard lasts to the end of the test, so S::current() below is still
  // Russian.
  ScopedLanguage russian(QStringLiteral("ru"));
  type(screen->firstName()->controller(), QStringLiteral("Anna"));
  // What the interceptor wrote before the update failed to reach the backend.
  LocalOtherRequest stored;
  stored.externalUuid = QStringLiteral("p-1");
  stored.path = QStringLiteral("/profiles/update");
  stored.type = QStringLiteral("PUT");
  otherRequests->setOtherRequest(stored);
  // The failure carries no response from the backend. Together with the request kept above it
  // leads to the message about sending later, not to an error.
  api->updates.push_back(std::unexpected(noResponse()));
  screen->saveAccount();
  settle();
  ASSERT_NE(popUp(), nullptr);
  EXPECT_EQ(popUp()->message(), QStringLiteral("Изменения будут отправлены позже"));
  EXPECT_EQ(popUp()->message(), S::current().popup_changesSavedOffline());
}

TEST_F(AccountTest, MissingChoicesAreSentEmptyAndAFailedUpdateShowsTheError) {
  api::ProfileData bare = sampleProfile();
  bare.country.reset();
  bare.gender.reset();
  bare.ageGroup.reset();
  auto* screen = openAccount(bare);
  type(screen->firstName()->controller(), QStringLiteral("Anna"));
  api->updates.push_back(std::unexpected(httpFailure(400, {{"message", "Invalid"}, {"error", "Bad Request"}})));
  screen->saveAccount();
  settle();
  const auto* update = api->last("profileUpdate");
  ASSERT_NE(update, nullptr);
  // The default "?" tells a missing key from an empty value: the keys must be present with "", not
  // left out.
  for (const char* key : {"genderUuid", "countryUuid", "ageGroupUuid"})
    EXPECT_EQ(update->body.value(key, "?"), "") << key;
  ASSERT_NE(popUp(), nullptr);
  EXPECT_NE(popUp()->message(), "Changes saved");
}

TEST_F(AccountTest, DeletionStartsOverOnlyWhenTheBackendAccepted) {
  storage->setAccess(QStringLiteral("access"));
  auto* screen = openAccount();
  // First the refused case: the pop-up is confirmed while offline, and the tokens and the session
  // must survive it.
  online = false;
  screen->deleteAccount();
  settle();
  EXPECT_EQ(popUp()->message(), "Delete account?");
  tap(popUp()->continueButton());
  EXPECT_TRUE(storage->getAccessToken()) << "refused offline: still signed in";
  EXPECT_NE(routeNames().back(), "StartScreen");
  // Goes back until the account screen is on top again, however many routes the refusal has put
  // over it. The same screen object is then used for the second attempt, so it must still be on
  // the stack.
  while (routeNames().back() != "AccountSettingsScreen") {
    appRouter.goBack();
    settle();
  }
  online = true;
  // Success alone makes the account count as deleted; the answer has no data.
  api->deletes.push_back(api::DefaultResponse{.data = std::nullopt, .success = true});
  screen->deleteAccount();
  settle();
  tap(popUp()->continueButton());
  EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
  EXPECT_FALSE(storage->getAccessToken());
  EXPECT_EQ(auth->profile().email.value_or(""), "");
  EXPECT_NE(std::find(log.begin(), log.end(), "deleteDevices"), log.end());
}

TEST_F(MenuTest, FAQsHighlightOnlyANamedSection) {
  // A name that stands for no section of the list and an empty name both open the plain list.
  for (const char* name : {"home", ""}) {
    auto* faqs = openNamed<FAQsScreen>(QStringLiteral("FAQsScreen"), QString::fromLatin1(name));
    scheduler.advance(1s);
    EXPECT_FALSE(faqs->highlighted().has_value()) << name;
    appRouter.goBack();
    settle();
  }
  // Short enough that the entry lies below the fold.
  window.resize(390, 200);
  navigator->resize(390, 200);
  auto* faqs = openNamed<FAQsScreen>(QStringLiteral("FAQsScreen"), QStringLiteral("calibration"));
  scheduler.advance(1s);
  settle();
  EXPECT_EQ(faqs->highlighted(), HelperParentName::calibration);
  for (HelperParentName section :
       {HelperParentName::connectionHeadphones, HelperParentName::connectionHeadband, HelperParentName::resistance,
        HelperParentName::calibration, HelperParentName::metrics})
    EXPECT_EQ(faqs->button(section)->isHighlighted(), section == HelperParentName::calibration);
  // The list has scrolled by itself to bring the entry into view; the test did not move the bar.
  EXPECT_GT(faqs->scrollArea()->verticalScrollBar()->value(), 0);
  faqs->button(HelperParentName::metrics)->tap();
  settle();
  EXPECT_EQ(routeNames().back(), "FAQAnswerScreen");
  EXPECT_NE(qobject_cast<FAQAnswerScreen*>(top()), nullptr) << "the answer itself, not a placeholder";
}

TEST_F(MenuTest, FAQRowsArePaddedAroundTheirTitles) {
  window.resize(390, 766);
  navigator->resize(390, 766);
  auto* faqs = openNamed<FAQsScreen>(QStringLiteral("FAQsScreen"));
  settle();
  for (HelperParentName section : {HelperParentName::connectionHeadphones, HelperParentName::metrics}) {
    FAQButton* row = faqs->button(section);
    auto* title = row->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    // The contents rectangle leaves out the label's own margins, so padding counts the same
    // whether it is set on the label or by the row's layout.
    const QRect text(title->mapTo(row, title->contentsRect().topLeft()), title->contentsRect().size());
    EXPECT_GE(text.left(), 28) << title->text().toStdString();
    EXPECT_GE(text.top(), 16) << title->text().toStdString();
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. In a row 60 high, a
    // text from 16 with height 28 has its bottom at 43, and 60 - 1 - 43 leaves 16 below.
    EXPECT_GE(row->height() - 1 - text.bottom(), 16) << title->text().toStdString();
  }
  // The answer's title keeps its indent from the screen's edge.
  faqs->button(HelperParentName::metrics)->tap();
  settle();
  auto* answer = qobject_cast<FAQAnswerScreen*>(top());
  ASSERT_NE(answer, nullptr);
  auto* title = answer->findChild<QLabel*>(QStringLiteral("faqTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_GE(title->mapTo(answer, title->contentsRect().topLeft()).x(), 24);
  EXPECT_GE(title->mapTo(answer, title->contentsRect().topLeft()).y(), 28);
}

TEST_F(MenuTest, Gallery) {
  window.resize(390, 766);
  navigator->resize(390, 766);
  GalleryTheme theme;
  // Settles before each capture, so that a screen just opened is laid out and shown in its final
  // state.
  const auto shoot = [&](const QString& name) {
    settle();
    return captureGalleryPage(QStringLiteral("menu"), name, window);
  };
  holdProfile();
  device->setAppVersion(QStringLiteral("2.0.1"));
  device->setSdkVersion(QStringLiteral("1.2.3-abc123 (Release - date)"));
  openMenu();
  shoot(QStringLiteral("menu_no_device"));
  appRouter.goBack();
  settle();
  device->connected = true;
  device->battery = 76;
  device->model = DeviceModel{.deviceType = BciDeviceType::OrvaneBand};
  openMenu();
  shoot(QStringLiteral("menu_headband"));
  // These lists are empty but successful: the page shows the profile's own values, and the pickers
  // are not opened here.
  api->countries.push_back(api::SortResponse<api::IDItem>{.total = 0, .list = {}, .success = true});
  api->genders.push_back(api::SortResponse<api::UUIDItem>{.total = 0, .list = {}, .success = true});
  api->ageGroups.push_back(api::SortResponse<api::UUIDItem>{.total = 0, .list = {}, .success = true});
  auto* account = openNamed<AccountSettingsScreen>(QStringLiteral("AccountSettingsScreen"));
  shoot(QStringLiteral("account"));
  // The avatar: a circle of radius 100 units.
  auto* avatar = account->findChild<AvatarWidget*>();
  ASSERT_NE(avatar, nullptr);
  // Width and height are both twice the radius, computed with the width unit and rounded once at
  // the end, so the avatar is a true circle.
  EXPECT_EQ(avatar->size(), QSize(qRound(2 * units::w(100)), qRound(2 * units::w(100))));
  // Only brings up the confirmation for the picture; nothing is confirmed, so no deletion is sent.
  account->deleteAccount();
  shoot(QStringLiteral("account_delete_confirmation"));
  // Closes the confirmation and the account screen, which leaves the menu on top.
  appRouter.goBack(2);
  openNamed(QStringLiteral("FAQsScreen"));
  shoot(QStringLiteral("help_list"));
  openNamed(QStringLiteral("FAQsScreen"), QStringLiteral("calibration"));
  // The highlight appears after a delay, so the clock has to move on before the picture is taken.
  scheduler.advance(1s);
  shoot(QStringLiteral("help_list_calibration"));
}

}  // namespace
}  // namespace lumaro::test
