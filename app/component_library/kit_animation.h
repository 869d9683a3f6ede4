#pragma once

// A value animated between two numbers over a duration along a curve, on the app's
// scheduler (about 60 frames a second). Retargeting starts from the current value.
// Owned by the widget it serves; destroying it stops the frames. UI thread only.

#include <chrono>
#include <functional>

#include "app/core/subscription.h"

class KitAnimation {
 public:
  using Curve = double (*)(double);

  KitAnimation(double value, std::chrono::milliseconds duration, Curve curve, std::function<void()> onFrame);

  double value() const { return value_; }
  bool isRunning() const { return frames_.active(); }
  // Animates from the current value to `target`; a target equal to the end under way
  // changes nothing, and one equal to the current value stops at once (no frames run for
  // a value that does not move).
  void animateTo(double target);
  // Jumps to `value` and stops.
  void jumpTo(double value);

 private:
  void frame();

  double value_;
  double from_ = 0;
  double to_ = 0;
  std::chrono::milliseconds started_{0};
  std::chrono::milliseconds duration_;
  Curve curve_;
  std::function<void()> onFrame_;
  Subscription frames_;
};
