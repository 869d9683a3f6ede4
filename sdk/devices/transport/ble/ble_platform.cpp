#include "devices/transport/ble/ble_platform.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Include/Core/queue_clock.h"
#include "devices/transport/sim/sim_radio.h"

namespace TsDevice::BLE::Platform {

namespace {
std::atomic<IPlatform*> installed{nullptr};
std::atomic<int> sleepers{0};
}  // namespace

IPlatform* installPlatform(IPlatform* platform) { return installed.exchange(platform); }

IPlatform& platform() {
  if (auto* chosen = installed.load()) return *chosen;
  return Sim::processRadio();
}

void sleepOnClock(std::chrono::nanoseconds duration) {
  const auto& clock = kestrel::event::GetQueueClock();
  std::mutex mutex;
  std::condition_variable cv;
  clock.AddWaiter(mutex, cv);
  const auto due = clock.MonotonicNow() + duration;
  sleepers.fetch_add(1);
  {
    std::unique_lock lock(mutex);
    while (clock.MonotonicNow() < due) clock.WaitUntil(cv, lock, due);
  }
  sleepers.fetch_sub(1);
  clock.RemoveWaiter(cv);
}

int threadsSleepingOnClock() { return sleepers.load(); }

std::chrono::nanoseconds monotonicNow() { return kestrel::event::GetQueueClock().MonotonicNow(); }

}  // namespace TsDevice::BLE::Platform
