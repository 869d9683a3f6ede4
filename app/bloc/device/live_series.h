#pragma once

// The live values of a running session as the tracking screens read them: the last
// emotions, the heart rate, the rolling tracking buffers with the scores that refill
// them, and the fatigue scores the productivity timer asks for. Values in, values out:
// the device holder feeds it the library's samples and emits the states. UI thread only.

#include <cstddef>
#include <vector>

#include "app/bloc/device/emotions_cardio.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/models/tracking/type_tracking.h"
#include "app/utils/limited_list.h"

// The upper bound of the fatigue scores kept for the productivity timer; the oldest
// goes first.
inline constexpr std::size_t kFatigueCycleScores = 600;

// One productivity sample of the library.
struct ProductivitySample {
  double fatigue = 0;
  double gravity = 0;
  double concentration = 0;
  double relaxation = 0;
};

// The productivity scores of one minute, in arrival order.
struct MinuteScores {
  std::vector<double> fatigue, gravity, concentration, relaxation;
};

class LiveSeries {
 public:
  // Keeps the emotions, given in the library's percentages, divided by 100, and returns
  // the sample kept.
  EmotionsData addEmotions(double focus, double calmness, double tension, double anger, double selfControl);
  // Keeps the heart rate rounded half away from zero and returns it.
  int addHeartRate(double rate);
  // Adds the sample to the tracking buffers and the minute's scores; its fatigue also to
  // the before and after lists while the productivity timer collects them.
  void addProductivity(const ProductivitySample& sample, bool collectBefore, bool collectAfter);

  // Rebuilds the four tracking buffers with the capacity's size (small 10, medium 50,
  // large 200), refilled from the newest scores of the minute, and keeps the comparator.
  void setTrackingSettings(TrackingsBufferCapacity capacity, double comparatorY);
  // Empties the gravity, relaxation and fatigue buffers; concentration keeps its values.
  void clearTrackings();
  // Sets calmness, focus and tension to 0; anger and self-control keep theirs.
  void clearEmotions();
  void resetHeartRate() { heartRate_ = 0; }
  // The minute's scores, handed over; the lists start again empty.
  MinuteScores takeMinuteScores();

  // The value a tracking screen shows for `type`: emotions times 100, the buffers'
  // averages (gravity clamped to 0..20, reverse fatigue 1 / fatigue or 0), the heart
  // rate, and `cognitive` (the newest point of the 1-minute chart) as it is.
  double trackingValue(TypeTracking type, double cognitive) const;

  double focusValue() const { return emotions_.focus; }
  double calmnessValue() const { return emotions_.calmness; }
  double tensionValue() const { return emotions_.tension; }
  double angerValue() const { return emotions_.anger; }
  double selfControlValue() const { return emotions_.selfControl; }
  int heartRate() const { return heartRate_; }
  const app::LimitedList<double>& concentrationTrackings() const { return concentrationTrackings_; }
  const app::LimitedList<double>& gravityTrackings() const { return gravityTrackings_; }
  const app::LimitedList<double>& relaxationTrackings() const { return relaxationTrackings_; }
  const app::LimitedList<double>& fatigueTrackings() const { return fatigueTrackings_; }
  double acFatigueComparatorY() const { return acFatigueComparatorY_; }
  const std::vector<double>& fatigueBeforeScores() const { return fatigueBeforeScores_; }
  const std::vector<double>& fatigueAfterScores() const { return fatigueAfterScores_; }

 private:
  EmotionsData emotions_;
  int heartRate_ = 0;
  app::LimitedList<double> concentrationTrackings_{50};
  app::LimitedList<double> gravityTrackings_{50};
  app::LimitedList<double> relaxationTrackings_{50};
  app::LimitedList<double> fatigueTrackings_{50};
  double acFatigueComparatorY_ = 3.0;
  std::vector<double> fatigueBeforeScores_;
  std::vector<double> fatigueAfterScores_;
  MinuteScores minute_;
};
