#pragma once

// The completion of a route: it completes once, when the route ends, with the value the
// route was popped with (none when it was popped without one, removed or replaced).
// An invalid future stands for a route that was never pushed (no navigator); its
// continuations never run. UI thread only.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

template <typename T>
class RouteFuture {
 public:
  RouteFuture() = default;  // invalid

  static RouteFuture pending() {
    RouteFuture future;
    future.state_ = std::make_shared<State>();
    return future;
  }

  bool valid() const { return state_ != nullptr; }
  bool isCompleted() const { return state_ && state_->completed; }
  // The result once completed; none before that or when the route ended without one.
  std::optional<T> result() const { return state_ ? state_->result : std::nullopt; }

  // Runs `continuation` when the route ends (at once when it already has).
  void then(std::function<void(std::optional<T>)> continuation) const {
    if (!state_) return;
    if (state_->completed) {
      continuation(state_->result);
    } else {
      state_->continuations.push_back(std::move(continuation));
    }
  }

  void complete(std::optional<T> value) const {
    if (!state_ || state_->completed) return;
    state_->completed = true;
    state_->result = std::move(value);
    auto continuations = std::exchange(state_->continuations, {});
    for (auto& continuation : continuations) continuation(state_->result);
  }

 private:
  struct State {
    bool completed = false;
    std::optional<T> result;
    std::vector<std::function<void(std::optional<T>)>> continuations;
  };
  std::shared_ptr<State> state_;
};

// The route's raw result as T: none when it is empty or of another type.
template <typename T>
RouteFuture<T> routeResultAs(const RouteFuture<std::any>& raw) {
  if (!raw.valid()) return {};
  auto typed = RouteFuture<T>::pending();
  raw.then([typed](std::optional<std::any> value) {
    if (value && value->has_value()) {
      if (const T* result = std::any_cast<T>(&*value)) {
        typed.complete(*result);
        return;
      }
    }
    typed.complete(std::nullopt);
  });
  return typed;
}
