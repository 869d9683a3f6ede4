#pragma once

// The live readings of a running session, apart from the device, connection and session
// state: the session puts out dozens of them a second, and a listener is told which of
// them changed, so a screen that shows none of them is left alone.

#include <bitset>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

#include "app/bloc/device/nfb_classifier.h"

// One kind of live reading; each names the holder's values it moves.
enum class Reading {
  // The last emotions (focus, calmness, tension, anger, self-control).
  emotions,
  // The heart rate.
  heartRate,
  // A productivity sample: the rolling tracking buffers, the gravity and concentration
  // scores, the accumulated fatigue and the productivity timer's fatigue scores. Told for
  // new samples only: refilling or emptying the buffers comes with its own state or
  // settings change.
  productivity,
  // A chart window's series took a point (the 1-minute one's newest is the cognitive
  // tracking's value).
  chart,
  // One alpha/beta/theta feedback sample.
  feedback,
  // One training information pair.
  training,
  // The accumulated-fatigue watch ran its step: the work and rest times moved on.
  fatigueWatch,
};
inline constexpr std::size_t kReadingCount = static_cast<std::size_t>(Reading::fatigueWatch) + 1;

// A set of readings.
class ReadingSet {
 public:
  constexpr ReadingSet() = default;
  ReadingSet(std::initializer_list<Reading> readings) {
    for (Reading reading : readings) add(reading);
  }
  static ReadingSet all() {
    ReadingSet set;
    set.bits_.set();
    return set;
  }

  void add(Reading reading) { bits_.set(static_cast<std::size_t>(reading)); }
  void add(ReadingSet other) { bits_ |= other.bits_; }
  bool has(Reading reading) const { return bits_.test(static_cast<std::size_t>(reading)); }
  bool empty() const { return bits_.none(); }
  bool intersects(ReadingSet other) const { return (bits_ & other.bits_).any(); }
  ReadingSet operator&(ReadingSet other) const {
    ReadingSet set;
    set.bits_ = bits_ & other.bits_;
    return set;
  }
  bool operator==(const ReadingSet&) const = default;

 private:
  std::bitset<kReadingCount> bits_;
};

// The last samples of the readings that carry values of their own; the rolling values
// (emotions, buffers, fatigue) are read through the holder's getters.
struct DeviceReadings {
  // The last feedback sample (Reading::feedback).
  std::vector<FeedbackData> feedbackData;
  // The last productivity sample's scores (Reading::productivity).
  std::optional<double> gravityScore;
  std::optional<double> concentrationScore;
  // The last heart rate, rounded (Reading::heartRate); a device loss resets the holder's
  // heart rate with its states, and keeps this.
  std::optional<int> heartRate;
  // The last training information pair (Reading::training).
  std::optional<double> trainingValue;
  std::optional<double> trainingRelaxValue;
};
