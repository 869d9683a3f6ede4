#pragma once

// The countdown of the electrode-contact screen opened after contact was lost: its state
// is the remaining seconds, or none while no countdown runs. Ticks on the app's
// scheduler. UI thread only.

#include <optional>

#include "app/bloc/base/state_holder.h"
#include "app/bloc/base/subscription.h"

class DisconnectElectrodesCubit : public StateHolder<std::optional<int>> {
 public:
  explicit DisconnectElectrodesCubit(int startValue = 30);

  // Emits the start value, then one less every second; stops below 1.
  void start();
  // Back to the start value, timer cancelled, emits none.
  void stopTimer();

 protected:
  void onClose() override { timer_.cancel(); }

 private:
  int startValue_;
  int value_;
  Subscription timer_;
};
