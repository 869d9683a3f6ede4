#pragma once

// What the shell uses of the experimental switches' state holder. The switches are kept
// in the preferences; every state carries them, all false until loaded. UI thread only.

#include "app/bloc/base/state_holder.h"

struct ExperimentalState {
  enum class Kind { loading, data, done };
  Kind kind = Kind::loading;
  // Shows the Balance tab.
  bool enableBalance = false;
  // Suppresses the lost-contact screen.
  bool disableCheckElectrodes = false;
  bool operator==(const ExperimentalState&) const = default;
};

class ExperimentalBloc : public StateHolder<ExperimentalState> {
 public:
  ExperimentalBloc() : StateHolder(ExperimentalState{}) {}
  // Reads the switches from the preferences and emits them.
  virtual void getExperimentalSetting() = 0;
};
