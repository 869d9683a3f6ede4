#pragma once

// One route of the navigator on screen: its backdrop (for non-opaque routes) and its
// content, with the route's transition. It fills the navigator's area and lays its
// content out by the route's kind: pages and the waiting indicator cover the area,
// pop-ups and sheets rest on its bottom edge at their own height. A tap on the backdrop
// or a downward drag of the content asks to dismiss the route when the route allows it.
// UI thread only.

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/gui/route_stack.h"
#include "app/utils/scheduler.h"

class RouteHost : public QWidget {
  Q_OBJECT

 public:
  enum class Phase { entering, shown, leaving, replaced };

  // `area` is the navigator; `dismiss` is called with the route's id.
  RouteHost(QWidget* area, const Route& route, QWidget* content, std::function<void(std::uint64_t)> dismiss);

  std::uint64_t id() const { return id_; }
  const RouteSpec& spec() const { return spec_; }
  QWidget* content() const { return content_; }
  Phase phase() const { return phase_; }
  bool animating() const { return phase_ == Phase::entering || phase_ == Phase::leaving; }
  bool fullyIn() const { return phase_ == Phase::shown; }
  // Routes replaced by this one that stay beneath it until it is in.
  std::vector<QPointer<RouteHost>>& replacedBeneath() { return replacedBeneath_; }

  // Starts coming in (at once when `animate` is false or the route has no transition).
  void enter(Scheduler::Duration now, bool animate);
  void leave(Scheduler::Duration now);
  void markReplaced();
  // Advances the animation; true when it has just ended.
  bool step(Scheduler::Duration now);
  void layoutContent();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyProgress();
  void animateFrom(Scheduler::Duration now, double from, double to, std::chrono::milliseconds duration);

  QWidget* area_;
  std::function<void(std::uint64_t)> dismiss_;
  std::uint64_t id_;
  RouteSpec spec_;
  QPointer<QWidget> content_;
  Phase phase_ = Phase::shown;
  double progress_ = 1.0;
  double from_ = 1.0;
  double to_ = 1.0;
  Scheduler::Duration start_{0};
  std::chrono::milliseconds duration_{0};
  std::optional<double> dragStart_;
  std::vector<QPointer<RouteHost>> replacedBeneath_;
};
