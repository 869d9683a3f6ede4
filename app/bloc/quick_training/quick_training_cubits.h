#pragma once

// What the shell uses of the quick-training holders. UI thread only.

#include "app/bloc/base/state_holder.h"

struct QuickTrainingState {
  bool hasDevice = false;
  bool operator==(const QuickTrainingState&) const = default;
};

class QuickTrainingCubit : public StateHolder<QuickTrainingState> {
 public:
  QuickTrainingCubit() : StateHolder(QuickTrainingState{}) {}
  // Keeps the six baselines unless a quick training runs; immediate.
  virtual void onBaselinesReceived(double alphaGravity, double alpha, double beta, double theta,
                                   double concentration, double relax) = 0;
};

struct QuickTrainingSettingsState {
  bool feedbackByRelaxation = true;
  bool difficultyHard = true;
  bool operator==(const QuickTrainingSettingsState&) const = default;
};

class QuickTrainingSettingsBloc : public StateHolder<QuickTrainingSettingsState> {
 public:
  QuickTrainingSettingsBloc() : StateHolder(QuickTrainingSettingsState{}) {}
};
