#pragma once

// Visiting a state union (a std::variant of state variants):
//   when(state, [](const Loading&) {...}, [](const Shown& s) {...});
// needs one handler per variant (checked at compile time);
//   maybeWhen(state, orElse, [](const Shown& s) {...});
// calls orElse for the variants without a handler.

#include <utility>
#include <variant>

template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

template <typename Variant, typename... Handlers>
decltype(auto) when(Variant&& state, Handlers&&... handlers) {
  return std::visit(Overloaded{std::forward<Handlers>(handlers)...}, std::forward<Variant>(state));
}

template <typename Variant, typename OrElse, typename... Handlers>
decltype(auto) maybeWhen(Variant&& state, OrElse&& orElse, Handlers&&... handlers) {
  return std::visit(Overloaded{std::forward<Handlers>(handlers)..., [&orElse](const auto&) { return orElse(); }},
                    std::forward<Variant>(state));
}
