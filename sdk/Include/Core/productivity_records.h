#pragma once

#include <cstdint>
#include <vector>

#include "Include/Utils/time.h"

// The records of the productivity processor, filled on the server and read
// back by the client's productivity classifier.
namespace kestrel::productivity {

// The handler's current value; the processor copies it into every result it sends.
struct ProductivityValue {
  utils::TimePoint time{};
  float fatigue = 0.0F;         // (alpha + theta) / beta
  float reverseFatigue = 0.0F;  // 1 / fatigue
  float alphaGravity = 0.0F;    // as passed in
  float relaxation = 0.0F;      // alpha / beta
  float concentration = 0.0F;   // beta / alpha
  // Alpha gravity once an individual alpha peak of at least 10 Hz is known, else fatigue.
  float productivityInput = 0.0F;
  float productivity = 0.0F;  // the smoothed score, 0 to 1
  float alpha = 0.0F;
  float reserved = 0.0F;                // always 0
  float accumulatedFatigue = 0.0F;      // 0 to 10
  std::int32_t concentrationLevel = 0;  // 1, 2 or 3
  std::vector<std::uint8_t> artifacts;  // per channel, nonzero = artifact
};

// The medians of the six baselines, each 0 until its baseline was first full.
struct ProductivityBaselineState {
  float gravity = 0.0F;
  float productivity = 0.0F;
  float fatigue = 0.0F;
  float reverseFatigue = 0.0F;
  float relaxation = 0.0F;
  float concentration = 0.0F;

  bool operator==(const ProductivityBaselineState&) const = default;
};

// States of the classification window.
enum class UserState : std::uint8_t {
  None = 0,
  Involvement = 1,
  Relaxation = 2,
  SlightFatigue = 3,
  SevereFatigue = 4,
  ChronicFatigue = 5,
};

enum class StressState : std::uint8_t {
  None = 0,
  Anxiety = 1,
  Stress = 2,
};

// A finished state classification.
struct IndexesState {
  utils::TimePoint time{};  // end of the last classification step
  UserState state = UserState::None;
  StressState stressState = StressState::None;
  ProductivityBaselineState baselines;
  bool artifacts = false;  // more than a quarter of the window was in artifact
};

}  // namespace kestrel::productivity
