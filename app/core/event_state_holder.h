#pragma once

// A state holder driven by events. Events are handled one at a time, in the order in
// which they were added: an event added while a handler runs (or while an
// asynchronous handler holds its completion) waits until that handler is done.
// A handler that throws is reported; the last published state stays in place and the
// next event is handled. A closed holder drops its queued events and ignores `add`.
//
// `Event` is one type or a std::variant of event types; `on<E>` registers the handler
// of one of them. An event without a handler is reported and dropped.
//
// UI thread only.

#include <deque>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>

#include "app/core/state_holder.h"

template <typename T>
struct IsVariant : std::false_type {};
template <typename... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

template <typename Event, typename State>
class EventStateHolder : public StateHolder<State> {
 public:
  // Marks the end of an asynchronous handler: complete() (or destroying the last copy)
  // lets the next queued event run. Completing twice does nothing.
  class Completion {
   public:
    Completion() = default;
    void complete() {
      if (auto done = std::exchange(done_, {})) done->finish();
    }

   private:
    friend class EventStateHolder;
    struct Done {
      std::function<void()> onFinish;
      bool finished = false;
      void finish() {
        if (finished) return;
        finished = true;
        if (onFinish) onFinish();
      }
      ~Done() { finish(); }
    };
    explicit Completion(std::shared_ptr<Done> done) : done_(std::move(done)) {}
    std::shared_ptr<Done> done_;
  };

  // Handed to a handler: emits states for this holder while the handler is running.
  // An emission after the handler has finished, or after the holder was closed or
  // destroyed, is dropped. A listener reached by an emission may destroy the holder;
  // the handler must then not touch the holder again (the emitter stays safe to call).
  class Emitter {
   public:
    void operator()(State state) const {
      if (isDone() || !alive_.alive()) return;
      holder_->emitFromHandler(std::move(state));  // may destroy the holder
    }
    bool isDone() const { return run_->finished && !run_->holding; }

    // Keeps the handler running past its return; the returned completion ends it.
    Completion hold() {
      run_->holding = true;
      auto done = std::make_shared<typename Completion::Done>();
      done->onFinish = [run = run_, alive = alive_, holder = holder_] {
        if (!run->holding) return;  // the handler failed and is already over
        run->holding = false;
        if (alive.alive()) holder->handlerFinished();
      };
      return Completion(std::move(done));
    }

   private:
    friend class EventStateHolder;
    struct Run {
      bool finished = false;
      bool holding = false;
    };
    Emitter(EventStateHolder* holder, AliveToken alive)
        : holder_(holder), alive_(std::move(alive)), run_(std::make_shared<Run>()) {}
    EventStateHolder* holder_;
    AliveToken alive_;
    std::shared_ptr<Run> run_;
  };

  using StateHolder<State>::StateHolder;

  // Queues an event; ignored once the holder is closed.
  void add(Event event) {
    if (this->isClosed()) return;
    queue_.push_back(std::move(event));
    drain();
  }

 protected:
  template <typename E>
  void on(std::function<void(const E&, Emitter&)> handler) {
    if constexpr (IsVariant<Event>::value) {
      handlers_[std::type_index(typeid(E))] = [handler = std::move(handler)](const Event& event, Emitter& publish) {
        handler(std::get<E>(event), publish);
      };
    } else {
      static_assert(std::is_same_v<E, Event>, "a handler takes the holder's event type");
      handlers_[std::type_index(typeid(E))] = std::move(handler);
    }
  }

  void onClose() override { queue_.clear(); }

 private:
  using Handler = std::function<void(const Event&, Emitter&)>;

  void emitFromHandler(State state) { this->emitState(std::move(state)); }

  void handlerFinished() {
    busy_ = false;
    drain();
  }

  void drain() {
    if (draining_) return;
    draining_ = true;
    const AliveToken alive = this->aliveToken();
    while (!busy_ && !queue_.empty() && !this->isClosed()) {
      Event event = std::move(queue_.front());
      queue_.pop_front();
      handle(event);
      if (!alive.alive()) return;  // the handler or a listener destroyed the holder
    }
    draining_ = false;
  }

  void handle(const Event& event) {
    std::type_index type = typeid(Event);
    if constexpr (IsVariant<Event>::value) {
      type = std::visit([](const auto& e) { return std::type_index(typeid(e)); }, event);
    }
    auto it = handlers_.find(type);
    if (it == handlers_.end()) {
      state_holder_detail::reportError("event without handler", nullptr);
      return;
    }
    Handler handler = it->second;
    const AliveToken alive = this->aliveToken();
    Emitter emitter(this, alive);
    busy_ = true;
    try {
      handler(event, emitter);
    } catch (...) {
      state_holder_detail::reportError("event handler", std::current_exception());
      emitter.run_->holding = false;  // a failed handler is over
    }
    if (!alive.alive()) return;  // the handler destroyed the holder
    emitter.run_->finished = true;
    if (!emitter.run_->holding) busy_ = false;
  }

  std::unordered_map<std::type_index, Handler> handlers_;
  std::deque<Event> queue_;
  bool busy_ = false;
  bool draining_ = false;
};
