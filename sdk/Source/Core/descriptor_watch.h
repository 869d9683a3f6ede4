#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace kestrel::event {

// Watches a descriptor that tells of news by an edge only (a messaging socket's
// own) on a thread of its own, for an owner whose thread sleeps on its job queue
// until there is work. When the descriptor becomes readable it calls `readable`
// once (which posts a job to the owner) and then leaves the descriptor alone
// until Rearm: the owner reads until the socket says no more input waits and then
// rearms, so a descriptor that still holds news nobody took is never polled in a
// loop. The descriptor stays open while the watch runs (Stop it first).
class DescriptorWatch {
 public:
  // Starts the thread (named `name`). Throws std::system_error when it or its
  // control descriptor cannot be made.
  DescriptorWatch(std::string name, int descriptor, std::function<void()> readable);
  // Stops the watch.
  ~DescriptorWatch();
  DescriptorWatch(const DescriptorWatch&) = delete;
  DescriptorWatch& operator=(const DescriptorWatch&) = delete;

  // Watches the descriptor again. Any thread.
  void Rearm();
  // Ends the thread and waits for it; later calls return at once. Never from
  // inside `readable` (the thread cannot wait for itself).
  void Stop();

 private:
  void Loop();
  void Signal();

  const int descriptor_;
  const std::function<void()> readable_;
  int control_ = -1;
  std::atomic<bool> rearm_{false};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace kestrel::event
