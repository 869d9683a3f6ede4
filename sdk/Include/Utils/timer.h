#pragma once

#include <chrono>

namespace kestrel::utils {

// A steady-clock timer with a start time, a duration in seconds and a running
// flag. It reads the monotonic time of the installed queue clock
// (event::GetQueueClock), so tests that drive a ManualQueueClock drive it too.
class Timer {
 public:
  Timer() = default;
  virtual ~Timer() = default;

  // Sets the duration and the start, and runs.
  void Start(double durationSec);
  // Sets the start again; the duration stays.
  void Restart();
  // Stores the duration; starts the timer only when it is not running.
  void SetDuration(double durationSec);
  // True when strictly more than the duration has passed since the start.
  bool Expired() const;
  // Returns and stores the elapsed seconds and clears running; -1 when not running.
  double Stop();

  bool IsRunning() const { return running_; }
  double Duration() const { return duration_; }
  double Elapsed() const { return elapsed_; }

 private:
  std::chrono::nanoseconds start_{};
  double duration_ = 0.0;
  double elapsed_ = 0.0;
  bool running_ = false;
};

// Starts when made; when stopped, explicitly or at the end of its scope, writes
// the elapsed seconds into the variable it was given.
class ScopedTimer : public Timer {
 public:
  explicit ScopedTimer(double& elapsedOut);
  ~ScopedTimer() override;
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

  double Stop();

 private:
  double& out_;
};

}  // namespace kestrel::utils
