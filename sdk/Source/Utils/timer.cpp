/*
 * Measures seconds on the queue clock's monotonic time, with a scoped variant that writes its
 * result to the caller's variable when stopped or destroyed.
 */
#include "Include/Utils/timer.h"

#include "Include/Core/queue_clock.h"

namespace kestrel::utils {
namespace {

std::chrono::nanoseconds MonotonicNow() { return event::GetQueueClock().MonotonicNow(); }

}  // namespace

void Timer::Start(double durationSec) {
  duration_ = durationSec;
  start_ = MonotonicNow();
  running_ = true;
}

void Timer::Restart() {
  start_ = MonotonicNow();
  running_ = true;
}

// A running timer keeps its start: begun with 5 s and changed to 10 s after 4 s, it has 6 s left.
// A stopped one starts now.
void Timer::SetDuration(double durationSec) {
  duration_ = durationSec;
  if (!running_) {
    Start(durationSec);
  }
}

bool Timer::Expired() const {
  const std::chrono::duration<double> passed = MonotonicNow() - start_;
  return passed.count() > duration_;
}

double Timer::Stop() {
  if (!running_) {
    return -1.0;
  }
  elapsed_ = std::chrono::duration<double>(MonotonicNow() - start_).count();
  running_ = false;
  return elapsed_;
}

ScopedTimer::ScopedTimer(double& elapsedOut) : out_(elapsedOut) { Start(0.0); }

ScopedTimer::~ScopedTimer() { Stop(); }

// After the first call out_ is left alone, so an early Stop keeps its reading when the destructor
// calls again. The caller's variable must outlive this object.
double ScopedTimer::Stop() {
  if (!IsRunning()) {
    return Elapsed();
  }
  out_ = Timer::Stop();
  return out_;
}

}  // namespace kestrel::utils
