#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace kestrel::event {

// Watches a descriptor that tells of news by an edge only (a messaging socket's
// own) on a thread of its own, for an owner whose thread sleeps on its job queue
// until there is work. Each time the descriptor becomes readable (news that was
// there when the watch began among them) it calls `readable` once, which posts
// a job to the owner; the owner then reads until the socket says no more input
// waits. The thread wakes only for those edges and for Stop: a descriptor that
// still holds news nobody took in is not polled in a loop, and the owner has
// nothing to hand back. The descriptor stays open while the watch runs (Stop it
// first).
class DescriptorWatch {
 public:
  // Starts the thread (named `name`). Throws std::system_error when it or its
  // descriptors cannot be made, or the descriptor cannot be watched.
  DescriptorWatch(std::string name, int descriptor, std::function<void()> readable);
  // Stops the watch.
  ~DescriptorWatch();
  DescriptorWatch(const DescriptorWatch&) = delete;
  DescriptorWatch& operator=(const DescriptorWatch&) = delete;

  // Ends the thread and waits for it; later calls return at once. Never from
  // inside `readable` (the thread cannot wait for itself).
  void Stop();

 private:
  void Loop();
  void CloseDescriptors();

  const int descriptor_;
  const std::function<void()> readable_;
  int control_ = -1;
  int epoll_ = -1;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace kestrel::event
