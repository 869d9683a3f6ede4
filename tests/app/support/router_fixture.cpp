/*
 * Builds a navigator in a small window, registers its key with the application's router and opens
 * a start screen. Tests then navigate through the router and call settle() to carry transitions,
 * completions and deletions to their end.
 */
#include "app/support/router_fixture.h"

#include <QCoreApplication>

namespace lumaro::test {

RouterFixture::RouterFixture() {
  window.resize(390, 750);
  navigator = new Navigator(key, &window);
  navigator->resize(390, 750);
  window.show();
  appRouter.setNavigatorKey(key);
  appRouter.goTo(new stub::StartScreen);
}

RouterFixture::~RouterFixture() {
  appRouter.setNavigatorKey(nullptr);
  // Deleted by hand while the clock and key members still exist; the flush below then runs
  // deletions left pending.
  delete navigator;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void RouterFixture::settle() {
  scheduler.advance(std::chrono::seconds(2));
  // Completions come before the deletion pass, so a widget that a completion releases with
  // deleteLater() goes in the same settle().
  deliverCompletions();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void RouterFixture::deliverCompletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

std::vector<std::string> RouterFixture::routeNames() const {
  std::vector<std::string> names;
  for (const Route& route : navigator->stack().routes()) {
    switch (route.spec.kind) {
      case RouteKind::page: names.push_back(route.spec.name ? route.spec.name->toStdString() : "-"); break;
      case RouteKind::popUp: names.push_back("popUp"); break;
      case RouteKind::sheet: names.push_back("sheet"); break;
      case RouteKind::waiting: names.push_back("waiting"); break;
    }
  }
  return names;
}

}  // namespace lumaro::test
