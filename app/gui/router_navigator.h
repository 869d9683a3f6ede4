#pragma once

// The navigator widget: shows the application's route stack. Every route is a host
// widget that fills the navigator; pages are opaque and hide what lies beneath them once
// they are in, while pop-ups, sheets and the waiting indicator draw a backdrop over the
// routes beneath and keep them on screen (without input).
//
// The stack changes at once; only the picture follows with an animation driven by the
// scheduler. A route's content widget is owned by the navigator from the push on and is
// deleted (later, never inside its own event handler) when its route has animated out.
// UI thread only.

#include <QPointer>
#include <QWidget>

#include <any>
#include <memory>
#include <unordered_map>

#include "app/core/subscription.h"
#include "app/gui/route_future.h"
#include "app/gui/route_stack.h"

class Navigator;
class RouteHost;
class Scheduler;

// Designates the navigator that router operations act on. A key designates nothing
// until a navigator is built with it, and again after that navigator is gone.
class NavigatorKey {
 public:
  Navigator* currentNavigator() const { return navigator_; }
  // The navigator as the view context of code that has none of its own.
  QWidget* currentContext() const;

 private:
  friend class Navigator;
  QPointer<Navigator> navigator_;
};

class Navigator : public QWidget, private RouteStackObserver {
  Q_OBJECT

 public:
  // `scheduler` drives the transitions (the application's scheduler when null).
  explicit Navigator(std::shared_ptr<NavigatorKey> key, QWidget* parent = nullptr, Scheduler* scheduler = nullptr);
  ~Navigator() override;

  // The navigator that holds `widget`, or nullptr.
  static Navigator* of(const QWidget* widget);

  const RouteStack& stack() const { return stack_; }
  bool canPop() const { return stack_.canPop(); }

  // Each takes ownership of `content`.
  RouteFuture<std::any> push(RouteSpec spec, QWidget* content);
  RouteFuture<std::any> pushAndRemoveUntil(RouteSpec spec, QWidget* content, const RouteStack::Predicate& predicate);
  RouteFuture<std::any> pushReplacement(RouteSpec spec, QWidget* content);
  // Pops the top route with `result`; false when only the first route is left.
  bool pop(std::any result = {});
  void popUntil(const RouteStack::Predicate& predicate);

  // The content of a route on the stack (or still animating out), or nullptr.
  QWidget* contentOf(std::uint64_t routeId) const;
  // The route whose content is `widget` or holds it, or 0.
  std::uint64_t routeIdOf(const QWidget* widget) const;
  // True while some route still animates in or out.
  bool isAnimating() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  RouteHost* hostOf(std::uint64_t routeId) const;
  void didPush(const Route& route) override;
  void didRemove(const Route& route, RouteRemoval how) override;
  // Runs a change of the stack that pushes one route showing `content`.
  RouteFuture<std::any> pushWith(QWidget* content, const std::function<void(std::function<void(std::any)>)>& change);
  void tick();
  void startTicking();
  void restack();
  void dismissFromBackdrop(std::uint64_t routeId);

  std::shared_ptr<NavigatorKey> key_;
  Scheduler* scheduler_;
  RouteStack stack_;
  QPointer<QWidget> pendingContent_;
  std::unordered_map<std::uint64_t, RouteHost*> hosts_;
  Subscription ticker_;
};
