/*
 * Checks which routes a RouteStack keeps, which it ends and in what order, with no screens
 * involved. A test pushes routes from the bottom up, runs an operation, then compares names() with
 * what is left and `ended` with what was closed. Since `ended` is filled by the callbacks as they
 * run, it proves the order of closing and the result handed over as well. The first route is
 * special: pop() and popUntil() leave it in place, while pushAndRemoveUntil() can remove it.
 */
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "app/gui/route_stack.h"

namespace {

// Keeps a route stack and writes down every route that ended, with its result.
class RouteStackTest : public testing::Test {
 protected:
  std::uint64_t push(RouteSpec spec) { return stack.push(std::move(spec), ender(spec)); }
  std::uint64_t page(const QString& name) { return push(RouteSpec::page(name)); }

  // The label is worked out at once and copied into the callback, which therefore needs nothing
  // from the spec later. A result must hold a std::string, or any_cast throws. A pop-up closed
  // with "ok" is written as "popUp=ok", one closed without a result as "popUp".
  std::function<void(std::any)> ender(const RouteSpec& spec) {
    const std::string label = spec.name ? spec.name->toStdString() : std::string(kindName(spec.kind));
    return [this, label](std::any result) {
      ended.push_back(label + (result.has_value() ? "=" + std::any_cast<std::string>(result) : ""));
    };
  }

  static const char* kindName(RouteKind kind) {
    switch (kind) {
      case RouteKind::page: return "unnamed";
      case RouteKind::popUp: return "popUp";
      case RouteKind::sheet: return "sheet";
      case RouteKind::waiting: return "waiting";
    }
    return "?";
  }

  // Lists the routes from the bottom to the top. A route without a name appears as its kind, and a
  // page without one as "unnamed".
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Route& route : stack.routes())
      out.push_back(route.spec.name ? route.spec.name->toStdString() : kindName(route.spec.kind));
    return out;
  }

  RouteStack stack;
  std::vector<std::string> ended;
};

TEST_F(RouteStackTest, PopClosesAPopUpFirstAndNeverTheFirstRoute) {
  page("StartScreen");
  page("MainScreen");
  push(RouteSpec::popUp());

  EXPECT_TRUE(stack.pop(std::any(std::string("ok"))));
  EXPECT_EQ(names(), (std::vector<std::string>{"StartScreen", "MainScreen"}));
  EXPECT_TRUE(stack.pop());
  EXPECT_FALSE(stack.canPop());
  // With one route left, pop() refuses and calls no callback, so StartScreen is missing from
  // `ended`.
  EXPECT_FALSE(stack.pop());
  EXPECT_EQ(ended, (std::vector<std::string>{"popUp=ok", "MainScreen"}));
}

TEST_F(RouteStackTest, PushAndRemoveUntilWithNoAcceptedRouteLeavesOnlyTheNewRoute) {
  page("StartScreen");
  page("LoginScreen");
  push(RouteSpec::popUp());
  push(RouteSpec::waiting());

  stack.pushAndRemoveUntil(RouteSpec::page("MainScreen"), ender(RouteSpec::page("MainScreen")),
                           [](const Route&) { return false; });

  EXPECT_EQ(names(), (std::vector<std::string>{"MainScreen"}));
  // Removed from the top down, each without a result.
  EXPECT_EQ(ended, (std::vector<std::string>{"waiting", "popUp", "LoginScreen", "StartScreen"}));
}

TEST_F(RouteStackTest, PushAndRemoveUntilStopsAtTheAcceptedRoute) {
  page("StartScreen");
  page("MainScreen");
  page("SettingsScreen");

  // The accepted route stays, along with everything below it. No callback is passed for the new
  // route, which is allowed. An unnamed route would not match, as an empty optional never equals a
  // string.
  stack.pushAndRemoveUntil(RouteSpec::page("Next"), {},
                           [](const Route& r) { return r.spec.name == QString("MainScreen"); });

  EXPECT_EQ(names(), (std::vector<std::string>{"StartScreen", "MainScreen", "Next"}));
}

TEST_F(RouteStackTest, PushReplacementEndsTheTopRouteOnly) {
  page("StartScreen");
  page("First");
  // fadePage() carries no name, so it is listed as "unnamed".
  stack.pushReplacement(RouteSpec::fadePage());

  EXPECT_EQ(names(), (std::vector<std::string>{"StartScreen", "unnamed"}));
  EXPECT_FALSE(stack.top()->spec.name.has_value());
  EXPECT_EQ(stack.top()->spec.transition, RouteTransition::fade);
  EXPECT_EQ(ended, (std::vector<std::string>{"First"}));
}

TEST_F(RouteStackTest, PopUntilStopsAtTheFirstRouteWhateverThePredicate) {
  page("StartScreen");
  page("A");
  push(RouteSpec::sheet());

  // The predicate accepts nothing, so the sheet and "A" both go and only the guard for the first
  // route stops the loop.
  stack.popUntil([](const Route&) { return false; });
  EXPECT_EQ(names(), (std::vector<std::string>{"StartScreen"}));
  stack.popUntil([](const Route&) { return false; });  // a single route: nothing changes
  EXPECT_EQ(names(), (std::vector<std::string>{"StartScreen"}));
}

TEST_F(RouteStackTest, RouteKindsCarryTheirBackdropAndDismissal) {
  struct Expectation {
    RouteSpec spec;
    bool opaque;
    bool barrierDismissible;
    bool dragDismissible;
    int barrierAlpha;
    int forwardMs;
  };
  // Alpha runs to 255, so 204 is 80 %, 230 about 90 % and 0x8A, which is 138, about 54 %. Only the
  // sheet can be dragged away, and a pop-up does not close on a tap outside it.
  const Expectation table[] = {
      {RouteSpec::page("P"), true, false, false, 0, 300},    {RouteSpec::fadePage(), true, false, false, 0, 300},
      {RouteSpec::popUp(), false, false, false, 204, 250},   {RouteSpec::sheet(), false, true, true, 230, 400},
      {RouteSpec::waiting(), false, true, false, 0x8A, 150},
  };
  for (const auto& e : table) {
    SCOPED_TRACE(kindName(e.spec.kind));
    EXPECT_EQ(e.spec.opaque(), e.opaque);
    EXPECT_EQ(e.spec.barrierDismissible, e.barrierDismissible);
    EXPECT_EQ(e.spec.dragDismissible, e.dragDismissible);
    EXPECT_EQ(e.spec.barrier.alpha(), e.barrierAlpha);
    EXPECT_EQ(e.spec.forward.count(), e.forwardMs);
  }
  EXPECT_EQ(RouteSpec::fadePage().reverse.count(), 300);
}

TEST_F(RouteStackTest, RouteEndingInsideAnotherEndStillEndsOnce) {
  page("StartScreen");
  // A route whose end pushes another route (a continuation that opens the next screen).
  stack.push(RouteSpec::page("Dialog"), [this](std::any) { page("AfterDialog"); });
  // The callback pushes AfterDialog while pop() is still at work. Dialog therefore has to leave
  // the stack before its callback runs; removing the top afterwards would take AfterDialog
  // instead.
  stack.pop();
  EXPECT_EQ(names(), (std::vector<std::string>{"StartScreen", "AfterDialog"}));
}

}  // namespace
