#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "Include/Core/emotions_records.h"
#include "Include/Core/nfb_value.h"
#include "Include/Signal/nfb_baseline.h"
#include "Include/Utils/time.h"
#include "Include/Utils/timer.h"
#include "Source/Processors/data_proxy.h"

namespace kestrel::emotions {

// The band values of one step, in the order of the formulas "alpha", "beta", "theta".
enum class Band : std::int32_t { Alpha = 0, Beta = 1, Theta = 2 };

// The minute averages of score × 100 in Emotion order, each truncated toward
// zero; present only when a minute has been averaged.
struct EmotionalStatesAverage {
  std::array<std::int32_t, kEmotionCount> values{};
  bool present = false;
};

}  // namespace kestrel::emotions

namespace kestrel::core::processor {

class EmotionsDataHandler;

// One emotion's score, normalised into [0, 1] against a ratio range [low, high]
// that the first 99 ratios of the session set (the warm-up) and that later
// steps stretch and slowly pull toward the current ratio.
struct EmotionTracker {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  float value = 0.0F;
  nfb::NFBBaseline<utils::TimePoint> baseline{30.0F, 0.3F};
  std::function<void(EmotionsDataHandler&, float)> onValue = [](EmotionsDataHandler&, float) {};
  bool updated = false;
};

// Turns the alpha, beta and theta values of each NFB step into five emotion
// scores (Focus beta/alpha, Chill alpha/beta, Stress theta/alpha, Anger
// beta/theta, SelfControl alpha/beta), keeps pairs of them within their limits,
// reports what changed through the callbacks and averages complete steps over
// a minute. Runs on the session thread only; the proxy may be null (the
// handler does not use it).
class EmotionsDataHandler : public DataHandler {
 public:
  using StatesCallback = std::function<void(EmotionsDataHandler&, const emotions::EmotionalStates&)>;
  using CalibratedCallback = std::function<void(EmotionsDataHandler&)>;

  // The minute of the averages, in seconds.
  static constexpr double kAveragingPeriodSec = 60.0;
  // How far the ratio range moves toward the ratio in one adapted step.
  static constexpr double kBoundPull = 0.001;

  EmotionsDataHandler(DataProxy* proxy, double rate, double maximumStep);
  ~EmotionsDataHandler() override = default;

  // One NFB step (values alpha, beta, theta; only the first three are read):
  // updates the trackers, applies the pair limits, calls onValue for every
  // updated score and, on a complete step (all five updated), onCalibrated the
  // first time and onStates. Returns the minute averages when a minute of
  // complete steps has passed and an address is present, else absent. A value
  // with fewer than three band values changes nothing.
  emotions::EmotionalStatesAverage ProcessNFBValue(const NFBValue& value);
  // Updates the five trackers from one step's band values (warm-up or adaptation).
  // A ratio that is not finite leaves its tracker as it was.
  void ProcessEmotionsInfo(const NFBValue& value);
  // Adds one complete step to the minute; see ProcessNFBValue.
  emotions::EmotionalStatesAverage AccumulateStates();

  void SetPlatformAddress(std::string address) { platformAddress_ = std::move(address); }
  std::optional<std::string> GetPlatformAddress() const { return platformAddress_; }

  EmotionTracker& GetTracker(emotions::Emotion e) { return trackers_[static_cast<std::size_t>(e)]; }
  const EmotionTracker& GetTracker(emotions::Emotion e) const { return trackers_[static_cast<std::size_t>(e)]; }
  // The adaptation rate of the last adapted step.
  double GetRate() const { return rate_; }

  StatesCallback onStates = [](EmotionsDataHandler&, const emotions::EmotionalStates&) {};
  CalibratedCallback onCalibrated = [](EmotionsDataHandler&) {};

 private:
  void WarmUp(EmotionTracker& tracker, double ratio, utils::TimePoint time);
  void Adapt(EmotionTracker& tracker, double ratio);
  void ApplyPairLimits();

  std::array<EmotionTracker, emotions::kEmotionCount> trackers_;
  double rate_;
  double maximumStep_;
  std::array<double, emotions::kEmotionCount> sums_{};
  std::array<std::uint32_t, emotions::kEmotionCount> counts_{};
  bool calibratedSent_ = false;
  utils::Timer minuteTimer_;
  std::optional<std::string> platformAddress_;
};

}  // namespace kestrel::core::processor
