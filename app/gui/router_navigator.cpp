/*
 * Shows the route stack as widgets and animates the difference. A push parks its content in
 * pendingContent_ and changes stack_, whose observer calls arrive in didPush and didRemove; these
 * create, retire or drop the entries of hosts_. That map can hold more than the stack does: routes
 * that animate out, and replaced ones waiting for their successor. A repeating scheduler task
 * steps the hosts until none animates, and restack() derives z-order and visibility afresh from
 * the stack and the hosts.
 */
#include "app/gui/router_navigator.h"

#include <algorithm>
#include <vector>

#include "app/gui/route_host.h"
#include "app/utils/scheduler.h"

namespace {

constexpr auto kFrame = std::chrono::milliseconds(16);

}  // namespace

QWidget* NavigatorKey::currentContext() const { return navigator_.data(); }

Navigator::Navigator(std::shared_ptr<NavigatorKey> key, QWidget* parent, Scheduler* scheduler)
    : QWidget(parent), key_(std::move(key)), scheduler_(scheduler ? scheduler : &appScheduler()) {
  if (key_) key_->navigator_ = this;
  stack_.setObserver(this);
  setAutoFillBackground(false);
}

Navigator::~Navigator() {
  ticker_.cancel();
  // Detached here because stack_ is destroyed only after this body, when a call back into the
  // navigator would no longer be valid.
  stack_.setObserver(nullptr);
}

Navigator* Navigator::of(const QWidget* widget) {
  for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(w)) return navigator;
  }
  return nullptr;
}

RouteFuture<std::any> Navigator::pushWith(QWidget* content,
                                          const std::function<void(std::function<void(std::any)>)>& change) {
  auto future = RouteFuture<std::any>::pending();
  // Must be set before the change runs, as didPush reads it from inside that call.
  pendingContent_ = content;  // taken by didPush
  change([future](std::any result) { future.complete(std::move(result)); });
  return future;
}

RouteFuture<std::any> Navigator::push(RouteSpec spec, QWidget* content) {
  return pushWith(content, [&](auto onEnd) { stack_.push(std::move(spec), std::move(onEnd)); });
}

RouteFuture<std::any> Navigator::pushAndRemoveUntil(RouteSpec spec, QWidget* content,
                                                    const RouteStack::Predicate& predicate) {
  return pushWith(content,
                  [&](auto onEnd) { stack_.pushAndRemoveUntil(std::move(spec), std::move(onEnd), predicate); });
}

RouteFuture<std::any> Navigator::pushReplacement(RouteSpec spec, QWidget* content) {
  return pushWith(content, [&](auto onEnd) { stack_.pushReplacement(std::move(spec), std::move(onEnd)); });
}

bool Navigator::pop(std::any result) { return stack_.pop(std::move(result)); }

void Navigator::popUntil(const RouteStack::Predicate& predicate) { stack_.popUntil(predicate); }

QWidget* Navigator::contentOf(std::uint64_t routeId) const {
  RouteHost* host = hostOf(routeId);
  return host ? host->content() : nullptr;
}

std::uint64_t Navigator::routeIdOf(const QWidget* widget) const {
  // Walks outwards and stops at this navigator, so the navigator itself or a widget outside it
  // gives 0. A widget in a navigator nested inside a route resolves to the outer route when the
  // outer navigator is asked.
  for (const QWidget* w = widget; w && w != this; w = w->parentWidget()) {
    for (const auto& [id, host] : hosts_) {
      if (host == w) return id;
    }
  }
  return 0;
}

bool Navigator::isAnimating() const {
  return std::any_of(hosts_.begin(), hosts_.end(), [](const auto& entry) { return entry.second->animating(); });
}

RouteHost* Navigator::hostOf(std::uint64_t routeId) const {
  auto it = hosts_.find(routeId);
  return it == hosts_.end() ? nullptr : it->second;
}

void Navigator::didPush(const Route& route) {
  auto* host =
      new RouteHost(this, route, pendingContent_.data(), [this](std::uint64_t id) { dismissFromBackdrop(id); });
  pendingContent_.clear();
  // Entered in the map before the size is tested below: a lone first host gives 1 and no
  // animation, a second gives 2 and animates. Hosts still animating out count too.
  hosts_[route.id] = host;
  // The first route of a navigator is simply there; every later one comes in.
  host->enter(scheduler_->now(), hosts_.size() > 1);
  host->show();
  restack();
  startTicking();
}

void Navigator::didRemove(const Route& route, RouteRemoval how) {
  auto it = hosts_.find(route.id);
  if (it == hosts_.end()) return;
  RouteHost* host = it->second;
  switch (how) {
    case RouteRemoval::popped:
      // The host stays in hosts_ while it leaves, so contentOf() still finds it; tick() drops it
      // at the end.
      host->leave(scheduler_->now());
      startTicking();
      break;
    case RouteRemoval::replaced: {
      host->markReplaced();
      // Relies on the successor being on top of the stack already. While that one animates in, the
      // old host stays in its list and in hosts_ so that the picture beneath has no gap; otherwise
      // it goes at once.
      RouteHost* successor = stack_.top() ? hostOf(stack_.top()->id) : nullptr;
      if (successor && successor != host && successor->animating()) {
        successor->replacedBeneath().push_back(host);
      } else {
        hosts_.erase(it);
        host->hide();
        host->deleteLater();
      }
      break;
    }
    case RouteRemoval::removed:
      hosts_.erase(it);
      host->hide();
      host->deleteLater();
      break;
  }
  restack();
}

void Navigator::dismissFromBackdrop(std::uint64_t routeId) {
  // A backdrop reports by id, and only the current top may be dismissed; a route that is already
  // leaving or has another above it is left alone.
  if (stack_.top() && stack_.top()->id == routeId) stack_.pop();
}

void Navigator::startTicking() {
  if (ticker_.active() || !isAnimating()) return;
  ticker_ = scheduler_->callEvery(kFrame, [this] { tick(); });
}

void Navigator::tick() {
  const auto now = scheduler_->now();
  bool changed = false;
  // The loop erases from hosts_, so it runs over a copy. Hosts dropped on the way are deleted
  // later, which keeps the copied pointers valid until the loop ends.
  std::vector<RouteHost*> hosts;
  for (const auto& [id, host] : hosts_) hosts.push_back(host);
  for (RouteHost* host : hosts) {
    if (!host->step(now)) continue;
    changed = true;
    if (host->phase() == RouteHost::Phase::leaving) {
      hosts_.erase(host->id());
      host->hide();
      host->deleteLater();
    } else {
      for (auto& replaced : host->replacedBeneath()) {
        if (!replaced) continue;
        hosts_.erase(replaced->id());
        replaced->hide();
        replaced->deleteLater();
      }
      host->replacedBeneath().clear();
    }
  }
  if (changed) restack();
  if (!isAnimating()) ticker_.cancel();
}

// Each raise() puts a widget above its siblings, so the last one raised ends on top. With routes 1
// and 2 on the stack, 7 replaced by 2 and 5 leaving, the order of calls is 1, 7, 2, 5.
void Navigator::restack() {
  // Z-order: the stack from the bottom, each replaced route just beneath its successor,
  // and the routes that animate out on top.
  for (const Route& route : stack_.routes()) {
    RouteHost* host = hostOf(route.id);
    if (!host) continue;
    for (auto& replaced : host->replacedBeneath()) {
      if (replaced) replaced->raise();
    }
    host->raise();
  }
  for (const auto& [id, host] : hosts_) {
    if (host->phase() == RouteHost::Phase::leaving) host->raise();
  }
  // Visibility: from the top down to the first page that is fully in.
  bool covered = false;
  const auto& routes = stack_.routes();
  for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
    RouteHost* host = hostOf(it->id);
    if (!host) continue;
    host->setVisible(!covered);
    for (auto& replaced : host->replacedBeneath()) {
      if (replaced) replaced->setVisible(!covered);
    }
    // Set after this host got its own visibility, so the covering page stays shown and only those
    // below it are hidden. A page still coming in does not cover, which keeps the route beneath
    // visible during the transition.
    if (host->spec().opaque() && host->fullyIn()) covered = true;
  }
}

void Navigator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (const auto& [id, host] : hosts_) host->layoutContent();
}
