#pragma once

// The real root view over fake holders, in a window at the design size, for tests that
// follow the application's own routes: settle() runs the event loop and the manual
// clock until transitions and deletions are done, routes() names the route stack and
// top() is the screen on top.

#include <QWidget>

#include <chrono>
#include <string>
#include <vector>

#include "app/gui/my_app.h"
#include "app/gui/router_navigator.h"
#include "app/support/event_drain.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/manual_scheduler.h"

namespace lumaro::test {

class RealAppWindow {
 public:
  explicit RealAppWindow(ManualScheduler& scheduler, int height = 750) : scheduler_(scheduler) {
    window.resize(390, height);
    root = new MyApp(holders.makers(), &window);
    root->resize(390, height);
    window.show();
  }

  void settle() { lumaro::test::settle(scheduler_); }
  std::vector<std::string> routes() const {
    std::vector<std::string> names;
    for (const Route& route : root->navigator()->stack().routes())
      names.push_back(route.spec.name ? route.spec.name->toStdString() : "-");
    return names;
  }
  QWidget* top() const { return root->navigator()->contentOf(root->navigator()->stack().top()->id); }

  FakeHolders holders;
  QWidget window;
  MyApp* root = nullptr;

 private:
  ManualScheduler& scheduler_;
};

}  // namespace lumaro::test
