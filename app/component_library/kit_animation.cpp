/*
 * Moves a number by elapsed time, not by counting frames, so a late frame does not lengthen the
 * run. animateTo records start, end and time, then frame() interpolates until the time is up and
 * cancels its own subscription.
 */
#include "app/component_library/kit_animation.h"

#include "app/utils/scheduler.h"

KitAnimation::KitAnimation(double value, std::chrono::milliseconds duration, Curve curve, std::function<void()> onFrame)
    : value_(value), to_(value), duration_(duration), curve_(curve), onFrame_(std::move(onFrame)) {}

void KitAnimation::animateTo(double target) {
  // Returning here keeps a repeated request from restarting the clock of a run under way.
  if (target == to_ && (isRunning() || value_ == target)) return;
  if (target == value_) {
    // Already there (turned back before it moved): nothing to run; a last frame tells the
    // owner it rests.
    const bool wasRunning = isRunning();
    frames_.cancel();
    to_ = target;
    if (wasRunning && onFrame_) onFrame_();
    return;
  }
  from_ = value_;
  to_ = target;
  started_ = appScheduler().now();
  frames_ = appScheduler().callEvery(std::chrono::milliseconds(16), [this] { frame(); });
}

void KitAnimation::jumpTo(double value) {
  frames_.cancel();
  value_ = to_ = value;
  if (onFrame_) onFrame_();
}

void KitAnimation::frame() {
  const auto elapsed = appScheduler().now() - started_;
  // A duration of 0 or less lands on the first frame and avoids dividing by zero.
  const double t =
      duration_.count() <= 0 ? 1.0 : static_cast<double>(elapsed.count()) / static_cast<double>(duration_.count());
  if (t >= 1) {
    // Assigns the end itself, free of curve rounding. Cancelling before onFrame_ lets the owner
    // start a new run from that callback without it being cancelled here.
    value_ = to_;
    frames_.cancel();
  } else {
    value_ = from_ + (to_ - from_) * curve_(t);
  }
  if (onFrame_) onFrame_();
}
