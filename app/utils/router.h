#pragma once

// The application's router. Every screen change goes through `appRouter`, which needs no
// view context: it acts on the navigator that its navigator key designates. A route is
// named by the class name of the screen it shows (its meta-object's class name, so every
// screen declares Q_OBJECT); the route made by replaceRoute has no name.
//
// Screens are handed over as widgets: the navigator owns them from then on. When the key
// designates no navigator, every operation does nothing (a screen handed over is
// deleted), goTo/goToAndRemoveUntil return an invalid future, canGoBack and isCurrent
// answer false. UI thread only.

#include <QWidget>

#include <memory>
#include <variant>

#include "app/utils/route_future.h"
#include "app/utils/router_navigator.h"

class AppRouter {
 public:
  // The key of the navigator the router acts on; a fresh key is made at the first read
  // when none was assigned.
  std::shared_ptr<NavigatorKey> navigatorKey();
  void setNavigatorKey(std::shared_ptr<NavigatorKey> key) { navigatorKey_ = std::move(key); }

  // Pushes a page for `screen`; the future yields the value the route is popped with.
  template <typename Result = std::monostate>
  RouteFuture<Result> goTo(QWidget* screen) {
    return routeResultAs<Result>(pushPage(screen));
  }

  // Pops the top route `count` times; a repetition that cannot pop does nothing.
  void goBack(int count = 1);
  bool canGoBack();
  // Pops until the first route of the stack is on top.
  void goToRoot();
  // Makes `screen` the only route.
  void startWith(QWidget* screen);
  // Replaces the top route by an unnamed route that fades `screen` in (300 ms both ways).
  void replaceRoute(QWidget* screen);
  // Pushes a page for `screen` and removes the routes beneath it, from the top down,
  // until `predicate` accepts one.
  template <typename Result = std::monostate>
  RouteFuture<Result> goToAndRemoveUntil(QWidget* screen, const RouteStack::Predicate& predicate) {
    return routeResultAs<Result>(pushPageAndRemoveUntil(screen, predicate));
  }

  // True when the top route is named after `Screen`; changes nothing.
  template <typename Screen>
  bool isCurrent() {
    return isCurrent(QString::fromLatin1(Screen::staticMetaObject.className()));
  }
  bool isCurrent(const QString& screenTypeName);

  // The name a route for `screen` carries.
  static QString routeName(const QWidget* screen);

 private:
  Navigator* navigator();
  RouteFuture<std::any> pushPage(QWidget* screen);
  RouteFuture<std::any> pushPageAndRemoveUntil(QWidget* screen,
                                               const RouteStack::Predicate& predicate);

  std::shared_ptr<NavigatorKey> navigatorKey_;
};

// The application's only router.
inline AppRouter appRouter;
