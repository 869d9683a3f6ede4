#pragma once

// Offscreen fixture of the router tests: a 390 x 750 window with a navigator whose key
// the application's router uses, a manual clock for the transitions, and a few screens.

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <vector>

#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/support/manual_scheduler.h"

namespace lumaro::test {

// Stand-ins for the product's screens, under the same class names (the route names
// come from them). They live in a namespace of their own so that a test that means
// the product's screen never finds one of these.
namespace stub {

class StartScreen : public QWidget {
  Q_OBJECT
};
class MainScreen : public QWidget {
  Q_OBJECT
};
class CalibrationScreen : public QWidget {
  Q_OBJECT
};

// Two screens whose classes share one name in different namespaces.
namespace first {
class MainScreen : public QWidget {
  Q_OBJECT
};
}  // namespace first
namespace second {
class MainScreen : public QWidget {
  Q_OBJECT
};
}  // namespace second

}  // namespace stub

// Content of a pop-up or sheet: a fixed-height box.
class BoxContent : public QWidget {
  Q_OBJECT
 public:
  explicit BoxContent(int height = 200) : height_(height) {}
  QSize sizeHint() const override { return {390, height_}; }

 private:
  int height_;
};

class RouterFixture : public testing::Test {
 protected:
  RouterFixture();
  ~RouterFixture() override;

  // Lets every transition end, runs the queued route completions and deletes what left
  // the screen.
  void settle();
  // Runs the route completions queued so far.
  static void deliverCompletions();
  // The names of the routes from the bottom up ("-" for an unnamed route, the kind for
  // overlays).
  std::vector<std::string> routeNames() const;

  ManualScheduler scheduler;
  QWidget window;
  std::shared_ptr<NavigatorKey> key = std::make_shared<NavigatorKey>();
  Navigator* navigator = nullptr;
};

}  // namespace lumaro::test
