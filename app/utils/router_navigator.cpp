/*
 * Shows a stack of routes as child widgets and animates them in and out. A push, pop or
 * replacement goes to stack_, which reports back through didPush and didRemove; these create or
 * retire a RouteHost for the route. hosts_ holds more than the stack does: popped and replaced
 * routes stay in it until their animation, or their successor's, is over. One repeating timer
 * advances the moving hosts and stops when none is left, and restack derives z-order and
 * visibility again after each change.
 */
#include "app/utils/router_navigator.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

#include "app/utils/scheduler.h"

namespace {

// About 60 steps a second.
constexpr auto kFrame = std::chrono::milliseconds(16);
constexpr double kPageRise = 0.25;  // share of the height a page rises while it comes in

}  // namespace

QWidget* NavigatorKey::currentContext() const {
  return navigator_.data();
}

// One route on screen: its backdrop (for non-opaque routes) and its content.
class Navigator::RouteHost : public QWidget {
 public:
  // A host starts in entering or shown. From leaving or replaced it never comes back; it only
  // waits to be deleted.
  enum class Phase { entering, shown, leaving, replaced };

  RouteHost(Navigator* navigator, const Route& route, QWidget* content)
      : QWidget(navigator),
        navigator_(navigator),
        id_(route.id),
        spec_(route.spec),
        content_(content) {
    setAttribute(Qt::WA_NoSystemBackground);
    if (content_) {
      // Makes the host the owner, so the content is deleted with it. Reparenting hides a widget,
      // hence the show() below.
      content_->setParent(this);
      content_->installEventFilter(this);
      content_->show();
    }
  }

  std::uint64_t id() const { return id_; }
  const RouteSpec& spec() const { return spec_; }
  QWidget* content() const { return content_; }
  Phase phase() const { return phase_; }
  bool animating() const { return phase_ == Phase::entering || phase_ == Phase::leaving; }
  bool fullyIn() const { return phase_ == Phase::shown; }
  std::vector<QPointer<RouteHost>>& replacedBeneath() { return replacedBeneath_; }

  void enter(Scheduler::Duration now, bool animate) {
    // A forward time of zero skips the entering phase, so the route is in place at once and needs
    // no timer.
    phase_ = animate && spec_.forward.count() > 0 ? Phase::entering : Phase::shown;
    animateFrom(now, phase_ == Phase::entering ? 0.0 : 1.0, 1.0, spec_.forward);
  }

  void leave(Scheduler::Duration now) {
    phase_ = Phase::leaving;
    // Clicks pass through a route on its way out, so the one beneath can be used before the
    // animation ends.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Starts from the current progress, so a route popped halfway in turns back from where it is
    // instead of jumping to fully shown.
    animateFrom(now, progress_, 0.0, spec_.reverse);
  }

  void markReplaced() {
    phase_ = Phase::replaced;
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  // Advances the animation; true when it has just ended.
  bool step(Scheduler::Duration now) {
    if (!animating()) return false;
    const double span = static_cast<double>(duration_.count());
    // A duration of zero counts as finished, which also avoids dividing by zero.
    const double t = span <= 0 ? 1.0 : std::clamp((now - start_).count() / span, 0.0, 1.0);
    const QEasingCurve curve(phase_ == Phase::entering ? QEasingCurve::OutCubic
                                                       : QEasingCurve::InCubic);
    // Halfway through its time an entering route is at 1 - 0.5³ = 0.875, and one leaving from 1.0
    // is also at 1 - 0.5³ = 0.875: entering slows down towards its end, leaving speeds up.
    progress_ = from_ + (to_ - from_) * curve.valueForProgress(t);
    applyProgress();
    if (t < 1.0) return false;
    // A leaving host keeps its phase, by which tick() knows to delete it.
    if (phase_ == Phase::entering) phase_ = Phase::shown;
    return true;
  }

  void applyProgress() {
    layoutContent();
    const bool fades = spec_.transition != RouteTransition::slideUp;
    if (content_ && fades) {
      if (progress_ >= 1.0) {
        // An effect left in place would keep the content rendering through an off-screen buffer,
        // so it is dropped once the route is fully in.
        content_->setGraphicsEffect(nullptr);
      } else {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect());
        if (!effect) {
          effect = new QGraphicsOpacityEffect(content_);
          content_->setGraphicsEffect(effect);
        }
        effect->setOpacity(progress_);
      }
    }
    update();
  }

  void layoutContent() {
    // The host covers the whole navigator whatever its content's size, so its backdrop can paint
    // and catch clicks everywhere.
    setGeometry(navigator_->rect());
    if (!content_) return;
    const int width = this->width();
    const int height = this->height();
    switch (spec_.kind) {
      case RouteKind::page:
      case RouteKind::waiting: {
        // In a navigator 800 high the page starts 0.25 × 800 = 200 pixels low and is 100 low at
        // progress 0.5.
        const int rise = spec_.transition == RouteTransition::page
                             ? static_cast<int>((1.0 - progress_) * kPageRise * height)
                             : 0;
        content_->setGeometry(0, rise, width, height);
        break;
      }
      case RouteKind::popUp:
      case RouteKind::sheet: {
        int wanted = content_->hasHeightForWidth() ? content_->heightForWidth(width)
                                                   : content_->sizeHint().height();
        // Limits the content to the navigator's height and turns the -1 of an invalid size hint
        // into 0.
        wanted = std::clamp(wanted, 0, height);
        // Content 300 high at progress 0.25 has 225 pixels hidden below the bottom edge and 75
        // showing.
        const int hidden = static_cast<int>((1.0 - progress_) * wanted);
        content_->setGeometry(0, height - wanted + hidden, width, wanted);
        break;
      }
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (spec_.opaque() || spec_.barrier.alpha() == 0) return;
    QColor barrier = spec_.barrier;
    // The backdrop darkens and clears along with the content's progress.
    barrier.setAlphaF(static_cast<float>(barrier.alphaF() * progress_));
    QPainter(this).fillRect(rect(), barrier);
  }

  void mousePressEvent(QMouseEvent* event) override {
    event->accept();  // nothing beneath a route gets input
    if (!spec_.barrierDismissible || !content_) return;
    if (!content_->geometry().contains(event->position().toPoint()))
      navigator_->dismissFromBackdrop(id_);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Presses are only noted and still reach the content; a release is swallowed only when it
    // dismisses the route.
    if (watched != content_ || !spec_.dragDismissible) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      dragStart_ = static_cast<QMouseEvent*>(event)->globalPosition().y();
    } else if (event->type() == QEvent::MouseButtonRelease && dragStart_) {
      // Global positions are used because the content itself may move between press and release.
      // Upward drags come out negative and never dismiss.
      const double dragged = static_cast<QMouseEvent*>(event)->globalPosition().y() - *dragStart_;
      dragStart_.reset();
      // Content 400 high needs a drag of more than 100 pixels; content 100 high needs more than
      // 40, since a quarter would be only 25.
      if (dragged > std::max(40.0, content_->height() / 4.0)) {
        navigator_->dismissFromBackdrop(id_);
        return true;
      }
    }
    return false;
  }

 private:
  void animateFrom(Scheduler::Duration now, double from, double to,
                   std::chrono::milliseconds duration) {
    start_ = now;
    from_ = from;
    to_ = to;
    duration_ = duration;
    progress_ = from;
    // A host that is not animating goes straight to the end value. phase_ must therefore be set
    // before this is called, as enter() and leave() do.
    if (!animating()) progress_ = to;
    applyProgress();
  }

  Navigator* navigator_;
  std::uint64_t id_;
  RouteSpec spec_;
  // Becomes null if the content is deleted elsewhere, which is why its users test it first.
  QPointer<QWidget> content_;
  Phase phase_ = Phase::shown;
  double progress_ = 1.0;
  double from_ = 1.0;
  double to_ = 1.0;
  Scheduler::Duration start_{0};
  std::chrono::milliseconds duration_{0};
  // Set only between a press on the content and its release.
  std::optional<double> dragStart_;
  std::vector<QPointer<RouteHost>> replacedBeneath_;
};

Navigator::Navigator(std::shared_ptr<NavigatorKey> key, QWidget* parent, Scheduler* scheduler)
    : QWidget(parent), key_(std::move(key)), scheduler_(scheduler ? scheduler : &appScheduler()) {
  if (key_) key_->navigator_ = this;
  stack_.setObserver(this);
  setAutoFillBackground(false);
}

Navigator::~Navigator() {
  // The timer's callback captures this, so it must not outlive the navigator.
  ticker_.cancel();
  stack_.setObserver(nullptr);
}

Navigator* Navigator::of(const QWidget* widget) {
  // Starts at the widget itself and goes up, so with nested navigators the nearest one wins.
  for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(w)) return navigator;
  }
  return nullptr;
}

// Common path of the three pushes. The content is parked in a member because the stack's operation
// knows only the spec; didPush picks it up while `change` runs. The callback and the caller hold
// copies of one future with shared state, so ending the route completes the caller's copy.
RouteFuture<std::any> Navigator::pushWith(
    QWidget* content, const std::function<void(std::function<void(std::any)>)>& change) {
  auto future = RouteFuture<std::any>::pending();
  pendingContent_ = content;  // taken by didPush
  change([future](std::any result) { future.complete(std::move(result)); });
  return future;
}

RouteFuture<std::any> Navigator::push(RouteSpec spec, QWidget* content) {
  // Capturing by reference is fine here because pushWith runs the lambda before it returns.
  return pushWith(content, [&](auto onEnd) { stack_.push(std::move(spec), std::move(onEnd)); });
}

RouteFuture<std::any> Navigator::pushAndRemoveUntil(RouteSpec spec, QWidget* content,
                                                    const RouteStack::Predicate& predicate) {
  return pushWith(content, [&](auto onEnd) {
    stack_.pushAndRemoveUntil(std::move(spec), std::move(onEnd), predicate);
  });
}

RouteFuture<std::any> Navigator::pushReplacement(RouteSpec spec, QWidget* content) {
  return pushWith(content,
                  [&](auto onEnd) { stack_.pushReplacement(std::move(spec), std::move(onEnd)); });
}

bool Navigator::pop(std::any result) {
  return stack_.pop(std::move(result));
}

void Navigator::popUntil(const RouteStack::Predicate& predicate) {
  stack_.popUntil(predicate);
}

QWidget* Navigator::contentOf(std::uint64_t routeId) const {
  // A popped route is still found here until its exit animation ends.
  auto it = hosts_.find(routeId);
  return it == hosts_.end() ? nullptr : it->second->content();
}

std::uint64_t Navigator::routeIdOf(const QWidget* widget) const {
  for (const QWidget* w = widget; w && w != this; w = w->parentWidget()) {
    for (const auto& [id, host] : hosts_) {
      if (host == w) return id;
    }
  }
  // 0 stands for a widget that is in none of this navigator's routes, including the navigator
  // itself.
  return 0;
}

bool Navigator::isAnimating() const {
  return std::any_of(hosts_.begin(), hosts_.end(),
                     [](const auto& entry) { return entry.second->animating(); });
}

void Navigator::didPush(const Route& route) {
  auto* host = new RouteHost(this, route, pendingContent_.data());
  pendingContent_.clear();
  // Entered before the size test below, so a size of 1 means that no other host is on screen, not
  // even one still leaving.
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
      // The host stays in hosts_ although its route has left the stack; tick() removes it when the
      // exit is over.
      host->leave(scheduler_->now());
      startTicking();
      break;
    case RouteRemoval::replaced: {
      host->markReplaced();
      RouteHost* successor = stack_.top() ? hosts_[stack_.top()->id] : nullptr;
      // While the successor is still coming in, the replaced route stays visible beneath it, so
      // the animation does not run over an empty background. Otherwise it goes at once.
      if (successor && successor != host && successor->animating()) {
        successor->replacedBeneath().push_back(host);
      } else {
        hosts_.erase(it);
        host->hide();
        // Deletion waits for the event loop, because a handler of this host or its content may
        // still be running.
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
  // A click or drag on a route that is no longer on top changes nothing.
  if (stack_.top() && stack_.top()->id == routeId) stack_.pop();
}

void Navigator::startTicking() {
  // Keeps to one timer however many routes move at the same time.
  if (ticker_.active() || !isAnimating()) return;
  ticker_ = scheduler_->callEvery(kFrame, [this] { tick(); });
}

void Navigator::tick() {
  const auto now = scheduler_->now();
  bool changed = false;
  // Works on a copy because the loop erases from hosts_, which would invalidate the iterator of a
  // direct walk.
  std::vector<RouteHost*> hosts;
  for (const auto& [id, host] : hosts_) hosts.push_back(host);
  for (RouteHost* host : hosts) {
    // False both for a resting host and for one still under way; only a host that has just
    // finished goes further.
    if (!host->step(now)) continue;
    changed = true;
    if (host->phase() == RouteHost::Phase::leaving) {
      hosts_.erase(host->id());
      host->hide();
      host->deleteLater();
    } else {
      // The successor is now fully in, so the routes kept beneath it can go.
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

void Navigator::restack() {
  // Z-order: the stack from the bottom, each replaced route just beneath its successor,
  // and the routes that animate out on top.
  for (const Route& route : stack_.routes()) {
    // Each raise() puts a widget above all its siblings, so going from bottom to top leaves the
    // last route highest.
    RouteHost* host = hosts_[route.id];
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
    RouteHost* host = hosts_[it->id];
    // Tested before `covered` is updated, so the covering page itself stays visible.
    host->setVisible(!covered);
    for (auto& replaced : host->replacedBeneath()) {
      if (replaced) replaced->setVisible(!covered);
    }
    // An opaque page that is still coming in does not cover yet, so the routes beneath it show
    // during its animation.
    if (host->spec().opaque() && host->fullyIn()) covered = true;
  }
}

void Navigator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The hosts are in no Qt layout, so each one, including those leaving or replaced, has to be
  // fitted to the new size here.
  for (const auto& [id, host] : hosts_) host->layoutContent();
}
