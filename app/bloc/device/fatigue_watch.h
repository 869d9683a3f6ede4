#pragma once

// One step of the accumulated-fatigue watch, run each second from the baseline
// calibration on: it takes the last accumulated fatigue and the median concentration of
// the second, recommends a rest when fatigue is high and concentration low, withdraws it
// when concentration recovers, ends it when its time is up, and names the fatigue state.
// Pure; the holder applies the result (device_screen_bloc_uploads.cpp).

#include <optional>
#include <vector>

#include "app/bloc/device/device_screen_state.h"
#include "app/utils/instant.h"

namespace fatigue_watch {

// The values the watch keeps between steps.
struct Values {
  double acFatigueValue = 0;
  double concentrationMedian = 0;
  std::optional<app::Instant> acFatigueStart;
  std::optional<app::Instant> restUntil;
};

struct Step {
  // A recommended rest ended in this step: the library's accumulation is to be reset
  // (acFatigueStart is already now) and the state goes to littleTired first.
  bool restEnded = false;
  // The fatigue state after the step.
  AcFatigueState state = AcFatigueState::preparing;
};

// Runs one step at `now` and empties both sample lists. `comparatorY` is the fatigue
// above which a rest may be recommended; `restComparators` the lower and upper
// concentration bounds (a rest is recommended below the lower, withdrawn at or above
// the upper). Accumulated fatigue above 10 counts as 10.
Step step(Values& values, std::vector<double>& acFatigueSamples, std::vector<double>& concentrationSamples,
          double comparatorY, const std::vector<double>& restComparators, app::Instant now);

}  // namespace fatigue_watch
