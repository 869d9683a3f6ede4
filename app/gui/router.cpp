/*
 * Turns the application's navigation calls into operations on the navigator that navigatorKey_
 * currently designates. The navigator is looked up on each call and not stored, so while the key
 * has none, calls change nothing and discard a screen they were given. Back requests from code
 * without widgets reach the same goBack through a handler installed during static initialisation.
 */
#include "app/gui/router.h"

#include "app/utils/back_navigation.h"

namespace {

// Holders go back through the navigation that sees no widgets; the application's router
// is what answers it.
const bool kBackNavigationInstalled = [] {
  app::setBackNavigation([] { appRouter.goBack(); });
  return true;
}();

// A screen handed to the router when there is no navigator is not shown; it goes.
void discard(QWidget* screen) {
  if (screen) screen->deleteLater();
}

}  // namespace

std::shared_ptr<NavigatorKey> AppRouter::navigatorKey() {
  if (!navigatorKey_) navigatorKey_ = std::make_shared<NavigatorKey>();
  return navigatorKey_;
}

Navigator* AppRouter::navigator() { return navigatorKey_ ? navigatorKey_->currentNavigator() : nullptr; }

QString AppRouter::shortClassName(const char* qualifiedName) {
  const QString name = QString::fromLatin1(qualifiedName);
  const auto colons = name.lastIndexOf(QLatin1String("::"));
  // Skips both colons of the last separator: for "app::MainScreen" the position is 3, and mid(5)
  // gives "MainScreen".
  return colons < 0 ? name : name.mid(colons + 2);
}

RouteFuture<std::any> AppRouter::pushPage(const QString& name, QWidget* screen) {
  Navigator* nav = navigator();
  if (!nav) {
    discard(screen);
    return {};
  }
  return nav->push(RouteSpec::page(name), screen);
}

RouteFuture<std::any> AppRouter::pushPageAndRemoveUntil(const QString& name, QWidget* screen,
                                                        const RouteStack::Predicate& predicate) {
  Navigator* nav = navigator();
  if (!nav) {
    discard(screen);
    return {};
  }
  return nav->pushAndRemoveUntil(RouteSpec::page(name), screen, predicate);
}

void AppRouter::goBack(int count) {
  for (int i = 0; i < count; ++i) {
    // Checked on each pass: goBack(3) with two routes pops one and leaves the first.
    if (Navigator* nav = navigator(); nav && nav->canPop()) nav->pop();
  }
}

bool AppRouter::canGoBack() {
  Navigator* nav = navigator();
  return nav && nav->canPop();
}

void AppRouter::goToRoot() {
  // The predicate accepts nothing, so popping stops only when the first route is left.
  if (Navigator* nav = navigator()) nav->popUntil([](const Route&) { return false; });
}

void AppRouter::replaceRoute(QWidget* screen) {
  Navigator* nav = navigator();
  if (!nav) {
    discard(screen);
    return;
  }
  nav->pushReplacement(RouteSpec::fadePage(), screen);
}

bool AppRouter::isCurrent(const QString& screenTypeName) {
  Navigator* nav = navigator();
  const Route* top = nav ? nav->stack().top() : nullptr;
  // An unnamed route, such as one made by replaceRoute, matches no screen name.
  return top && top->spec.name && *top->spec.name == screenTypeName;
}
