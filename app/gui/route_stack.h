#pragma once

// The application's one stack of routes, without any widget: pages, pop-ups, sheets
// and the waiting indicator are all routes on it. The navigator widget shows what this
// stack holds; the router changes it.
//
// Every route ends exactly once: when it is popped (with the pop's result) or removed
// or replaced (with no result). Its `onEnd` callback then runs and observers hear of it.
// The first route of a stack is never popped by pop(); it goes only through
// pushAndRemoveUntil or pushReplacement. UI thread only.

#include <QColor>
#include <QString>

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class RouteKind {
  page,     // full-screen, opaque page
  popUp,    // message pop-up: a modal sheet that closes only through its buttons
  sheet,    // bottom sheet: closes on a tap outside it and on a downward drag
  waiting,  // blocking dialog over the whole window
};

enum class RouteTransition {
  page,     // the standard page transition
  fade,     // opacity follows the route's animation
  slideUp,  // rises from the bottom edge
  dialog,   // the dialog's short fade
};

struct RouteSpec {
  RouteKind kind = RouteKind::page;
  RouteTransition transition = RouteTransition::page;
  std::chrono::milliseconds forward{300};
  std::chrono::milliseconds reverse{300};
  std::optional<QString> name;       // the route's name; none for unnamed routes
  QColor barrier = Qt::transparent;  // backdrop colour of non-opaque routes
  bool barrierDismissible = false;   // a tap on the backdrop closes the route
  bool dragDismissible = false;      // a downward drag closes the route

  bool opaque() const { return kind == RouteKind::page; }

  static RouteSpec page(QString name);
  static RouteSpec fadePage();
  static RouteSpec popUp();
  static RouteSpec sheet();
  static RouteSpec waiting();
};

struct Route {
  std::uint64_t id = 0;
  RouteSpec spec;
  std::function<void(std::any result)> onEnd;  // runs once when the route ends
};

// How a route left the stack.
enum class RouteRemoval {
  popped,    // taken off the top; it animates out
  replaced,  // replaced on top; it stays beneath its successor until that one is in
  removed,   // taken from beneath another route; it goes at once
};

// What a navigator widget needs to hear to keep its view of the stack. Both run
// before the route's onEnd.
class RouteStackObserver {
 public:
  virtual ~RouteStackObserver() = default;
  virtual void didPush(const Route& route) = 0;
  virtual void didRemove(const Route& route, RouteRemoval how) = 0;
};

class RouteStack {
 public:
  using Predicate = std::function<bool(const Route&)>;

  const std::vector<Route>& routes() const { return routes_; }
  std::size_t size() const { return routes_.size(); }
  bool empty() const { return routes_.empty(); }
  const Route* top() const { return routes_.empty() ? nullptr : &routes_.back(); }

  void setObserver(RouteStackObserver* observer) { observer_ = observer; }

  // Pushes a route; returns its id.
  std::uint64_t push(RouteSpec spec, std::function<void(std::any)> onEnd = {});
  // True when there is a route above the first one.
  bool canPop() const { return routes_.size() > 1; }
  // Pops the top route with `result`; false (and nothing changes) when it cannot pop.
  bool pop(std::any result = {});
  // Pops until `predicate` accepts the top route or only the first route is left.
  void popUntil(const Predicate& predicate);
  // Pushes a route, then removes the routes beneath it from the top down until
  // `predicate` accepts one (which stays); a predicate that accepts none clears the
  // stack beneath the new route.
  std::uint64_t pushAndRemoveUntil(RouteSpec spec, std::function<void(std::any)> onEnd, const Predicate& predicate);
  // Replaces the top route (which ends with no result) by a new one; on an empty stack
  // it is a plain push.
  std::uint64_t pushReplacement(RouteSpec spec, std::function<void(std::any)> onEnd = {});

 private:
  void end(Route route, std::any result, RouteRemoval how);

  std::vector<Route> routes_;
  std::uint64_t nextId_ = 1;
  RouteStackObserver* observer_ = nullptr;
};
