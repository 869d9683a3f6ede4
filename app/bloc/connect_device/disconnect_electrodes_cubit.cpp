/*
 * Counts down once a second on a repeating timer and publishes each value, then none at the end.
 */
#include "app/bloc/connect_device/disconnect_electrodes_cubit.h"

#include <chrono>

#include "app/utils/scheduler.h"

DisconnectElectrodesCubit::DisconnectElectrodesCubit(int startValue)
    : StateHolder(std::nullopt), startValue_(startValue), value_(startValue) {}

void DisconnectElectrodesCubit::start() {
  if (isClosed()) return;
  timer_.cancel();
  value_ = startValue_;
  emitState(value_);
  timer_ = appScheduler().callEvery(std::chrono::seconds(1), [this] { tick(); });
}

void DisconnectElectrodesCubit::tick() {
  --value_;
  emitState(value_);
  // With a start value of 3 the states are 3 at once, then 2, 1 and 0, and none directly after the
  // 0.
  if (value_ < 1) stopTimer();
}

void DisconnectElectrodesCubit::stopTimer() {
  value_ = startValue_;
  timer_.cancel();
  emitState(std::nullopt);
}
