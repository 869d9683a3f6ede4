/*
 * Routes jobs to event queues by thread id and holds delayed ones back on a worker of its own. The
 * thread table keeps weak references, so it never keeps a queue alive, and a job for a thread
 * without a live queue is dropped silently. One mutex covers registering, looking up and posting.
 * Subscriptions are stored by event, then thread, then subscriber.
 */
#include "Include/Core/event_bus.h"

#include <spdlog/logger.h>

#include "Include/Utils/exception.h"
#include "Source/Core/seconds.h"
#include "Source/Core/timed_worker.h"
#include "Source/Utils/environment.h"

namespace kestrel::event {

template <class EventT>
EventBus<EventT>::EventBus(const std::filesystem::path& dataDirectory)
    : threads_(8),
      worker_(std::make_unique<detail::TimedWorker>("EventBus", std::make_shared<spdlog::logger>(utils::CreateLogger(
                                                                    "EventBus", dataDirectory, std::nullopt, "Logs")))),
      pendingQueue_(std::make_shared<Queue>(*this)),
      ownerThreadId_(CurrentThreadId()) {
  // The pending queue made above belongs to the constructing thread, so jobs addressed to that
  // thread wait there until it pumps them.
  threads_.max_load_factor(1.0f);
  Register(ownerThreadId_, pendingQueue_);
}

template <class EventT>
EventBus<EventT>::~EventBus() {
  // Delayed jobs on the worker use this object's table and mutex, so the worker goes before any
  // member is destroyed.
  worker_->Stop(nullptr);
  worker_.reset();
}

template <class EventT>
void EventBus<EventT>::Register(ThreadId threadId, std::shared_ptr<Queue> queue) {
  std::lock_guard lock(tablesMutex_);
  auto [entry, inserted] = threads_.try_emplace(threadId, queue);
  if (inserted) {
    return;
  }
  if (entry->second.expired()) {
    // The thread's earlier queue is gone without unregistering (thread ids are
    // reused): the new one takes its place.
    entry->second = queue;
    return;
  }
  // The first live queue keeps its place. The error is thrown by a job on the rejected queue, so
  // it surfaces where that queue runs its jobs and not in the caller.
  queue->Post([] { throw Exception("Duplicate event queue on the same thread"); });
}

template <class EventT>
void EventBus<EventT>::Unregister(ThreadId threadId) {
  std::lock_guard lock(tablesMutex_);
  threads_.erase(threadId);
}

template <class EventT>
void EventBus<EventT>::PostCallback(ThreadId threadId, Job job) {
  std::lock_guard lock(tablesMutex_);
  if (const auto queue = FindQueue(threadId)) {
    queue->Post(std::move(job));
  }
}

template <class EventT>
void EventBus<EventT>::PostDelayedCallback(ThreadId threadId, double seconds, Job job) {
  const auto delay = detail::SecondsToDelay(seconds);
  // A delay of zero or less skips the worker and posts at once.
  if (delay <= std::chrono::nanoseconds::zero()) {
    PostCallback(threadId, std::move(job));
    return;
  }
  PostToBus(
      [this, threadId, job = std::move(job)]() mutable {
        std::lock_guard lock(tablesMutex_);
        // The queue is looked up when the delay ends. With a delay of 2.5 s, a queue registered 1
        // s after the call still gets the job, and one unregistered by then does not.
        if (const auto queue = FindQueue(threadId)) {
          queue->Post(std::move(job));
        }
      },
      delay);
}

template <class EventT>
spdlog::logger& EventBus<EventT>::GetLogger() const {
  return worker_->Logger();
}

template <class EventT>
void EventBus<EventT>::PostToBus(Job job, std::chrono::nanoseconds delay) {
  worker_->Post(std::move(job), delay);
}

template <class EventT>
std::shared_ptr<typename EventBus<EventT>::Queue> EventBus<EventT>::FindQueue(ThreadId threadId) const {
  // Null stands for both an unknown thread and a destroyed queue; the callers here hold
  // tablesMutex_ during the lookup.
  const auto entry = threads_.find(threadId);
  return entry == threads_.end() ? nullptr : entry->second.lock();
}

template <class EventT>
void EventBus<EventT>::AddSubscription(std::size_t event, ThreadId threadId, const void* subscriber,
                                       Subscription subscription) {
  // An existing subscription of this subscriber stays; the new one is dropped.
  handlers_[event][threadId].try_emplace(subscriber, std::move(subscription));
}

template <class EventT>
void EventBus<EventT>::RemoveSubscription(std::size_t event, ThreadId threadId, const void* subscriber) {
  auto& table = handlers_[event];
  const auto entry = table.find(threadId);
  if (entry == table.end()) {
    return;
  }
  entry->second.erase(subscriber);
  // A thread's entry goes with its last subscriber, so the event's table keeps no empty entries
  // from removals.
  if (entry->second.empty()) {
    table.erase(entry);
  }
}

template class EventBus<Event>;

}  // namespace kestrel::event
