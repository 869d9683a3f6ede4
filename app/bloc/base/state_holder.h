#pragma once

// The base of every state holder: one current state, replaced by emitting a new one.
//
// - A state equal to the current one is not delivered. States of types with value
//   equality compare by value; a family without value equality is held as
//   std::shared_ptr<const T>, so states compare by identity: every newly built
//   state reaches the listeners and re-emitting the current object reaches nobody.
// - Listeners see the previous and the current state of every delivered change, in
//   the order of emission; a state emitted from inside a listener is delivered after
//   the current delivery has reached every listener.
// - A closed holder emits nothing and delivers nothing; closing twice does nothing.
//
// UI thread only.

#include <QDebug>

#include <concepts>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/bloc/base/subscription.h"

namespace state_holder_detail {

template <typename State>
bool sameState(const State& a, const State& b) {
  if constexpr (std::equality_comparable<State>) {
    return a == b;
  } else {
    return false;  // no equality: every emission is a change
  }
}

// Where a holder reports an exception thrown by a listener or an event handler.
void reportError(const char* where, std::exception_ptr error);

}  // namespace state_holder_detail

template <typename State>
class StateHolder {
 public:
  using Listener = std::function<void(const State& previous, const State& current)>;

  explicit StateHolder(State initial) : state_(std::move(initial)) {}
  StateHolder(const StateHolder&) = delete;
  StateHolder& operator=(const StateHolder&) = delete;
  virtual ~StateHolder() { listeners_->entries.clear(); }

  const State& state() const { return state_; }
  bool isClosed() const { return closed_; }

  // Adds a listener for the changes after this call. A listener that throws is
  // reported and the other listeners still run.
  [[nodiscard]] Subscription listen(Listener listener) {
    const auto id = listeners_->nextId++;
    listeners_->entries.push_back({id, std::move(listener)});
    std::weak_ptr<Listeners> weak = listeners_;
    return Subscription([weak, id] {
      if (auto listeners = weak.lock())
        std::erase_if(listeners->entries, [id](const Entry& e) { return e.id == id; });
    });
  }

  // Listener of the current state only.
  [[nodiscard]] Subscription onState(std::function<void(const State&)> listener) {
    return listen([listener = std::move(listener)](const State&, const State& current) {
      listener(current);
    });
  }

  // Stops the holder: later emissions are ignored and the listeners are dropped.
  // Runs onClose() once.
  void close() {
    if (closed_) return;
    closed_ = true;
    pending_.clear();
    listeners_->entries.clear();
    onClose();
  }

 protected:
  // Replaces the current state and tells the listeners, unless the holder is closed or
  // `next` equals the current state. (Not called emit: that is a Qt keyword.)
  void emitState(State next) {
    if (closed_ || state_holder_detail::sameState(state_, next)) return;
    State previous = std::exchange(state_, std::move(next));
    pending_.push_back({std::move(previous), state_});
    if (delivering_) return;
    delivering_ = true;
    while (!pending_.empty() && !closed_) {
      Change change = std::move(pending_.front());
      pending_.pop_front();
      deliver(change);
    }
    delivering_ = false;
  }

  // Called once by close(); holders stop their timers and subscriptions here.
  virtual void onClose() {}

 private:
  struct Entry {
    std::uint64_t id;
    Listener listener;
  };
  struct Listeners {
    std::vector<Entry> entries;
    std::uint64_t nextId = 1;
  };
  struct Change {
    State previous;
    State current;
  };

  void deliver(const Change& change) {
    // Listeners added during delivery first see the next change; removed ones are skipped.
    std::vector<std::uint64_t> ids;
    ids.reserve(listeners_->entries.size());
    for (const auto& entry : listeners_->entries) ids.push_back(entry.id);
    auto keep = listeners_;  // a listener may destroy the holder's last subscription
    for (auto id : ids) {
      if (closed_) return;
      auto it = std::find_if(keep->entries.begin(), keep->entries.end(),
                             [id](const Entry& e) { return e.id == id; });
      if (it == keep->entries.end()) continue;
      Listener listener = it->listener;  // the entry may go away while it runs
      try {
        listener(change.previous, change.current);
      } catch (...) {
        state_holder_detail::reportError("state listener", std::current_exception());
      }
    }
  }

  State state_;
  bool closed_ = false;
  bool delivering_ = false;
  std::deque<Change> pending_;
  std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
};
