/*
 * Checks how a widget is bound to a state holder, from a single binding up to a whole screen. A
 * binding draws the current state at once, then passes each new state to its listener and its
 * builder, and ends with the widget. The later tests find holders by type through the widget's
 * parents, and exchange a subtree's holders while screens are bound to them. The last one follows
 * a sample screen through clicks and a sign-out.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/gui/bind.h"
#include "app/gui/widget_scope.h"
#include "app/support/router_fixture.h"
#include "app/support/sample_screen.h"

namespace lumaro::test {
namespace {

// Makes `emitState` public, so tests can send states directly.
class Counter : public StateHolder<int> {
 public:
  explicit Counter(int start = 0) : StateHolder(start) {}
  using StateHolder::emitState;
};

TEST(Bind, RendersAtOnceThenFollowsTheFilters) {
  auto holder = std::make_shared<Counter>(1);
  QWidget widget;
  std::vector<std::string> log;
  bind(&widget, holder,
       {
           .build = [&](const int& s) { log.push_back("build " + std::to_string(s)); },
           .buildWhen = [](const int&, const int& s) { return s % 2 == 0; },
           .listen = [&](const int& s) { log.push_back("listen " + std::to_string(s)); },
           .listenWhen = [](const int& a, const int& b) { return b > a; },
       });

  holder->emitState(2);
  holder->emitState(3);
  holder->emitState(0);

  // The first build ignores the filter: 1 is odd but drawn. Then 2 rises and is even, so the
  // listener runs before the build; 3 only rises; 0 falls but is even, so it is only built.
  EXPECT_EQ(log, (std::vector<std::string>{"build 1", "listen 2", "build 2", "listen 3", "build 0"}));
}

TEST(Bind, DestroyingTheWidgetEndsTheBindingAndReleasesTheHolder) {
  auto holder = std::make_shared<Counter>();
  std::weak_ptr<Counter> watch = holder;
  int builds = 0;
  auto widget = std::make_unique<QWidget>();
  // Moved in, so the binding has the only strong reference. A copy kept here would stop `watch`
  // from ever expiring.
  bind(widget.get(), std::move(holder), {.build = [&](const int&) { ++builds; }});
  ASSERT_FALSE(watch.expired()) << "the binding keeps its holder";

  widget.reset();

  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(builds, 1);
}

TEST(Bind, ListenerThatDestroysTheWidgetStopsTheBinding) {
  auto holder = std::make_shared<Counter>();
  auto* widget = new QWidget;
  int builds = 0;
  bind(widget, holder,
       {
           .build = [&](const int&) { ++builds; },
           .listen = [&](const int&) { delete widget; },
       });

  // The listener runs before the build, so the widget is already gone when its turn to be drawn
  // comes. The count stays at the one build made when binding.
  holder->emitState(1);
  holder->emitState(2);  // nobody is bound any more

  EXPECT_EQ(builds, 1);
}

// The root view's tree in small: a holder above the device subtree, and the device
// subtree whose holders are exchanged together (the device holder at logout).
class DeviceTree : public testing::Test {
 protected:
  DeviceTree() {
    provide<SampleSessionCubit>(&root, [] { return std::make_shared<SampleSessionCubit>("ann"); });
    // Reads the member when it is called, so a renewed subtree gets whichever holder is current by
    // then.
    provide<Counter>(device, [this] { return currentDevice; });
    provide<SampleCounterCubit>(
        device, [] { return std::make_shared<SampleCounterCubit>(); }, Laziness::eager);
    root.show();
  }

  // Gives the tree a new device holder: the subtree is built anew around it.
  void changeDevice(int start) {
    // The new holder must be in place before `renew`, which asks the provider again.
    currentDevice = std::make_shared<Counter>(start);
    providerScope(device).renew();
  }

  QWidget root;
  QWidget* device = new QWidget(&root);
  std::shared_ptr<Counter> currentDevice = std::make_shared<Counter>(10);
};

TEST_F(DeviceTree, ScreenMadeAwayFromTheTreeBindsOnceShownInIt) {
  // Has no parent yet, so there is no `Counter` to find and the text stays empty.
  auto* screen = new QLabel;
  bind<Counter>(screen, {.build = [screen](const int& s) { screen->setNum(s); }});
  EXPECT_EQ(screen->text(), "");

  screen->setParent(device);
  // Changing the parent hides a widget, so it must be shown again; only then does the binding look
  // for its holder.
  screen->show();

  EXPECT_EQ(screen->text(), "10");
  currentDevice->emitState(11);
  EXPECT_EQ(screen->text(), "11");
}

TEST_F(DeviceTree, ExchangedDeviceHolderIsFollowedAndTheOldOneIsClosedNotFreed) {
  auto* screen = new QLabel(device);
  bind<Counter>(screen, {.build = [screen](const int& s) { screen->setNum(s); }});
  auto session = readProvided<SampleSessionCubit>(screen);
  // These copies keep the old holders alive, so that they can still be asked whether they are
  // closed.
  auto oldDevice = currentDevice;
  auto oldCounter = readProvided<SampleCounterCubit>(screen);

  // A listener of the old holder exchanges the subtree while the old one delivers.
  auto exchange = oldDevice->onState([&](const int&) { changeDevice(20); });
  oldDevice->emitState(12);

  // The screen must end on the new holder's 20; the 12 still being delivered by the old one must
  // not overwrite it.
  EXPECT_EQ(screen->text(), "20");
  EXPECT_TRUE(oldDevice->isClosed());
  EXPECT_TRUE(oldCounter->isClosed()) << "the eager holder of the subtree is built anew";
  EXPECT_NE(readProvided<SampleCounterCubit>(screen), oldCounter);
  EXPECT_EQ(readProvided<SampleSessionCubit>(screen), session) << "above the subtree: kept";
  currentDevice->emitState(21);
  EXPECT_EQ(screen->text(), "21");
}

class SampleScreenTest : public RouterFixture {};

TEST_F(SampleScreenTest, SampleScreenCountsAndLeavesWhenSignedOut) {
  auto session = std::make_shared<SampleSessionCubit>("ann");
  provide<SampleSessionCubit>(&window, [session] { return session; });
  appRouter.goTo(new SampleScreen);
  settle();
  auto* screen = window.findChild<SampleScreen*>();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->findChild<QLabel*>("user")->text(), "ann");

  for (int i = 0; i < 5; ++i) QTest::mouseClick(screen->findChild<QPushButton*>("more"), Qt::LeftButton);
  EXPECT_EQ(screen->findChild<QLabel*>("count")->text(), "3") << "built only up to 3";

  session->signOut();
  // The route changes at once, while the screen's widget is gone only after settling.
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen"}));
  settle();
  EXPECT_EQ(window.findChild<SampleScreen*>(), nullptr);
}

}  // namespace
}  // namespace lumaro::test
