/*
 * Builds the presets for the kinds of route and keeps the ordered list of routes, with the last
 * one on top. A change edits routes_ first and then reports it: a push tells the observer, and a
 * route that goes passes through end, which tells the observer before running onEnd. An onEnd
 * callback therefore sees a stack its own route has already left.
 */
#include "app/gui/route_stack.h"

#include <utility>

using std::chrono::milliseconds;

RouteSpec RouteSpec::page(QString name) {
  RouteSpec spec;
  spec.name = std::move(name);
  return spec;
}

// Leaves name unset, so a check by name does not match this route; both durations stay at the
// default 300 ms.
RouteSpec RouteSpec::fadePage() {
  RouteSpec spec;
  spec.transition = RouteTransition::fade;
  return spec;
}

RouteSpec RouteSpec::popUp() {
  RouteSpec spec;
  spec.kind = RouteKind::popUp;
  spec.transition = RouteTransition::slideUp;
  spec.forward = milliseconds(250);
  spec.reverse = milliseconds(200);
  spec.barrier = QColor::fromRgbF(0, 0, 0, 0.8f);
  return spec;
}

RouteSpec RouteSpec::sheet() {
  RouteSpec spec;
  spec.kind = RouteKind::sheet;
  spec.transition = RouteTransition::slideUp;
  spec.forward = milliseconds(400);
  spec.reverse = milliseconds(400);
  spec.barrier = QColor::fromRgbF(0, 0, 0, 0.9f);
  spec.barrierDismissible = true;
  spec.dragDismissible = true;
  return spec;
}

RouteSpec RouteSpec::waiting() {
  RouteSpec spec;
  spec.kind = RouteKind::waiting;
  spec.transition = RouteTransition::dialog;
  spec.forward = milliseconds(150);
  spec.reverse = milliseconds(150);
  spec.barrier = QColor(0, 0, 0, 0x8A);
  spec.barrierDismissible = true;  // the dialog's default; its content covers the barrier
  return spec;
}

std::uint64_t RouteStack::push(RouteSpec spec, std::function<void(std::any)> onEnd) {
  routes_.push_back(Route{nextId_++, std::move(spec), std::move(onEnd)});
  if (observer_) observer_->didPush(routes_.back());
  return routes_.back().id;
}

bool RouteStack::pop(std::any result) {
  if (!canPop()) return false;
  Route route = std::move(routes_.back());
  routes_.pop_back();
  end(std::move(route), std::move(result), RouteRemoval::popped);
  return true;
}

// canPop is tested first, so the predicate is not asked about a sole remaining route, and an empty
// stack is left alone.
void RouteStack::popUntil(const Predicate& predicate) {
  while (canPop() && !predicate(routes_.back())) pop();
}

std::uint64_t RouteStack::pushAndRemoveUntil(RouteSpec spec, std::function<void(std::any)> onEnd,
                                             const Predicate& predicate) {
  const auto id = push(std::move(spec), std::move(onEnd));
  while (routes_.size() > 1) {
    // Found afresh on each pass because erase invalidates iterators. With A, B, C and a new D, a
    // predicate accepting A ends C, then B, and leaves A, D.
    auto below = routes_.end() - 2;
    if (predicate(*below)) break;
    Route route = std::move(*below);
    routes_.erase(below);
    end(std::move(route), {}, RouteRemoval::removed);
  }
  return id;
}

std::uint64_t RouteStack::pushReplacement(RouteSpec spec, std::function<void(std::any)> onEnd) {
  if (routes_.empty()) return push(std::move(spec), std::move(onEnd));
  Route old = std::move(routes_.back());
  routes_.pop_back();
  // The new route is on the stack before the old one ends, so an observer can animate
  // the new route in over the old one.
  routes_.push_back(Route{nextId_++, std::move(spec), std::move(onEnd)});
  // Read before the observer and onEnd run, since either may change the stack.
  const auto id = routes_.back().id;
  if (observer_) observer_->didPush(routes_.back());
  end(std::move(old), {}, RouteRemoval::replaced);
  return id;
}

// Takes the route by value, so it stays alive through both calls after leaving routes_.
void RouteStack::end(Route route, std::any result, RouteRemoval how) {
  if (observer_) observer_->didRemove(route, how);
  if (route.onEnd) route.onEnd(std::move(result));
}
