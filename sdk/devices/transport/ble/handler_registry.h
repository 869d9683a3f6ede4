/*
 * Keeps callbacks under tokens and lets delivery and removal overlap on different threads. A
 * delivery marks its thread in the entries under the lock, runs the handlers unlocked, and clears
 * each mark as that handler's turn ends. Removal erases the entry, then waits on the shared
 * condition variable until no other thread's mark is left in it.
 */
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace TsDevice::BLE::Platform {

// Token of one event registration; 0 is never handed out.
using EventToken = std::uint64_t;

// The handlers of one platform event. `invoke` calls every handler on the
// calling thread without the registry's lock; `remove` returns only once no call
// of that handler runs (a handler that removes itself does not wait for itself).
template <class... Args>
class HandlerRegistry {
 public:
  using Handler = std::function<void(Args...)>;

  EventToken add(Handler handler) {
    std::lock_guard lock(mutex_);
    const EventToken token = ++nextToken_;
    entries_.emplace(token, std::make_shared<Entry>(Entry{std::move(handler), {}}));
    return token;
  }

  void remove(EventToken token) {
    std::unique_lock lock(mutex_);
    const auto found = entries_.find(token);
    if (found == entries_.end()) return;
    // Holds the entry past the erase, since the wait below still reads its running list.
    const auto entry = found->second;
    entries_.erase(found);
    const auto self = std::this_thread::get_id();
    idle_.wait(lock, [&] {
      // A handler that removes itself finds its own thread here; waiting for that mark would never
      // end.
      for (const auto& id : entry->running) {
        if (id != self) return false;
      }
      return true;
    });
  }

  bool empty() const { return size() == 0; }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  void invoke(const Args&... args) {
    std::vector<std::shared_ptr<Entry>> live;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [token, entry] : entries_) {
        // Marked in the same locked step as the snapshot, so a later remove waits even if the
        // handler has not started yet.
        entry->running.push_back(std::this_thread::get_id());
        live.push_back(entry);
      }
    }
    for (const auto& entry : live) {
      struct Done {
        HandlerRegistry& registry;
        Entry& entry;
        ~Done() {
          std::lock_guard lock(registry.mutex_);
          const auto it = std::find(entry.running.begin(), entry.running.end(), std::this_thread::get_id());
          // Clears one mark only, so a nested invoke on this thread leaves the outer call's mark
          // in place.
          if (it != entry.running.end()) entry.running.erase(it);
          registry.idle_.notify_all();
        }
      } done{*this, *entry};
      bool removed = false;
      {
        // A handler earlier in this round may have removed this one, so the snapshot alone does
        // not decide.
        std::lock_guard lock(mutex_);
        removed = !isRegistered(entry);
      }
      if (!removed) entry->handler(args...);
    }
  }

 private:
  struct Entry {
    Handler handler;
    std::vector<std::thread::id> running;
  };

  bool isRegistered(const std::shared_ptr<Entry>& entry) const {
    for (const auto& [token, candidate] : entries_) {
      if (candidate == entry) return true;
    }
    return false;
  }

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::map<EventToken, std::shared_ptr<Entry>> entries_;
  EventToken nextToken_ = 0;
};

}  // namespace TsDevice::BLE::Platform
