#pragma once

// The completion of a route: it completes once, when the route ends, with the value the
// route was popped with (none when it was popped without one, removed or replaced).
// Continuations never run inside the change of the route stack that ended the route:
// they are queued on the UI thread and run once that change is over, so a continuation
// may push or pop routes freely. An invalid future stands for a route that was never
// pushed (no navigator); its continuations never run. UI thread only.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace route_future_detail {
// Runs `call` on a later turn of the UI thread's event loop.
void post(std::function<void()> call);
}  // namespace route_future_detail

template <typename T>
class RouteFuture;

template <typename T>
RouteFuture<T> routeResultAs(const RouteFuture<std::any>& raw);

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
  // True as soon as the route has ended (its continuations may still be queued).
  bool isCompleted() const { return state_ && state_->completed; }
  // The result once completed; none before that or when the route ended without one.
  std::optional<T> result() const { return state_ ? state_->result : std::nullopt; }

  // Runs `continuation` on a later turn after the route has ended (also when it
  // already has).
  void then(std::function<void(std::optional<T>)> continuation) const {
    if (!state_) return;
    if (state_->completed) {
      route_future_detail::post(
          [state = state_, continuation = std::move(continuation)] { continuation(state->result); });
    } else {
      state_->continuations.push_back(std::move(continuation));
    }
  }

  void complete(std::optional<T> value) const {
    if (!state_ || state_->completed) return;
    state_->completed = true;
    state_->result = std::move(value);
    for (auto& follower : std::exchange(state_->followers, {})) follower(state_->result);
    auto continuations = std::exchange(state_->continuations, {});
    if (continuations.empty()) return;
    route_future_detail::post([state = state_, continuations = std::move(continuations)] {
      for (const auto& continuation : continuations) continuation(state->result);
    });
  }

 private:
  template <typename U>
  friend RouteFuture<U> routeResultAs(const RouteFuture<std::any>& raw);

  struct State {
    bool completed = false;
    std::optional<T> result;
    std::vector<std::function<void(std::optional<T>)>> continuations;
    // Futures derived from this one: completed at once, with their own queued continuations.
    std::vector<std::function<void(const std::optional<T>&)>> followers;
  };
  std::shared_ptr<State> state_;
};

// The route's raw result as T: none when it is empty or of another type.
template <typename T>
RouteFuture<T> routeResultAs(const RouteFuture<std::any>& raw) {
  if (!raw.valid()) return {};
  auto typed = RouteFuture<T>::pending();
  auto convert = [typed](const std::optional<std::any>& value) {
    if (value && value->has_value()) {
      if (const T* result = std::any_cast<T>(&*value)) {
        typed.complete(*result);
        return;
      }
    }
    typed.complete(std::nullopt);
  };
  if (raw.isCompleted()) {
    convert(raw.result());
  } else {
    raw.state_->followers.push_back(std::move(convert));
  }
  return typed;
}
