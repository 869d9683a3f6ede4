/*
 * Counts down in `value_` on a one-second timer and publishes each remaining value as the state.
 */
#include "app/bloc/device/disconnect_electrodes_cubit.h"

#include <chrono>

#include "app/utils/scheduler.h"

DisconnectElectrodesCubit::DisconnectElectrodesCubit(int startValue)
    : StateHolder(std::nullopt), startValue_(startValue), value_(startValue) {}

void DisconnectElectrodesCubit::start() {
  timer_.cancel();
  value_ = startValue_;
  emitState(value_);
  timer_ = appScheduler().callEvery(std::chrono::seconds(1), [this] {
    --value_;
    // Starting from 30, the emitted values run from 30 to 1; reaching 0 ends the timer without
    // emitting.
    if (value_ < 1) {
      timer_.cancel();
      return;
    }
    emitState(value_);
  });
}

void DisconnectElectrodesCubit::stopTimer() {
  value_ = startValue_;
  timer_.cancel();
  emitState(std::nullopt);
}
