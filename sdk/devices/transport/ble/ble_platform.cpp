/*
 * Keeps the process-wide Bluetooth platform and provides waits that run on the queue clock.
 * platform() prefers the installed object and falls back to the one chosen for the process. The
 * sleeping and waiting functions end in waitOnClockUntil, which lists its due time in a shared set
 * for as long as it waits; earliestClockWake reads the front of that set.
 */
#include "devices/transport/ble/ble_platform.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "Include/Core/queue_clock.h"
#include "devices/sensor/uuid.h"
#include "devices/transport/ble/platform_choice.h"

namespace TsDevice::BLE::Platform {

namespace {
std::atomic<IPlatform*> installed{nullptr};
std::mutex sleepersMutex;
std::multiset<std::chrono::nanoseconds> sleepers;
}  // namespace

Guid guidFromText(const std::string& text) {
  const Utility::UUID uuid(text);
  const auto& b = uuid.bytes();
  Guid guid;
  // The numeric groups take the highest byte first: bytes 00 00 18 0F give data1 = 0x0000180F.
  guid.data1 = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  guid.data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  guid.data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  std::copy(b.begin() + 8, b.end(), guid.data4.begin());
  return guid;
}

IPlatform* installPlatform(IPlatform* platform) { return installed.exchange(platform); }

IPlatform& platform() {
  if (auto* chosen = installed.load()) return *chosen;
  return chosenPlatform();
}

void sleepOnClock(std::chrono::nanoseconds duration) {
  std::mutex mutex;
  std::condition_variable cv;
  // The mutex and condition variable are local, so no other code can notify them with news; the
  // wait ends when the time is reached.
  waitOnClock(mutex, cv, duration, [] { return false; });
}

bool waitOnClock(std::mutex& mutex, std::condition_variable& cv, std::chrono::nanoseconds duration,
                 const std::function<bool()>& done) {
  return waitOnClockUntil(mutex, cv, kestrel::event::GetQueueClock().MonotonicNow() + duration, done);
}

bool waitOnClockUntil(std::mutex& mutex, std::condition_variable& cv, std::chrono::nanoseconds due,
                      const std::function<bool()>& done) {
  const auto& clock = kestrel::event::GetQueueClock();
  clock.AddWaiter(mutex, cv);
  std::multiset<std::chrono::nanoseconds>::iterator entry;
  {
    std::lock_guard guard(sleepersMutex);
    // Several threads may share one due time, hence a multiset; erasing by iterator later removes
    // just this thread's entry.
    entry = sleepers.insert(due);
  }
  bool result = false;
  {
    // done() is asked before the clock, so a wait whose time has already passed still tests its
    // condition once and can return true.
    std::unique_lock lock(mutex);
    while (!(result = done()) && clock.MonotonicNow() < due) clock.WaitUntil(cv, lock, due);
  }
  {
    std::lock_guard guard(sleepersMutex);
    sleepers.erase(entry);
  }
  clock.RemoveWaiter(cv);
  return result;
}

std::optional<std::chrono::nanoseconds> earliestClockWake() {
  std::lock_guard guard(sleepersMutex);
  if (sleepers.empty()) return std::nullopt;
  return *sleepers.begin();
}

std::chrono::nanoseconds monotonicNow() { return kestrel::event::GetQueueClock().MonotonicNow(); }

}  // namespace TsDevice::BLE::Platform
