#pragma once

#include <any>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Include/Core/event_queue.h"
#include "Include/Core/events.h"
#include "Include/Core/thread_id.h"

namespace spdlog {
class logger;
}

namespace kestrel::event {

namespace detail {
class TimedWorker;
}  // namespace detail

// The library's typed publish/subscribe bus. A subscriber names the thread on
// which it wants to be called; every event is delivered as a job on the queue
// registered for that thread, so handlers run on their owner's thread and need
// no lock. Every operation takes effect on the caller's thread under the bus's
// table lock, which is held only to read or change the tables and to post jobs
// to queues (never while a handler runs), and returns at once: operations from
// one thread take effect in that order, and a subscriber's queue receives the
// events published from one thread in publication order, with no thread in
// between. Only delayed callbacks wait on a thread of the bus's own ("EventBus").
//
// Events for a thread without a live queue are dropped without a message; a
// subscription stays and receives again once a queue is registered for its thread.
template <class EventT>
class EventBus {
 public:
  using Queue = EventQueue<EventBus>;
  using Job = typename Queue::Job;
  template <EventT E>
  using Handler = std::function<void(std::shared_ptr<const PayloadOf<E>>)>;

  // Starts the bus thread (its logger "EventBus" writes to dataDirectory/Logs),
  // makes the pending queue of the calling thread and registers it.
  explicit EventBus(const std::filesystem::path& dataDirectory);
  // Stops the bus thread; delayed callbacks not yet due are discarded.
  // Every worker queue of this bus must have been stopped before.
  ~EventBus();
  EventBus(const EventBus&) = delete;
  EventBus& operator=(const EventBus&) = delete;

  // Makes `queue` the queue of `threadId`. A second live queue for the same
  // thread is refused: the first stays, and the refused queue gets a job that
  // throws kestrel::Exception "Duplicate event queue on the same thread" (logged
  // on that queue's thread). An entry whose queue no longer exists is replaced.
  void Register(ThreadId threadId, std::shared_ptr<Queue> queue);
  void Unregister(ThreadId threadId);

  // Adds the subscription of `subscriber` (normally the subscribing object) on
  // `threadId` for event E. With a non-empty filter, events that carry a filter
  // key are delivered only when the key equals it; events without a key reach
  // every subscriber. Subscribing again for the same event and thread keeps the
  // first handler. Unsubscribe with the same two values before the subscriber is
  // destroyed.
  template <EventT E>
  void Subscribe(ThreadId threadId, const void* subscriber, Handler<E> handler, std::string filter = {});
  template <EventT E>
  void Unsubscribe(ThreadId threadId, const void* subscriber);

  // Publishes the payload to every matching subscription. Publishing with no
  // subscriber does nothing.
  template <EventT E>
  void FireEvent(std::shared_ptr<const PayloadOf<E>> payload);

  // Runs the job on the queue registered for `threadId`; with none (or a dead
  // one) the job is dropped.
  void PostCallback(ThreadId threadId, Job job);
  // The same, `seconds` later (the bus thread holds the job meanwhile).
  void PostDelayedCallback(ThreadId threadId, double seconds, Job job);

  // How often event E has been published, and the deliveries (jobs handed to
  // subscribers' queues) those publications made: a block's hops between
  // threads. Any thread.
  template <EventT E>
  std::uint64_t GetPublishedCount() const {
    return published_[Index(E)].load(std::memory_order_relaxed);
  }
  template <EventT E>
  std::uint64_t GetDeliveredCount() const {
    return delivered_[Index(E)].load(std::memory_order_relaxed);
  }

  // The pending queue of the thread that built the bus; its owner drains it with
  // RunPending.
  const std::shared_ptr<Queue>& GetPendingQueue() const { return pendingQueue_; }
  ThreadId GetOwnerThreadId() const { return ownerThreadId_; }
  // The bus's logger; it also logs the failures of pending-queue jobs.
  spdlog::logger& GetLogger() const;

 private:
  struct Subscription {
    std::string filter;
    std::any handler;  // Handler<E> of the table's event
  };
  using ThreadSubscriptions = std::unordered_map<const void*, Subscription>;
  using HandlerTable = std::unordered_map<ThreadId, ThreadSubscriptions>;

  static constexpr std::size_t Index(EventT e) { return static_cast<std::size_t>(e); }

  // Everything below but PostToBus runs with tablesMutex_ held.
  void PostToBus(Job job, std::chrono::nanoseconds delay);
  std::shared_ptr<Queue> FindQueue(ThreadId threadId) const;
  void AddSubscription(std::size_t event, ThreadId threadId, const void* subscriber, Subscription subscription);
  void RemoveSubscription(std::size_t event, ThreadId threadId, const void* subscriber);
  template <EventT E>
  void NotifyHandlers(const std::shared_ptr<const PayloadOf<E>>& payload);

  mutable std::mutex tablesMutex_;
  std::unordered_map<ThreadId, std::weak_ptr<Queue>> threads_;
  std::array<HandlerTable, kEventCount> handlers_;
  std::array<std::atomic<std::uint64_t>, kEventCount> published_{};
  std::array<std::atomic<std::uint64_t>, kEventCount> delivered_{};
  std::unique_ptr<detail::TimedWorker> worker_;
  std::shared_ptr<Queue> pendingQueue_;
  ThreadId ownerThreadId_;
};

template <class EventT>
template <EventT E>
void EventBus<EventT>::Subscribe(ThreadId threadId, const void* subscriber, Handler<E> handler, std::string filter) {
  std::lock_guard lock(tablesMutex_);
  AddSubscription(Index(E), threadId, subscriber, Subscription{std::move(filter), std::move(handler)});
}

template <class EventT>
template <EventT E>
void EventBus<EventT>::Unsubscribe(ThreadId threadId, const void* subscriber) {
  std::lock_guard lock(tablesMutex_);
  RemoveSubscription(Index(E), threadId, subscriber);
}

template <class EventT>
template <EventT E>
void EventBus<EventT>::FireEvent(std::shared_ptr<const PayloadOf<E>> payload) {
  std::lock_guard lock(tablesMutex_);
  NotifyHandlers<E>(payload);
}

template <class EventT>
template <EventT E>
void EventBus<EventT>::NotifyHandlers(const std::shared_ptr<const PayloadOf<E>>& payload) {
  if (!payload) {
    return;
  }
  const std::string* key = EventPayload<E>::Key(*payload);
  published_[Index(E)].fetch_add(1, std::memory_order_relaxed);
  std::uint64_t delivered = 0;
  for (const auto& [threadId, subscriptions] : handlers_[Index(E)]) {
    const std::shared_ptr<Queue> queue = FindQueue(threadId);
    if (!queue) {
      continue;
    }
    for (const auto& [subscriber, subscription] : subscriptions) {
      if (key != nullptr && !subscription.filter.empty() && subscription.filter != *key) {
        continue;
      }
      queue->Post([handler = std::any_cast<const Handler<E>&>(subscription.handler), payload] { handler(payload); });
      ++delivered;
    }
  }
  delivered_[Index(E)].fetch_add(delivered, std::memory_order_relaxed);
}

extern template class EventBus<Event>;
extern template class EventQueue<EventBus<Event>>;

// The bus and queue types the library uses.
using Bus = EventBus<Event>;
using Queue = EventQueue<Bus>;

}  // namespace kestrel::event
