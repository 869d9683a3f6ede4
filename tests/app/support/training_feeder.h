#pragma once

// A scripted feeder of a quick training's live inputs: each stream delivers values to the
// holder at fixed steps of the manual scheduler's time, between two moments counted from
// the feeder's making. A value is a function of that time, so a script can change it.

#include <array>
#include <chrono>
#include <functional>
#include <limits>
#include <vector>

#include "app/bloc/device/nfb_classifier.h"
#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/utils/scheduler.h"

namespace lumaro::test {

// When a stream delivers: every `every`, from `from` to `to` (both included).
struct FeedWindow {
  Scheduler::Duration every{std::chrono::milliseconds(100)};
  Scheduler::Duration from{0};
  Scheduler::Duration to{std::numeric_limits<Scheduler::Duration::rep>::max() / 2};
};

class TrainingFeeder {
 public:
  using Duration = Scheduler::Duration;
  using Window = FeedWindow;
  template <typename T>
  using Script = std::function<T(Duration)>;

  explicit TrainingFeeder(QuickTrainingCubit& cubit) : cubit_(cubit), start_(appScheduler().now()) {}

  // Training-info samples: the relax value (the productivity value beside it is 0).
  void relax(Script<double> value, Window window = {}) {
    feed(window, [this, value](Duration t) { cubit_.onTrainingInfoReceived(0, value(t)); });
  }
  // Productivity samples: the concentration score (the alpha-gravity score as given).
  void concentration(Script<double> value, Window window = {}, Script<double> alphaGravity = constant(0.0)) {
    feed(window,
         [this, value, alphaGravity](Duration t) { cubit_.onProductivityMetricsReceived(alphaGravity(t), value(t)); });
  }
  void alphaGravity(Script<double> value, Window window = {}) {
    feed(window, [this, value](Duration t) { cubit_.onProductivityMetricsReceived(value(t), 0); });
  }
  // NFB samples: alpha, beta, theta.
  void bands(Script<std::array<double, 3>> value, Window window = {}) {
    feed(window, [this, value](Duration t) {
      const auto [alpha, beta, theta] = value(t);
      cubit_.onFeedbackDataReceived(
          {{FeedbackDataType::alpha, alpha}, {FeedbackDataType::beta, beta}, {FeedbackDataType::theta, theta}});
    });
  }
  void heartRate(Script<int> value, Window window = {}) {
    feed(window, [this, value](Duration t) { cubit_.onCardioDataReceived(value(t)); });
  }

  template <typename T>
  static Script<T> constant(T value) {
    return [value](Duration) { return value; };
  }
  // Stops every stream.
  void stop() { streams_.clear(); }

 private:
  void feed(Window window, std::function<void(Duration)> deliver) {
    streams_.push_back(appScheduler().callEvery(window.every, [this, window, deliver] {
      const Duration t = appScheduler().now() - start_;
      if (t >= window.from && t <= window.to) deliver(t);
    }));
  }

  QuickTrainingCubit& cubit_;
  Duration start_;
  std::vector<Subscription> streams_;
};

}  // namespace lumaro::test
