/*
 * Opens the app's pop-ups and bottom sheets through the fixture's router, works them with
 * simulated mouse events, and checks their colours and texts and the route names left on the
 * stack. A typical test calls a show function, lets settle() run, takes the content of the
 * uppermost route from top(), taps or drags it, settles again and compares routeNames(). The
 * settle() between an action and the look at the stack matters, since routes open and close over
 * time. A pointer from top() belongs to the route that was uppermost at the call, so it is fetched
 * again once the stack has changed.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/policy_url.h"
#include "app/component_library/update_pop_ups.h"
#include "app/gui/widget_scope.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/router_fixture.h"
#include "app/support/scoped_language.h"
#include "app/utils/url_utils.h"

namespace lumaro::test {
namespace {

using Names = std::vector<std::string>;
// This QColor constructor takes the colour from the low 24 bits and makes it opaque, so the
// leading FF has no effect here.
const QColor kAccentBlue(0xFF9DC4FF);

class PopUpTest : public RouterFixture {
 protected:
  // As a fixture member it is built before the test body and outlives it, so texts compared as
  // English literals, such as "WARNING", hold.
  ScopedLanguage language{QStringLiteral("en")};

  // Gives null when the uppermost content is of another type, which is how a test notices the
  // wrong route. The default QWidget suits tests that go on with findChild(). The stack must not
  // be empty, because its top is dereferenced.
  template <typename Content = QWidget>
  Content* top() const {
    return qobject_cast<Content*>(navigator->contentOf(navigator->stack().top()->id));
  }
  // The point is in the widget's own coordinates and the event goes straight to that widget, with
  // no test of what might lie over it.
  static void tap(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5)); }
  // Unlike tap(), this asks the window which child lies at (10, 10), so whatever covers that
  // corner gets the click. The same numbers are then used in that child's coordinates, which
  // matches the window point if the child starts at the window's origin.
  void tapBackdrop() { QTest::mouseClick(navigator->window()->childAt(10, 10), Qt::LeftButton, {}, QPoint(10, 10)); }
  // Pulls 240 pixels straight down, from y 10 to y 250, in the content's own coordinates. It does
  // not settle, so the caller has to before reading the stack.
  static void drag(QWidget* content) {
    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(content, QPoint(100, 250));
    QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(100, 250));
  }
  // isVisibleTo(root) leaves out labels hidden below the root but does not ask whether the root
  // itself is on screen. The search goes through all levels of children.
  static QStringList texts(QWidget* root) {
    QStringList shown;
    for (auto* label : root->findChildren<QLabel*>())
      if (label->isVisibleTo(root)) shown << label->text();
    return shown;
  }
};

TEST(PopUpKindTest, ColoursOfEveryKindAndOfNoKind) {
  struct Case {
    std::optional<PopUpType> type;
    QRgb chipFill, chipText, card;
    const char* name;
  };
  // The values are compared with their alpha: B2 is 178 of 255, about 0.7, while the chip colours
  // are opaque. Warning and error carry the same three colours on purpose, so a change to one has
  // to be made to both rows.
  const Case cases[] = {
      {PopUpType::success, 0xFF475546, 0xFFAAFFA8, 0xB23C453F, "PopUpType.success"},
      {PopUpType::recommendation, 0xFF555346, 0xFFFFECA8, 0xB245433C, "PopUpType.recommendation"},
      {PopUpType::warning, 0xFF554745, 0xFFFFA8A9, 0xB2453C3C, "PopUpType.warning"},
      {PopUpType::error, 0xFF554745, 0xFFFFA8A9, 0xB2453C3C, "PopUpType.error"},
  };
  // Each row holds a type, so it can be dereferenced for the chip functions. The card function
  // takes the optional itself, which is why the case without a type is tested apart, after the
  // loop.
  for (const auto& c : cases) {
    EXPECT_EQ(notificationChipFill(*c.type).rgba(), c.chipFill) << c.name;
    EXPECT_EQ(notificationChipText(*c.type).rgba(), c.chipText) << c.name;
    EXPECT_EQ(buildNotificationCardColor(c.type).rgba(), c.card) << c.name;
    EXPECT_EQ(toString(*c.type), QString::fromLatin1(c.name));
  }
  // rgb() drops the alpha, so the colour is compared exactly and the opacity on its own. The
  // tolerance lets 178 of 255 through, which is 0.698 and not quite 0.7.
  const QColor neutral = buildNotificationCardColor(std::nullopt);
  EXPECT_EQ(neutral.rgb(), QColor(0xFF38383D).rgb());
  EXPECT_NEAR(neutral.alphaF(), 0.7, 0.01);
}

// The letters after the first are lowered even when the first character has no upper case: "9 AM!"
// becomes "9 am!". An empty text comes back empty.
TEST(PopUpKindTest, CapitalizeKeepsOnlyTheFirstLetterUpper) {
  EXPECT_EQ(StringExtension::capitalize("mONDAY, 10:30"), "Monday, 10:30");
  EXPECT_EQ(StringExtension::capitalize("9 AM!"), "9 am!");
  EXPECT_EQ(StringExtension::capitalize(""), "");
}

TEST_F(PopUpTest, PlainPopUpIsNeutralWithOneWhiteOkThatClosesIt) {
  for (const char* code : {"en", "es", "ru"}) {
    // Lives for one pass, inside the fixture's English, and must exist before the pop-up is built.
    // The label is expected to be "Ok" in the three languages alike.
    ScopedLanguage inLanguage{QString::fromLatin1(code)};
    showBciPopUp(nullptr, QStringLiteral("Saved"));
    settle();
    auto* card = top<BciPopUpCard>();
    // Stops the test before a null card is dereferenced in the checks below.
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->statusChip(), nullptr);
    EXPECT_EQ(card->dismissButton(), nullptr);
    EXPECT_EQ(card->cardColor(), buildNotificationCardColor(std::nullopt));
    EXPECT_EQ(card->continueButton()->text(), "Ok") << code;
    EXPECT_EQ(card->continueButton()->textColor(), QColor(Qt::white));
    EXPECT_FALSE(card->continueButton()->fill());
    tap(card->continueButton());
    settle();
    // Also the starting state of the next pass: a pop-up left open would show up here as a second
    // name.
    EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
  }
}

// The order of choice is: a colour given by the caller, then blue if there is a dismiss text, then
// white. Red together with "Skip" therefore stays red.
TEST_F(PopUpTest, ContinueLabelIsAccentBlueOnlyBesideADismissButton) {
  EXPECT_EQ(continueLabelColor({}), QColor(Qt::white));
  EXPECT_EQ(continueLabelColor({.dismissButtonText = "Skip"}), kAccentBlue);
  EXPECT_EQ(continueLabelColor({.continueButtonColor = QColor(Qt::red), .dismissButtonText = "Skip"}), QColor(Qt::red));
  // The same rule seen on a built card. No action is given for the dismiss button, so tapping it
  // just closes the pop-up.
  showBciPopUp(nullptr, "Leave?", {.dismissButtonText = QStringLiteral("Stay")});
  settle();
  auto* card = top<BciPopUpCard>();
  EXPECT_EQ(card->continueButton()->textColor(), kAccentBlue);
  EXPECT_EQ(card->dismissButton()->textColor(), QColor(Qt::white));
  tap(card->dismissButton());
  settle();
  EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
}

TEST_F(PopUpTest, GivenActionLeavesThePopUpOpenAndBackdropAndDragDoNothing) {
  int continued = 0;
  // A given action takes the place of the default closing. This one only counts, so the pop-up has
  // to stay; an action that wants it gone must close it itself.
  showBciPopUp(nullptr, "Calibrating", {.type = PopUpType::warning, .onContinueButtonPressed = [&] { ++continued; }});
  settle();
  auto* card = top<BciPopUpCard>();
  EXPECT_EQ(card->statusChip()->shownText(), "WARNING");
  tap(card->continueButton());
  settle();
  EXPECT_EQ(continued, 1);
  // The stack is read once after both gestures, so a closing by either of them would fail the
  // check.
  tapBackdrop();
  drag(card);
  settle();
  EXPECT_EQ(routeNames(), (Names{"StartScreen", "popUp"}));
}

TEST_F(PopUpTest, WarningAndErrorDifferOnlyInTheChipWord) {
  showBciPopUp(nullptr, "A", {.type = PopUpType::warning});
  // Opened without settling in between: B lies above A, and top() returns the error card.
  showBciPopUp(nullptr, "B", {.type = PopUpType::error});
  settle();
  auto* error = top<BciPopUpCard>();
  EXPECT_EQ(error->statusChip()->shownText(), "ERROR");
  EXPECT_EQ(error->cardColor(), buildNotificationCardColor(PopUpType::warning));
}

TEST_F(PopUpTest, PoliciesRemoveTheBottomInsetAndStandAtTheFoot) {
  showBciPopUp(nullptr, "Plain");
  settle();
  EXPECT_GT(top<BciPopUpCard>()->bottomInset(), 0);
  EXPECT_EQ(top<BciPopUpCard>()->policyLinks(), nullptr);
  // A second pop-up above the plain one, so the card is fetched anew; the inset falls to 0 once
  // there are policies.
  showBciPopUp(nullptr, "Terms", {.policies = {{QStringLiteral("https://docs.example/terms"), {}}}});
  settle();
  auto* card = top<BciPopUpCard>();
  EXPECT_EQ(card->bottomInset(), 0);
  ASSERT_NE(card->policyLinks(), nullptr);
  // mapTo() brings both origins into the card's coordinates, so the heights compare even if the
  // two widgets have different parents. A larger y is lower on the card.
  EXPECT_GT(card->policyLinks()->mapTo(card, QPoint()).y(), card->continueButton()->mapTo(card, QPoint()).y());
  EXPECT_TRUE(texts(card).contains(S::current().popup_restartingYouAgree()));
}

// The stack is compared just once, at the end, so it covers both sheets: one that completed its
// future but stayed on the stack would still be seen.
TEST_F(PopUpTest, SheetFutureCompletesOnATapOutsideAndOnADrag) {
  auto outside = showBciBottomSheet(new BoxContent(300), nullptr);
  settle();
  tapBackdrop();
  settle();
  EXPECT_TRUE(outside.isCompleted());

  auto* content = new BoxContent(300);
  auto dragged = showBciBottomSheet(content, nullptr);
  settle();
  drag(top());
  settle();
  EXPECT_TRUE(dragged.isCompleted());
  EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
}

// The future is read on both sides of goBack(): still pending after the tap, completed after it. A
// future completed from the start would fail the first check.
TEST_F(PopUpTest, WaitingIndicatorClosesOnGoBackOnly) {
  auto waiting = showWaiting(nullptr);
  settle();
  EXPECT_EQ(routeNames(), (Names{"StartScreen", "waiting"}));
  tapBackdrop();  // the indicator covers the window: the tap never reaches the barrier
  settle();
  EXPECT_FALSE(waiting.isCompleted());
  appRouter.goBack();
  settle();
  EXPECT_TRUE(waiting.isCompleted());
}

// --- the common pop-ups ---

TEST_F(PopUpTest, LearnMoreAndPairOpenTheirScreenAboveThePopUp) {
  // Continue opens the next screen without closing the pop-up, so going back lands on the pop-up
  // again. The dismiss button then clears it for the second half.
  showDeviceConnectionErrorPopUp(nullptr);
  settle();
  EXPECT_EQ(top<BciPopUpCard>()->continueButton()->textColor(), kAccentBlue);
  tap(top<BciPopUpCard>()->continueButton());
  settle();
  EXPECT_EQ(routeNames(), (Names{"StartScreen", "popUp", "DeviceTroubleshootingScreen"}));
  appRouter.goBack();
  settle();
  EXPECT_EQ(routeNames(), (Names{"StartScreen", "popUp"}));
  tap(top<BciPopUpCard>()->dismissButton());
  settle();

  // The test and the provider share one bloc: the lambda hands out copies of the same pointer, so
  // what the pop-up sets can be read from device->tab.
  auto device = std::make_shared<FakeDeviceScreenBloc>();
  auto* screen = new stub::MainScreen;
  provide<DeviceScreenBloc>(screen, [device] { return device; });
  appRouter.goTo(screen);
  settle();
  // Passes the screen and not null, because the bloc was provided on that widget. The tap has two
  // effects: it selects tab 1 and opens the connect screen.
  showDeviceNeedsToBeSetUpPopUp(screen);
  settle();
  tap(top<BciPopUpCard>()->continueButton());
  settle();
  EXPECT_EQ(device->tab, 1);
  EXPECT_EQ(routeNames(), (Names{"StartScreen", "MainScreen", "popUp", "DeviceConnectScreen"}));
}

// The opposite of the two pop-ups above: the route is gone before the settings arrive, so going
// back from them leads to the start screen and not to the pop-up.
TEST_F(PopUpTest, InstructionsClosesItsPopUpBeforeTheSettingsOpen) {
  showInstructionsPopUp(nullptr);
  settle();
  tap(top<BciPopUpCard>()->continueButton());
  settle();
  EXPECT_EQ(routeNames(), (Names{"StartScreen", "GeneralSettingsScreen"}));
  appRouter.goBack();
  settle();
  EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
}

TEST_F(PopUpTest, RestartLeavesOnlyTheStartScreen) {
  for (bool withTerms : {false, true}) {
    // Puts a screen under the pop-up, so the final check shows that restarting removes that screen
    // too and does not merely close the pop-up.
    appRouter.goTo(new stub::MainScreen);
    settle();
    if (withTerms) {
      showRestartAppWithTermsOfUsePopUp(nullptr, {{QStringLiteral("https://docs.example/t"), {}}});
    } else {
      showRestartAppPopUp(nullptr);
    }
    settle();
    auto* card = top<BciPopUpCard>();
    // The plain variant has no dismiss button, so its blue cannot come from the dismiss rule and
    // has to be given as the button's colour.
    EXPECT_EQ(card->continueButton()->textColor(), kAccentBlue) << withTerms;
    EXPECT_EQ(card->dismissButton() != nullptr, withTerms);
    tap(card->continueButton());
    settle();
    EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
  }
}

TEST_F(PopUpTest, AuthExceptionsShowConflictOrServerError) {
  // This local name hides the fixture's texts() helper for the rest of the test.
  const S& texts = S::current();
  // No status at all is treated like 500: the server error's title and no chip. Comparing an empty
  // optional with 409 is false, so the checks below need no special case for it.
  const std::pair<std::optional<int>, QString> cases[] = {
      {409, texts.auth_error_already_used_email_title()},
      {500, texts.api_error500()},
      {std::nullopt, texts.api_error500()},
  };
  for (const auto& [status, title] : cases) {
    showAuthExceptionsPopUps(nullptr, status);
    settle();
    auto* card = top<BciPopUpCard>();
    EXPECT_EQ(card->message(), title);
    EXPECT_EQ(card->statusChip() != nullptr, status == 409);
    if (status == 409) {
      EXPECT_EQ(card->statusChip()->type(), PopUpType::error);
    }
    tap(card->continueButton());
    settle();
  }
  showWifiErrorPopUp();
  settle();
  EXPECT_EQ(top<BciPopUpCard>()->message(), texts.global_noNetwork());
  EXPECT_EQ(top<BciPopUpCard>()->statusChip()->type(), PopUpType::warning);
}

TEST_F(PopUpTest, TrackingSheetShowsUnitAndClosesThreeWays) {
  // Rows with an empty unit are those shown as a bare number.
  const std::pair<TypeTracking, const char*> units[] = {
      {TypeTracking::pulse, "bpm"},   {TypeTracking::relaxation, ""},     {TypeTracking::concentration, ""},
      {TypeTracking::fatigue, ""},    {TypeTracking::reverseFatigue, ""}, {TypeTracking::alfaGravity, ""},
      {TypeTracking::cognitive, "%"}, {TypeTracking::stress, "%"}};
  for (const auto& [type, unit] : units)
    EXPECT_EQ(TypeTrackingExtension::unitOfMeasurement(type), QString::fromLatin1(unit))
        << toString(type).toStdString();
  EXPECT_EQ(TypeTrackingExtension::title(TypeTracking::stress, S::current()), S::current().global_tension());

  // Backdrop, drag and close button are tried on a fresh sheet each, with the stack checked after
  // every closing, so a failure points to one way.
  showTrackingInfoBottomSheet(nullptr, TypeTracking::pulse, "72");
  settle();
  EXPECT_EQ(top<TrackingInfoSheet>()->shownValue(), "72");
  EXPECT_EQ(top<TrackingInfoSheet>()->shownUnit(), "bpm");
  tapBackdrop();
  settle();
  EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
  showTrackingInfoBottomSheet(nullptr, TypeTracking::focus, "40");
  settle();
  drag(top());
  settle();
  EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
  showTrackingInfoBottomSheet(nullptr, TypeTracking::focus, "40");
  settle();
  QTest::mouseClick(top<TrackingInfoSheet>()->closeButton(), Qt::LeftButton, {}, QPoint(10, 10));
  settle();
  EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
}

// --- the update pop-ups ---

class UpdateLinkLauncher final : public app::UrlLauncher {
 public:
  // Records the address before answering, so a failed opening is counted as well, and no browser
  // is started.
  bool openUrl(const QUrl& url) override {
    opened << url.toString();
    return succeeds;
  }
  QStringList opened;
  bool succeeds = true;
};

TEST_F(PopUpTest, UpdatePopUpShowsOnlyThePairsThatDiffer) {
  struct Case {
    const char* appLatest;
    const char* firmwareLatest;
    bool appShown, firmwareShown;
  };
  // A block depends on its own pair alone. In the third row both pairs are equal, and the pop-up
  // still opens, with neither block but with its close button.
  const Case cases[] = {{"2.0.0", "1.5", false, true},
                        {"2.1.0", "1.4", true, false},
                        {"2.0.0", "1.4", false, false},
                        {"1.9.0", "1.6", true, true}};  // any difference, also an older one
  for (const auto& c : cases) {
    showUpdateAvailablePopUp(nullptr, "2.0.0", "1.4", c.appLatest, c.firmwareLatest);
    settle();
    QWidget* popUp = top();
    // Searches by object name and would find a hidden widget too, so a false answer means the
    // block was not built at all.
    auto has = [popUp](const char* name) { return popUp->findChild<QWidget*>(name) != nullptr; };
    EXPECT_EQ(has("appBlock"), c.appShown) << c.appLatest;
    EXPECT_EQ(has("downloadButton"), c.appShown) << c.appLatest;
    EXPECT_EQ(has("firmwareBlock"), c.firmwareShown) << c.firmwareLatest;
    EXPECT_EQ(has("instructionsButton"), c.firmwareShown) << c.firmwareLatest;
    EXPECT_TRUE(has("updateClose"));
    if (c.firmwareShown && !c.appShown) {
      auto* button = popUp->findChild<QWidget*>("instructionsButton");
      EXPECT_GT(button->width(), popUp->width() / 2);
    }
    // Neither gesture may close this pop-up; the popUp pointer is used again below and relies on
    // that.
    tapBackdrop();
    drag(popUp);
    settle();
    EXPECT_EQ(routeNames(), (Names{"StartScreen", "popUp"}));
    tap(popUp->findChild<QWidget*>("updateClose"));
    settle();
    EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
  }
}

TEST_F(PopUpTest, DownloadClosesThePopUpEvenWhenTheBrowserFails) {
  for (bool succeeds : {true, false}) {
    // Passed by address, so it has to outlive the tap; a new one for each pass keeps the recorded
    // addresses apart.
    UpdateLinkLauncher launcher;
    launcher.succeeds = succeeds;
    showUpdateAvailablePopUp(nullptr, "2.0.0", "1.4", "2.1.0", "1.4", &launcher);
    settle();
    tap(top()->findChild<QWidget*>("downloadButton"));
    settle();
    EXPECT_EQ(routeNames(), (Names{"StartScreen"}));
    // Guards the indexing below, and shows that a failed opening is not tried a second time.
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_TRUE(launcher.opened[0].startsWith("https://"));
    EXPECT_TRUE(launcher.opened[0].endsWith("/downloads"));
  }
}

// The close box is a 32 square whose radius of 20 rounds it into a circle: its middle
// edge is filled, its corners are not.
TEST_F(PopUpTest, UpdatePopUpCloseBoxIsRound) {
  showUpdateFirmwarePopUp(nullptr, "1.5");
  settle();
  QWidget* box = top()->findChild<QWidget*>("closeIcon");
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->size(), QSize(32, 32));
  // Pixel positions equal widget positions only at a device pixel ratio of 1, since grab() returns
  // device pixels.
  const QImage card = top()->grab().toImage();
  const QPoint origin = box->mapTo(top(), QPoint(0, 0));
  const QColor ground = card.pixelColor(origin + QPoint(-4, 16));
  // With the middle at (16, 16) and a radius of 16, the point (1, 16) is 15 away and inside the
  // circle, while (1, 1) is about 21 away and outside.
  const QColor edge = card.pixelColor(origin + QPoint(1, 16));
  const QColor corner = card.pixelColor(origin + QPoint(1, 1));
  EXPECT_GT(edge.lightness(), ground.lightness() + 8) << "the box is filled";
  EXPECT_LE(std::abs(corner.lightness() - ground.lightness()), 3) << "the corner is rounded off";
}

TEST_F(PopUpTest, InstructionsOpenTheFirmwarePopUpAboveAndItsCloseReturns) {
  UpdateLinkLauncher launcher;
  // The app versions are equal and the firmware goes from 1.4 to 1.5, so the firmware block with
  // its instructions button is built.
  showUpdateAvailablePopUp(nullptr, "2.0.0", "1.4", "2.0.0", "1.5", &launcher);
  settle();
  tap(top()->findChild<QWidget*>("instructionsButton"));
  settle();
  EXPECT_EQ(routeNames(), (Names{"StartScreen", "popUp", "popUp"}));
  const QStringList shown = texts(top());
  EXPECT_TRUE(shown.contains(S::current().device_firmwareUpdate_4("1.5")));
  EXPECT_TRUE(shown.contains(" Android "));
  // The launcher was given to the first pop-up only, so a recorded address shows that it was
  // handed on to the second. It is read without settling, so the link must open during the click.
  tap(top()->findChild<QWidget*>("androidLink"));
  EXPECT_EQ(launcher.opened.size(), 1);
  tap(top()->findChild<QWidget*>("updateClose"));
  settle();
  EXPECT_EQ(routeNames(), (Names{"StartScreen", "popUp"}));
  EXPECT_NE(top()->findChild<QWidget*>("firmwareBlock"), nullptr);
}

}  // namespace
}  // namespace lumaro::test
