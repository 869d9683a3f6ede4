#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "devices/sensor/rbuffer_queue.h"

namespace TsDevice::Utility {

// The queue size of every bus of the device layer.
inline constexpr std::size_t kBusCapacity = 2048;

namespace detail {
// Writes a warning through the process-wide default logger (kept out of the header).
void logBusWorkerFailure(const char* what);
}  // namespace detail

// A subscriber whose function object lives inside another shared object.
template <class... Args>
struct EventCallback {
  std::shared_ptr<std::function<void(Args...)>> callback;
};

// The device layer's publish/subscribe bus over the argument types of one event
// (a record vector, an enumeration value, a byte vector by reference, or nothing).
//
// The bus never owns a subscriber: it keeps weak references, so a subscription
// lasts as long as the subscriber keeps its function object. `notify` calls the
// live subscribers synchronously on the calling thread, in subscription order,
// with no lock held. Buses without arguments can also deliver through
// `notifyAsync`, on a worker thread of their own; that form must be owned by a
// std::shared_ptr.
template <class... Args>
class EventBus : public std::enable_shared_from_this<EventBus<Args...>> {
 public:
  using Function = std::function<void(Args...)>;
  using Callback = std::shared_ptr<Function>;

  // The subscriber lists of one bus. Any number of threads may notify, subscribe
  // and unsubscribe at once.
  class EventCallbackHolder {
   public:
    void subscribe(const Callback& callback) {
      std::unique_lock lock(callbacksLock_);
      callbacks_.emplace_back(callback);
    }

    // The entry leaves the list at the end of the next notification.
    void unsubscribe(const Callback& callback) {
      std::unique_lock lock(removedLock_);
      removed_.emplace_back(callback);
      hasRemovals_.store(true, std::memory_order_release);
    }

    // Calls every live subscriber; an empty function object is skipped. An
    // exception of a subscriber leaves here and the later subscribers are not
    // called. Expired entries are unlinked (once, also when two threads walk
    // the list together) and pending removals are applied.
    template <class... A>
    void notify(const A&... args) {
      bool sawExpired = false;
      std::vector<Callback> live;
      {
        std::shared_lock lock(callbacksLock_);
        live.reserve(callbacks_.size());
        for (const auto& entry : callbacks_) {
          if (auto strong = entry.lock()) {
            live.push_back(std::move(strong));
          } else {
            sawExpired = true;
          }
        }
      }
      struct Finish {
        EventCallbackHolder& holder;
        bool sawExpired;
        ~Finish() {
          if (sawExpired) holder.pruneExpired();
          holder.applyRemovals();
        }
      } finish{*this, sawExpired};
      for (const auto& callback : live) {
        if (*callback) (*callback)(args...);
      }
    }

    std::size_t subscriberCount() const {
      std::shared_lock lock(callbacksLock_);
      return callbacks_.size();
    }

   private:
    void pruneExpired() {
      std::unique_lock lock(callbacksLock_);
      std::erase_if(callbacks_, [](const std::weak_ptr<Function>& entry) { return entry.expired(); });
    }

    void applyRemovals() {
      if (!hasRemovals_.load(std::memory_order_acquire)) return;
      std::scoped_lock both(callbacksLock_, removedLock_);
      std::vector<std::shared_ptr<Function>> targets;
      targets.reserve(removed_.size());
      for (const auto& entry : removed_) {
        if (auto strong = entry.lock()) targets.push_back(std::move(strong));
      }
      std::erase_if(callbacks_, [&targets](const std::weak_ptr<Function>& entry) {
        const auto strong = entry.lock();
        return strong && std::find(targets.begin(), targets.end(), strong) != targets.end();
      });
      removed_.clear();
      hasRemovals_.store(false, std::memory_order_release);
    }

    std::vector<std::weak_ptr<Function>> callbacks_;
    std::vector<std::weak_ptr<Function>> removed_;
    std::atomic<bool> hasRemovals_{false};
    mutable std::shared_mutex callbacksLock_;
    std::shared_mutex removedLock_;
  };

  // `capacity`: slots of the queue of pending queued emissions (kBusCapacity in the layer).
  explicit EventBus(std::size_t capacity) : holder_(std::make_shared<EventCallbackHolder>()), queue_(capacity) {}
  EventBus(const EventBus&) = delete;
  EventBus& operator=(const EventBus&) = delete;

  void subscribe(const Callback& callback) { holder_->subscribe(callback); }
  void subscribe(const EventCallback<Args...>& callback) { holder_->subscribe(callback.callback); }
  void unsubscribe(const Callback& callback) { holder_->unsubscribe(callback); }
  void unsubscribe(const EventCallback<Args...>& callback) { holder_->unsubscribe(callback.callback); }

  // Delivers on the calling thread. Subscribers that take their argument by
  // value each receive their own copy.
  void notify(const std::remove_cvref_t<Args>&... args) { holder_->notify(args...); }

  // Queues one emission and returns at once; the bus's worker thread calls every
  // live subscriber once per emission, in order. With `capacity` emissions
  // pending, the oldest is overwritten. A subscriber's exception is logged and
  // the worker goes on. Throws std::bad_weak_ptr when the bus is not owned by a
  // std::shared_ptr, and the standard system error when no thread can be made.
  void notifyAsync() requires(sizeof...(Args) == 0) {
    [[maybe_unused]] const auto owner = this->shared_from_this();  // refuses a bus nobody shares
    queue_.push({});
    startWorker();
    wakeup_.notify_one();
  }

  std::size_t subscriberCount() const { return holder_->subscriberCount(); }
  bool workerRunning() const { return workerRunning_.load(std::memory_order_acquire); }

 private:
  static constexpr int kIdleChecks = 1000;

  void startWorker() {
    if (workerRunning_.exchange(true, std::memory_order_acq_rel)) return;
    try {
      std::thread([weak = this->weak_from_this()] { workerLoop(weak); }).detach();
    } catch (...) {
      workerRunning_.store(false, std::memory_order_release);
      throw;
    }
  }

  // Holds the bus only for one step, so destroying the bus ends the worker at
  // its next step.
  static void workerLoop(const std::weak_ptr<EventBus>& weak) {
    int idle = kIdleChecks;
    for (;;) {
      const auto bus = weak.lock();
      if (!bus) return;
      if (!bus->queue_.hasPending()) {
        std::unique_lock lock(bus->wakeupMutex_);
        bus->wakeup_.wait_for(lock, std::chrono::nanoseconds(500));
      }
      std::tuple<std::remove_cvref_t<Args>...> item;
      if (!bus->queue_.take(item)) {
        if (--idle > 0) continue;
        bus->workerRunning_.store(false, std::memory_order_release);
        // An emission that came while this worker was ending is still delivered.
        if (bus->queue_.hasPending()) {
          try {
            bus->startWorker();
          } catch (const std::exception& e) {
            detail::logBusWorkerFailure(e.what());
          }
        }
        return;
      }
      try {
        bus->holder_->notify();
      } catch (const std::exception& e) {
        detail::logBusWorkerFailure(e.what());
      } catch (...) {
        detail::logBusWorkerFailure("unknown exception");
      }
      idle = kIdleChecks;
    }
  }

  std::shared_ptr<EventCallbackHolder> holder_;
  RBufferQueue<std::tuple<std::remove_cvref_t<Args>...>> queue_;
  std::atomic<bool> workerRunning_{false};
  std::condition_variable wakeup_;
  std::mutex wakeupMutex_;
};

}  // namespace TsDevice::Utility
