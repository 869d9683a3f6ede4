/*
 * Keeps the current clock in an atomic pointer that does not own it, so a clock set here must
 * outlive its use; setting null restores the system clock.
 */
#include "Include/Utils/time.h"

namespace kestrel::utils {
namespace {

const SystemClock kSystemClock;
std::atomic<const Clock*> g_clock{&kSystemClock};

}  // namespace

TimePoint SystemClock::Now() const { return std::chrono::time_point_cast<Ticks>(std::chrono::system_clock::now()); }

const Clock* SetClock(const Clock* clock) {
  return g_clock.exchange(clock != nullptr ? clock : &kSystemClock, std::memory_order_acq_rel);
}

const Clock& GetClock() { return *g_clock.load(std::memory_order_acquire); }

}  // namespace kestrel::utils
