#pragma once

// A list of listeners that stays safe while it calls them: a listener may add or
// remove listeners, or destroy the object that owns the list, during a call.
//
// - notify() calls the listeners present when it starts, in the order they were
//   added; one removed meanwhile is skipped, one added meanwhile waits for the next
//   notify(). A listener that throws is reported under `where` and the others still run.
// - notify() returns false when the list was destroyed during the call; the owner must
//   then return at once without touching its members.
//
// UI thread only.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/subscription.h"

namespace listener_list_detail {
// Where a listener's exception is reported (a warning on the application's log).
void reportError(const char* where, std::exception_ptr error);
}  // namespace listener_list_detail

template <typename... Args>
class ListenerList {
 public:
  using Listener = std::function<void(const Args&...)>;

  ListenerList() = default;
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;
  ~ListenerList() {
    shared_->alive = false;
    shared_->entries.clear();
  }

  // The subscription removes the listener; it may outlive the list.
  [[nodiscard]] Subscription add(Listener listener) {
    const auto id = shared_->nextId++;
    shared_->entries.push_back({id, std::move(listener)});
    std::weak_ptr<Shared> weak = shared_;
    return Subscription([weak, id] {
      if (auto shared = weak.lock()) std::erase_if(shared->entries, [id](const Entry& e) { return e.id == id; });
    });
  }

  void clear() { shared_->entries.clear(); }
  bool empty() const { return shared_->entries.empty(); }

  bool notify(const char* where, const Args&... args) {
    auto shared = shared_;  // outlives the list if a listener destroys it
    std::vector<std::uint64_t> ids;
    ids.reserve(shared->entries.size());
    for (const auto& entry : shared->entries) ids.push_back(entry.id);
    for (auto id : ids) {
      if (!shared->alive) return false;
      auto it =
          std::find_if(shared->entries.begin(), shared->entries.end(), [id](const Entry& e) { return e.id == id; });
      if (it == shared->entries.end()) continue;
      Listener listener = it->listener;  // the entry may go away while it runs
      try {
        listener(args...);
      } catch (...) {
        listener_list_detail::reportError(where, std::current_exception());
      }
    }
    return shared->alive;
  }

 private:
  struct Entry {
    std::uint64_t id;
    Listener listener;
  };
  struct Shared {
    std::vector<Entry> entries;
    std::uint64_t nextId = 1;
    bool alive = true;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};
