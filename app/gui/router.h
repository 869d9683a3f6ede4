#pragma once

// The application's router. Every screen change goes through `appRouter`, which needs no
// view context: it acts on the navigator that its navigator key designates. A route is
// named by the class name of the screen it shows, without namespace ("MainScreen"):
// every screen declares Q_OBJECT, and a screen type without a meta-object of its own
// is refused at compile time. The route made by replaceRoute has no name.
//
// Screens are handed over as widgets: the navigator owns them from then on. When the key
// designates no navigator, every operation does nothing (a screen handed over is
// deleted), goTo/goToAndRemoveUntil return an invalid future, canGoBack and isCurrent
// answer false. The futures' continuations run after the stack change that ended their
// route (see RouteFuture). UI thread only.
//
// How a screen opens another: with the typed calls below on the screen's class,
// `appRouter.goTo(new X(...))`, so that the route name and the constructor's arguments
// are checked by the compiler. A screen whose header would make the includes go round
// (a sibling that opens this screen back, or a screen of another area) is opened through
// its area's flow header (`<area>_flow.h`, for example `connect_device_flow.h`): typed
// functions declared there and defined beside the area's registration, each one such
// call. The named forms (goToNamed, and openScreen in screen_factory.h) serve only screens
// whose route is chosen by data at run time, and are used in three places: the main
// screen's tab pages (the tab picks the route), the registration steps (the step list
// picks it) and the tab helper's buttons (the helper holder, which sits below the widgets
// and cannot name a screen class, hands over a route name). The UI kit's common pop-ups,
// which sit below the screens, still open the start screen and the settings by name. All
// other code knows the screen it opens and uses the typed form.

#include <QMetaObject>
#include <QWidget>

#include <concepts>
#include <memory>
#include <variant>

#include "app/gui/route_future.h"
#include "app/gui/router_navigator.h"

// A widget type that declares Q_OBJECT itself, so its meta-object carries its own name.
template <typename Screen>
concept RoutableScreen = std::derived_from<Screen, QWidget> &&
    std::same_as<decltype(&Screen::qt_metacall), int (Screen::*)(QMetaObject::Call, int, void**)>;

class AppRouter {
 public:
  // The key of the navigator the router acts on; a fresh key is made at the first read
  // when none was assigned.
  std::shared_ptr<NavigatorKey> navigatorKey();
  void setNavigatorKey(std::shared_ptr<NavigatorKey> key) { navigatorKey_ = std::move(key); }

  // Pushes a page for `screen`; the future yields the value the route is popped with.
  template <typename Result = std::monostate, RoutableScreen Screen>
  RouteFuture<Result> goTo(Screen* screen) {
    return routeResultAs<Result>(pushPage(routeName<Screen>(), screen));
  }

  // Pops the top route `count` times; a repetition that cannot pop does nothing.
  void goBack(int count = 1);
  bool canGoBack();
  // Pops until the first route of the stack is on top.
  void goToRoot();
  // Makes `screen` the only route.
  template <RoutableScreen Screen>
  void startWith(Screen* screen) {
    pushPageAndRemoveUntil(routeName<Screen>(), screen, [](const Route&) { return false; });
  }
  // Replaces the top route by an unnamed route that fades `screen` in (300 ms both ways).
  void replaceRoute(QWidget* screen);
  // Pushes a page for `screen` and removes the routes beneath it, from the top down,
  // until `predicate` accepts one.
  template <typename Result = std::monostate, RoutableScreen Screen>
  RouteFuture<Result> goToAndRemoveUntil(Screen* screen, const RouteStack::Predicate& predicate) {
    return routeResultAs<Result>(pushPageAndRemoveUntil(routeName<Screen>(), screen, predicate));
  }

  // Pushes a page for `screen` under the route name `routeName`, for screens that are
  // built from a name (see ScreenFactory).
  RouteFuture<std::any> goToNamed(const QString& routeName, QWidget* screen) { return pushPage(routeName, screen); }
  // Makes `screen`, pushed under the route name `routeName`, the only route.
  void startWithNamed(const QString& routeName, QWidget* screen) {
    pushPageAndRemoveUntil(routeName, screen, [](const Route&) { return false; });
  }

  // True when the top route is named after `Screen`; changes nothing.
  template <RoutableScreen Screen>
  bool isCurrent() {
    return isCurrent(routeName<Screen>());
  }
  bool isCurrent(const QString& screenTypeName);

  // The name of the routes that show a `Screen`: its class name without namespace.
  template <RoutableScreen Screen>
  static QString routeName() {
    return shortClassName(Screen::staticMetaObject.className());
  }
  static QString shortClassName(const char* qualifiedName);

 private:
  Navigator* navigator();
  RouteFuture<std::any> pushPage(const QString& name, QWidget* screen);
  RouteFuture<std::any> pushPageAndRemoveUntil(const QString& name, QWidget* screen,
                                               const RouteStack::Predicate& predicate);

  std::shared_ptr<NavigatorKey> navigatorKey_;
};

// The application's only router.
inline AppRouter appRouter;
