/*
 * Drives an AppRouter over a live navigator in a test window and compares the names on the route
 * stack after each operation. An operation changes the stack and completes the futures of closed
 * routes before it returns; their continuations wait in a queue until deliverCompletions(), and
 * widgets live on until settle() has run out their animations. The tests therefore read names and
 * futures straight after the call, and widgets after settling. RouterSettling repeats one scenario
 * for several operations, and the last test runs a router that has no navigator.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "app/support/router_fixture.h"

namespace lumaro::test {
namespace {

using Names = std::vector<std::string>;
// The route already on the stack when a test begins, so expected names start with it unless the
// operation clears the whole stack.
const std::string kStartRoute = "StartScreen";
const std::string kMain = "MainScreen";
const std::string kCalibration = "CalibrationScreen";

// Adds nothing to the fixture but a suite name, apart from RouterSettling, which has the same
// base.
class RouterTest : public RouterFixture {};

TEST_F(RouterTest, GoToNamesTheRouteAfterTheScreenAndYieldsThePopResult) {
  auto future = appRouter.goTo<int>(new stub::MainScreen);
  EXPECT_EQ(routeNames(), (Names{kStartRoute, kMain}));
  EXPECT_TRUE(appRouter.isCurrent<stub::MainScreen>());
  EXPECT_FALSE(future.isCompleted());
  std::optional<int> delivered;
  future.then([&](std::optional<int> value) { delivered = value; });

  // The result travels as std::any and must hold an int here, since the future was asked for as
  // goTo<int>.
  navigator->pop(std::any(42));
  ASSERT_TRUE(future.isCompleted());
  EXPECT_EQ(future.result(), 42);
  EXPECT_FALSE(delivered.has_value()) << "continuations are queued";
  deliverCompletions();
  EXPECT_EQ(delivered, 42);

  auto second = appRouter.goTo<int>(new stub::MainScreen);
  appRouter.goBack();
  EXPECT_TRUE(second.isCompleted());
  EXPECT_FALSE(second.result().has_value());  // goBack closes without a value
}

TEST_F(RouterTest, GoBackClosesAPopUpAndWithTwoTheScreenBeneath) {
  appRouter.goTo(new stub::MainScreen);
  // The navigator deletes the content itself, so a QPointer is needed: it turns null on deletion
  // where a plain pointer would dangle.
  QPointer<QWidget> popUp = new BoxContent;
  navigator->push(RouteSpec::popUp(), popUp);
  EXPECT_FALSE(appRouter.isCurrent<stub::MainScreen>());

  appRouter.goBack();
  EXPECT_EQ(routeNames(), (Names{kStartRoute, kMain}));
  settle();
  EXPECT_TRUE(popUp.isNull());  // gone once it has animated out

  navigator->push(RouteSpec::popUp(), new BoxContent);
  // The count takes in overlays and screens alike: of three routes the pop-up and MainScreen go,
  // and 3 - 2 leaves the first.
  appRouter.goBack(2);
  EXPECT_EQ(routeNames(), (Names{kStartRoute}));
}

TEST_F(RouterTest, GoBackBeyondTheStackKeepsTheFirstRoute) {
  appRouter.goTo(new stub::MainScreen);
  navigator->push(RouteSpec::sheet(), new BoxContent);
  // With three routes and ten steps asked for, two are popped and the rest of the count is
  // dropped.
  appRouter.goBack(10);
  EXPECT_EQ(routeNames(), (Names{kStartRoute}));
  EXPECT_FALSE(appRouter.canGoBack());
}

TEST_F(RouterTest, GoToRootPopsEverythingAboveTheFirstRoute) {
  appRouter.goToRoot();  // a single route: nothing changes
  EXPECT_EQ(routeNames(), (Names{kStartRoute}));

  appRouter.goTo(new stub::MainScreen);
  appRouter.goTo(new stub::CalibrationScreen);
  navigator->push(RouteSpec::waiting(), new BoxContent);
  EXPECT_TRUE(appRouter.canGoBack());
  appRouter.goToRoot();
  EXPECT_EQ(routeNames(), (Names{kStartRoute}));
}

TEST_F(RouterTest, StartWithRemovesOpenPopUpsAndEveryScreen) {
  appRouter.goTo(new stub::CalibrationScreen);
  // Keeps the future of the lower pop-up, to show that a route covered by another is completed too
  // and not just the top one.
  auto popUp = navigator->push(RouteSpec::popUp(), new BoxContent);
  navigator->push(RouteSpec::popUp(), new BoxContent);

  appRouter.startWith(new stub::MainScreen);

  // Unlike goToRoot(), the first route goes as well, so the new screen stands alone and there is
  // nothing to go back to.
  EXPECT_EQ(routeNames(), (Names{kMain}));
  EXPECT_TRUE(popUp.isCompleted());
  EXPECT_FALSE(appRouter.canGoBack());
  settle();
  EXPECT_EQ(window.findChildren<BoxContent*>().size(), 0);
}

TEST_F(RouterTest, GoToAndRemoveUntilClearsBeneathUntilThePredicateAccepts) {
  appRouter.goTo(new stub::MainScreen);
  appRouter.goTo(new stub::CalibrationScreen);
  // Routes beneath the new screen are tested from the top down: the old CalibrationScreen is
  // refused and removed, MainScreen is accepted and stays with what lies under it.
  appRouter.goToAndRemoveUntil(new stub::CalibrationScreen,
                               [](const Route& r) { return r.spec.name == QString::fromStdString(kMain); });
  EXPECT_EQ(routeNames(), (Names{kStartRoute, kMain, kCalibration}));

  // A predicate that accepts nothing clears even the first route, which goBack() would have kept.
  auto future = appRouter.goToAndRemoveUntil<int>(new stub::MainScreen, [](const Route&) { return false; });
  EXPECT_EQ(routeNames(), (Names{kMain}));
  EXPECT_TRUE(future.valid());
}

TEST_F(RouterTest, ReplaceRouteFadesInAnUnnamedRouteAndKeepsTheRoutesBeneath) {
  appRouter.goTo(new stub::MainScreen);
  // Finishes MainScreen's own entrance first, so that the time advanced below counts for the
  // replacement alone.
  settle();
  QPointer<QWidget> replaced = navigator->contentOf(navigator->stack().top()->id);
  auto* calibration = new stub::CalibrationScreen;
  appRouter.replaceRoute(calibration);

  // routeNames() gives "-" for a route without a name.
  EXPECT_EQ(routeNames(), (Names{kStartRoute, "-"}));
  EXPECT_FALSE(appRouter.isCurrent<stub::CalibrationScreen>());  // unnamed: never matches

  scheduler.advance(std::chrono::milliseconds(150));  // half-way: fading, old one still beneath
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(calibration->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_GT(effect->opacity(), 0.0);
  EXPECT_LT(effect->opacity(), 1.0);
  ASSERT_FALSE(replaced.isNull());
  EXPECT_TRUE(replaced->isVisibleTo(&window));

  settle();
  EXPECT_TRUE(replaced.isNull());
  // The opacity effect lasts only as long as the fade; afterwards the screen is drawn without one.
  EXPECT_EQ(calibration->graphicsEffect(), nullptr);
}

TEST_F(RouterTest, IsCurrentOnlyWhileTheScreensOwnRouteIsOnTop) {
  EXPECT_FALSE(appRouter.isCurrent<stub::CalibrationScreen>());
  appRouter.goTo(new stub::CalibrationScreen);
  EXPECT_TRUE(appRouter.isCurrent<stub::CalibrationScreen>());
  navigator->push(RouteSpec::popUp(), new BoxContent);
  EXPECT_FALSE(appRouter.isCurrent<stub::CalibrationScreen>());
  appRouter.goBack();
  EXPECT_TRUE(appRouter.isCurrent<stub::CalibrationScreen>());
  EXPECT_EQ(routeNames().size(), 2u);  // asking closed nothing
}

TEST_F(RouterTest, PagesHideWhatIsBeneathOnceInWhileOverlaysKeepItShown) {
  // Read before goTo(), because top() names another route afterwards.
  QWidget* start = navigator->contentOf(navigator->stack().top()->id);
  auto* main = new stub::MainScreen;
  appRouter.goTo(main);
  // isVisibleTo() tells whether the widget would show if the window did, so the check does not
  // depend on the window being on screen.
  EXPECT_TRUE(start->isVisibleTo(&window));  // still shown while the page comes in
  settle();
  EXPECT_FALSE(start->isVisibleTo(&window));

  auto* box = new BoxContent(200);
  navigator->push(RouteSpec::popUp(), box);
  settle();
  EXPECT_TRUE(main->isVisibleTo(&window));
  EXPECT_EQ(box->geometry(), QRect(0, 750 - 200, 390, 200));  // rests on the bottom edge
}

TEST_F(RouterTest, BackdropTapClosesASheetButNotAPopUp) {
  auto sheet = navigator->push(RouteSpec::sheet(), new BoxContent);
  settle();
  // childAt() picks the uppermost widget at that point, which here is the backdrop and not the
  // content resting at the bottom.
  QTest::mouseClick(navigator->window()->childAt(10, 10), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(sheet.isCompleted());
  EXPECT_EQ(routeNames(), (Names{kStartRoute}));

  navigator->push(RouteSpec::popUp(), new BoxContent);
  settle();
  QTest::mouseClick(navigator->window()->childAt(10, 10), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(routeNames(), (Names{kStartRoute, "popUp"}));
}

TEST_F(RouterTest, DownwardDragClosesASheetButNotAPopUp) {
  // Pulls the content 140 pixels down, from y = 10 to y = 150, which is nearly half of the 300
  // pixel boxes below.
  auto drag = [](QWidget* content) {
    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(content, QPoint(100, 150));
    QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(100, 150));
  };
  auto* sheetContent = new BoxContent(300);
  auto sheet = navigator->push(RouteSpec::sheet(), sheetContent);
  settle();
  drag(sheetContent);
  EXPECT_TRUE(sheet.isCompleted());

  auto* popUpContent = new BoxContent(300);
  navigator->push(RouteSpec::popUp(), popUpContent);
  settle();
  drag(popUpContent);
  EXPECT_EQ(routeNames(), (Names{kStartRoute, "popUp"}));
}

TEST_F(RouterTest, OverlayDarkensAndShieldsThePageBeneath) {
  auto* page = new stub::MainScreen;
  // Gives the page a known white ground, without which the shade measured below could not be
  // predicted.
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, Qt::white);
  page->setPalette(palette);
  auto* button = new QPushButton(page);
  button->setGeometry(10, 10, 100, 40);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  appRouter.goTo(page);
  settle();

  navigator->push(RouteSpec::popUp(), new BoxContent);
  settle();
  // The point lies clear of the button, which ends at x = 110 and y = 50. White keeps a fifth of
  // its light: 255 * 0.2 = 51, with 2 left for rounding.
  const QColor shaded = window.grab().toImage().pixelColor(200, 100);
  EXPECT_NEAR(shaded.red(), 51, 2);  // white under black at 80 %
  // (50, 30) is inside the button's area, but the click goes to the widget uppermost there, as a
  // user's would.
  QTest::mouseClick(navigator->window()->childAt(50, 30), Qt::LeftButton, {}, QPoint(50, 30));
  EXPECT_EQ(clicks, 0);

  appRouter.goBack();
  settle();
  // This click must count, which proves that the connection works and that the zero above came
  // from the overlay.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

// An operation of the router that ends the open pop-up while it changes the stack.
struct SettlingCase {
  // Also becomes the end of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Makes its screen when called, inside the running test, and not when the cases are listed.
  std::function<void()> operation;
  Names expected;  // after the pop-up's continuation has pushed its screen
};

// GoogleTest finds this by argument-dependent lookup and prints the name; otherwise it would dump
// the struct's bytes.
void PrintTo(const SettlingCase& c, std::ostream* out) { *out << c.name; }

// RouterFixture already brings testing::Test, so the bare parameter interface is mixed in;
// TestWithParam would add a second Test base.
class RouterSettling : public RouterFixture, public testing::WithParamInterface<SettlingCase> {};

TEST_P(RouterSettling, PopUpContinuationRunsAfterTheStackChangeThatClosedIt) {
  appRouter.goTo(new stub::MainScreen);
  auto popUp = navigator->push(RouteSpec::popUp(), new BoxContent);
  // Stays empty until the continuation runs, since the stack then holds at least one name.
  Names duringContinuation;
  popUp.then([&](std::optional<std::any>) {
    duringContinuation = routeNames();
    appRouter.goTo(new stub::CalibrationScreen);
  });

  GetParam().operation();
  EXPECT_TRUE(popUp.isCompleted());
  EXPECT_TRUE(duringContinuation.empty()) << "not inside the stack change";

  deliverCompletions();
  EXPECT_EQ(routeNames(), GetParam().expected);
  // Animations still running must not take away the screen that the continuation pushed, so the
  // names are compared again at rest.
  settle();
  EXPECT_EQ(routeNames(), GetParam().expected);
}

// ReplaceRoute acts on the top route, here the pop-up: MainScreen stays, "-" takes the pop-up's
// place and CalibrationScreen lands above it. The other two remove the pop-up along with the
// screens they clear.
INSTANTIATE_TEST_SUITE_P(
    Operations, RouterSettling,
    testing::Values(SettlingCase{"StartWith", [] { appRouter.startWith(new stub::MainScreen); },
                                 Names{kMain, kCalibration}},
                    SettlingCase{"GoToRoot", [] { appRouter.goToRoot(); }, Names{kStartRoute, kCalibration}},
                    SettlingCase{"ReplaceRoute", [] { appRouter.replaceRoute(new stub::MainScreen); },
                                 Names{kStartRoute, kMain, "-", kCalibration}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without Q_OBJECT it inherits MainScreen's meta-object and would pass for a route named
// "MainScreen", so the concept has to refuse it.
class WithoutOwnMetaObject : public stub::MainScreen {};

TEST_F(RouterTest, RoutesAreNamedByTheClassNameWithoutNamespace) {
  static_assert(RoutableScreen<stub::first::MainScreen>);
  static_assert(!RoutableScreen<WithoutOwnMetaObject>, "no Q_OBJECT: refused at compile time");

  EXPECT_EQ(AppRouter::routeName<stub::first::MainScreen>(), "MainScreen");
  appRouter.goTo(new stub::second::MainScreen);
  EXPECT_EQ(routeNames(), (Names{kStartRoute, kMain}));
  EXPECT_TRUE(appRouter.isCurrent<stub::first::MainScreen>()) << "the name is the class name alone";
  EXPECT_TRUE(appRouter.isCurrent<stub::MainScreen>());
}

TEST(RouterWithoutNavigator, EveryOperationDoesNothing) {
  AppRouter router;
  auto* made = new stub::MainScreen;
  QPointer<QWidget> screen = made;
  auto future = router.goTo<int>(made);
  // An invalid future says that no route was opened, which differs from a valid one completed
  // without a value.
  EXPECT_FALSE(future.valid());
  router.goBack(3);
  router.goToRoot();
  router.startWith(new stub::MainScreen);
  router.replaceRoute(new stub::MainScreen);
  EXPECT_FALSE(router.goToAndRemoveUntil(new stub::MainScreen, [](const Route&) { return false; }).valid());
  EXPECT_FALSE(router.canGoBack());
  EXPECT_FALSE(router.isCurrent<stub::MainScreen>());
  // The refused screens are deleted through deleteLater(), and no event loop runs here, so the
  // deferred deletions are carried out by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(screen.isNull());  // a screen that could not be shown is not leaked

  // A key whose navigator is gone designates nothing again.
  auto key = std::make_shared<NavigatorKey>();
  router.setNavigatorKey(key);
  // The navigator enters itself in the key when built and withdraws when destroyed, while the
  // router still holds the key.
  delete new Navigator(key);
  EXPECT_EQ(key->currentNavigator(), nullptr);
  EXPECT_FALSE(router.canGoBack());
}

}  // namespace
}  // namespace lumaro::test
