#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kestrel::utils {

// Inside the library a time point is a signed 64-bit count of 100 ns ticks
// since 1970-01-01 UTC.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using TimePoint = std::chrono::time_point<std::chrono::system_clock, Ticks>;

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;

constexpr std::int64_t ToTicks(TimePoint t) { return t.time_since_epoch().count(); }
constexpr TimePoint FromTicks(std::int64_t ticks) { return TimePoint{Ticks{ticks}}; }
constexpr std::int64_t ToMicroseconds(TimePoint t) { return ToTicks(t) / 10; }
constexpr TimePoint FromMicroseconds(std::int64_t us) { return FromTicks(us * 10); }
constexpr Ticks SecondsToTicks(double seconds) {
  return Ticks{static_cast<std::int64_t>(seconds * static_cast<double>(kTicksPerSecond))};
}

// The source of "now" for everything that stamps or measures device time.
// Tests install a ManualClock so that minutes of device time pass in
// milliseconds; the product uses the system clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint Now() const override;
};

// A clock that moves only when told to. Safe to read and advance from any thread.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = FromTicks(0)) : ticks_(ToTicks(start)) {}
  TimePoint Now() const override { return FromTicks(ticks_.load(std::memory_order_acquire)); }
  void Set(TimePoint t) { ticks_.store(ToTicks(t), std::memory_order_release); }
  void Advance(Ticks d) { ticks_.fetch_add(d.count(), std::memory_order_acq_rel); }

 private:
  std::atomic<std::int64_t> ticks_;
};

// The process-wide clock. The caller keeps the clock alive while it is installed;
// nullptr puts the system clock back. Returns the clock that was installed before.
const Clock* SetClock(const Clock* clock);
const Clock& GetClock();

// Now, from the process-wide clock.
inline TimePoint Now() { return GetClock().Now(); }

// Installs a process-wide object through its setter for the lifetime of the
// guard, then puts the previous one back.
template <class T, const T* (*Set)(const T*)>
class ScopedInstall {
 public:
  explicit ScopedInstall(const T& object) : previous_(Set(&object)) {}
  ~ScopedInstall() { Set(previous_); }
  ScopedInstall(const ScopedInstall&) = delete;
  ScopedInstall& operator=(const ScopedInstall&) = delete;

 private:
  const T* previous_;
};

// Installs a clock for the lifetime of the object.
using ScopedClock = ScopedInstall<Clock, &SetClock>;

}  // namespace kestrel::utils
