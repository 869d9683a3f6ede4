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

#include <concepts>
#include <deque>
#include <memory>
#include <utility>

#include "app/core/lifetime.h"
#include "app/core/listener_list.h"
#include "app/core/subscription.h"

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
using listener_list_detail::reportError;

}  // namespace state_holder_detail

template <typename State>
class StateHolder {
 public:
  using StateType = State;
  using Listener = std::function<void(const State& previous, const State& current)>;

  explicit StateHolder(State initial) : state_(std::move(initial)) {}
  StateHolder(const StateHolder&) = delete;
  StateHolder& operator=(const StateHolder&) = delete;
  virtual ~StateHolder() = default;

  const State& state() const { return state_; }
  bool isClosed() const { return closed_; }

  // Adds a listener for the changes after this call. A listener that throws is
  // reported and the other listeners still run. A listener may destroy the holder;
  // the listeners after it are then not called.
  [[nodiscard]] Subscription listen(Listener listener) { return listeners_.add(std::move(listener)); }

  // Listener of the current state only.
  [[nodiscard]] Subscription onState(std::function<void(const State&)> listener) {
    return listen([listener = std::move(listener)](const State&, const State& current) { listener(current); });
  }

  // Stops the holder: later emissions are ignored and the listeners are dropped (also
  // those that a delivery under way has not reached yet). Runs onClose() once.
  void close() {
    if (closed_) return;
    closed_ = true;
    pending_.clear();
    listeners_.clear();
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
      if (!listeners_.notify("state listener", change.previous, change.current))
        return;  // a listener destroyed the holder: touch nothing of it
    }
    delivering_ = false;
  }

  // Called once by close(); holders stop their timers and subscriptions here.
  virtual void onClose() {}

  // Whether this holder still exists; for code that calls out and then goes on.
  AliveToken aliveToken() const { return lifetime_.token(); }

 private:
  struct Change {
    State previous;
    State current;
  };

  State state_;
  bool closed_ = false;
  bool delivering_ = false;
  std::deque<Change> pending_;
  ListenerList<State, State> listeners_;
  Lifetime lifetime_;
};
