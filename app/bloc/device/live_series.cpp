/*
 * Keeps the newest emotions and heart rate as single values, and each productivity sample in two
 * places: the open minute's lists, which grow until takeMinuteScores moves them out, and the
 * rolling buffers that trackingValue averages. The two are linked by setTrackingSettings, which
 * refills new buffers from the minute's lists. A settings change right after takeMinuteScores
 * therefore starts from empty buffers.
 */
#include "app/bloc/device/live_series.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The check comes before the push, so a list at 600 first loses its front entry and ends at 600
// again. Entries stay ordered from oldest to newest.
void appendBounded(std::vector<double>& list, double value) {
  if (list.size() > kFatigueCycleScores - 1) list.erase(list.begin());
  list.push_back(value);
}

void fillFromLast(const std::vector<double>& source, app::LimitedList<double>& buffer) {
  // Taking the smaller size keeps the unsigned start index from wrapping below zero. With 120
  // scores and a capacity of 50 the copy runs from index 70 to 119; with 3 scores and a capacity
  // of 10 it runs from 0 to 2.
  const std::size_t count = std::min(buffer.capacity(), source.size());
  for (std::size_t i = source.size() - count; i < source.size(); ++i) buffer.add(source[i]);
}

}  // namespace

EmotionsData LiveSeries::addEmotions(double focus, double calmness, double tension, double anger, double selfControl) {
  emotions_ = {focus / 100, calmness / 100, tension / 100, anger / 100, selfControl / 100};
  return emotions_;
}

int LiveSeries::addHeartRate(double rate) {
  heartRate_ = static_cast<int>(std::lround(rate));
  return heartRate_;
}

void LiveSeries::addProductivity(const ProductivitySample& sample, bool collectBefore, bool collectAfter) {
  minute_.fatigue.push_back(sample.fatigue);
  minute_.gravity.push_back(sample.gravity);
  minute_.concentration.push_back(sample.concentration);
  minute_.relaxation.push_back(sample.relaxation);
  concentrationTrackings_.add(sample.concentration);
  gravityTrackings_.add(sample.gravity);
  relaxationTrackings_.add(sample.relaxation);
  fatigueTrackings_.add(sample.fatigue);
  if (collectBefore) appendBounded(fatigueBeforeScores_, sample.fatigue);
  if (collectAfter) appendBounded(fatigueAfterScores_, sample.fatigue);
}

void LiveSeries::setTrackingSettings(TrackingsBufferCapacity capacity, double comparatorY) {
  const std::size_t size = capacity == TrackingsBufferCapacity::small   ? 10
                           : capacity == TrackingsBufferCapacity::large ? 200
                                                                        : 50;
  acFatigueComparatorY_ = comparatorY;
  concentrationTrackings_ = app::LimitedList<double>(size);
  gravityTrackings_ = app::LimitedList<double>(size);
  relaxationTrackings_ = app::LimitedList<double>(size);
  fatigueTrackings_ = app::LimitedList<double>(size);
  fillFromLast(minute_.concentration, concentrationTrackings_);
  fillFromLast(minute_.gravity, gravityTrackings_);
  fillFromLast(minute_.relaxation, relaxationTrackings_);
  fillFromLast(minute_.fatigue, fatigueTrackings_);
}

void LiveSeries::clearTrackings() {
  gravityTrackings_.clear();
  relaxationTrackings_.clear();
  fatigueTrackings_.clear();
}

void LiveSeries::clearEmotions() { emotions_.calmness = emotions_.focus = emotions_.tension = 0; }

MinuteScores LiveSeries::takeMinuteScores() { return std::exchange(minute_, {}); }

double LiveSeries::trackingValue(TypeTracking type, double cognitive) const {
  const double fatigue = fatigueTrackings_.average();
  switch (type) {
    case TypeTracking::cognitive: return cognitive;
    case TypeTracking::relaxation: return relaxationTrackings_.average();
    // Emotions are stored as fractions, so a focus that arrived as 45 is kept as 0.45 and shown as
    // 45 again.
    case TypeTracking::calmness: return emotions_.calmness * 100;
    case TypeTracking::focus: return emotions_.focus * 100;
    case TypeTracking::stress: return emotions_.tension * 100;
    case TypeTracking::anger: return emotions_.anger * 100;
    case TypeTracking::selfControl: return emotions_.selfControl * 100;
    case TypeTracking::concentration: return concentrationTrackings_.average();
    case TypeTracking::fatigue: return fatigue;
    // The zero check avoids a division that would give infinity; an average fatigue of 4 gives
    // 0.25.
    case TypeTracking::reverseFatigue: return fatigue == 0 ? 0 : 1 / fatigue;
    case TypeTracking::alfaGravity: return std::clamp(gravityTrackings_.average(), 0.0, 20.0);
    case TypeTracking::pulse: return heartRate_;
  }
  return 0;
}
