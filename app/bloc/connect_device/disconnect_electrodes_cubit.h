#pragma once

// The countdown of the electrode-contact screen opened after contact was lost during
// monitoring: its state is the seconds left, or none while no countdown runs. The main
// screen owns one and hands it to the lost-contact screen. Ticks on the app's scheduler.
// UI thread only.

#include <optional>

#include "app/core/state_holder.h"
#include "app/core/subscription.h"

class DisconnectElectrodesCubit : public StateHolder<std::optional<int>> {
 public:
  explicit DisconnectElectrodesCubit(int startValue = 30);

  // Emits the seconds left, then one less every second; after emitting a value below 1
  // it runs stopTimer. A start while a countdown runs restarts it from the start value:
  // there is never more than one timer.
  void start();
  // Back to the start value, timer cancelled, emits none.
  void stopTimer();
  // The seconds the next start counts from.
  int secondsLeft() const { return value_; }

 protected:
  void onClose() override { timer_.cancel(); }

 private:
  void tick();

  int startValue_;
  int value_;
  Subscription timer_;
};
