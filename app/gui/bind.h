#pragma once

// Binds a widget to a state holder: the one way a screen follows a holder.
//
//   bind(this, holder, {
//       .build = [this](const LoginState& s) { button_->setEnabled(s.canSend); },
//       .listen = [](const LoginState& s) { if (s.done) appRouter.goBack(); },
//       .listenWhen = [](const LoginState& a, const LoginState& b) { return a.done != b.done; },
//   });
//   bind<AuthCubit>(this, {.build = ...});   // the AuthCubit provided above the widget
//
// - build renders a state: at once with the current state, then after every change that
//   buildWhen accepts (every change when it is not given).
// - listen runs side effects (navigation, pop-ups, sounds) after every change that
//   listenWhen accepts; never for the state found when binding. It runs before build.
// - The subscription lives in a child object of the widget: destroying the widget ends
//   it. The binding keeps the holder alive while it lasts.
// - The form without a holder reads the holder from the scopes above the widget: at once
//   when the widget is already in place, else when it is first shown or moved. When the
//   provider is replaced or renewed, it follows the new holder and renders its state.
//
// A holder with live readings beside its states (one that offers onReadings) binds a widget
// to both with the readings it shows:
//
//   bindReadings(this, device, {
//       .shows = [this] { return ReadingSet{Reading::heartRate}; },
//       .build = [this](const DeviceScreenStatePtr& s, const ReadingSet& changed) {...},
//   });
//
// - build renders at once and after every state that buildWhen accepts with every reading
//   marked changed, and after a readings notification with the readings it shows that
//   changed; a notification of none of them builds nothing. `shows` is asked at every
//   notification, so it may follow what the widget shows now.
// - listen and listenWhen are as above, for states; listenReadings runs side effects of
//   the readings shown that changed, before build.
//
// A callback may destroy the widget or the holder; the binding then stops at once.
// tests/app/support/sample_screen.* shows a whole screen written this way.
// UI thread only.

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <typeindex>
#include <utility>

#include "app/core/lifetime.h"
#include "app/core/subscription.h"
#include "app/gui/widget_scope.h"

template <typename State>
struct Binding {
  using Filter = std::function<bool(const State& previous, const State& current)>;
  std::function<void(const State&)> build = {};
  Filter buildWhen = {};
  std::function<void(const State&)> listen = {};
  Filter listenWhen = {};
};

namespace bind_detail {

// Reports, once per binding, a holder that no scope above the widget provides.
void reportMissingProvider(const QWidget* widget, const std::type_index& type);

// What both bindings share: the widget, the holder followed and the following of the
// holder provided above the widget. Binding::follow(holder) takes a holder on.
template <typename Holder, typename Binding>
class FollowsHolder : public QObject {
 public:
  explicit FollowsHolder(QWidget* widget) : QObject(widget), widget_(widget) {}

  // Follows the holder provided above the widget, now and whenever it is replaced.
  void followProvided() {
    providers_ = ProviderScope::watchProviders([this](const std::type_index& type) {
      if (type == std::type_index(typeid(Holder))) resolve();
    });
    widget_->installEventFilter(this);
    resolve();
  }

 protected:
  // Runs the binding's listen for a change its listenWhen accepts, then tells whether its
  // buildWhen accepts the change for a build; false when the listener ended the binding.
  template <typename Callbacks, typename State>
  bool listenedAndBuilds(const Callbacks& binding, const State& previous, const State& current) {
    const AliveToken alive = lifetime_.token();
    if (binding.listen && (!binding.listenWhen || binding.listenWhen(previous, current))) {
      binding.listen(current);
      if (!alive.alive()) return false;
    }
    return !binding.buildWhen || binding.buildWhen(previous, current);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && !holder_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) {
      resolve();
    }
    return false;
  }

  QWidget* widget_;
  std::shared_ptr<Holder> holder_;
  Lifetime lifetime_;

 private:
  void resolve() {
    auto holder = maybeReadProvided<Holder>(widget_);
    if (!holder && !reported_ && widget_->isVisible()) {
      reported_ = true;
      reportMissingProvider(widget_, typeid(Holder));
    }
    if (holder) static_cast<Binding*>(this)->follow(std::move(holder));
  }

  Subscription providers_;
  bool reported_ = false;
};

template <typename Holder>
class HolderBinding final : public FollowsHolder<Holder, HolderBinding<Holder>> {
  using Base = FollowsHolder<Holder, HolderBinding<Holder>>;
  using Base::holder_;

 public:
  using State = typename Holder::StateType;

  HolderBinding(QWidget* widget, Binding<State> binding) : Base(widget), binding_(std::move(binding)) {}

  void follow(std::shared_ptr<Holder> holder) {
    if (holder == holder_) return;
    holder_ = std::move(holder);
    subscription_.cancel();
    if (!holder_) return;
    subscription_ =
        holder_->listen([this](const State& previous, const State& current) { changed(previous, current); });
    render(holder_->state());
  }

 private:
  void changed(const State& previous, const State& current) {
    if (this->listenedAndBuilds(binding_, previous, current)) render(current);
  }

  void render(const State& state) {
    if (binding_.build) binding_.build(state);
  }

  Binding<State> binding_;
  Subscription subscription_;
};

}  // namespace bind_detail

template <typename State, typename Changes>
struct ReadingsBinding {
  using Filter = std::function<bool(const State& previous, const State& current)>;
  std::function<Changes()> shows = {};
  std::function<void(const State&, const Changes& changed)> build = {};
  Filter buildWhen = {};
  std::function<void(const State&)> listen = {};
  Filter listenWhen = {};
  std::function<void(const Changes& changed)> listenReadings = {};
};

namespace bind_detail {

template <typename Holder>
class ReadingsHolderBinding final : public FollowsHolder<Holder, ReadingsHolderBinding<Holder>> {
  using Base = FollowsHolder<Holder, ReadingsHolderBinding<Holder>>;
  using Base::holder_;
  using Base::lifetime_;

 public:
  using State = typename Holder::StateType;
  using Changes = typename Holder::ReadingSetType;

  ReadingsHolderBinding(QWidget* widget, ReadingsBinding<State, Changes> binding)
      : Base(widget), binding_(std::move(binding)) {}

  void follow(std::shared_ptr<Holder> holder) {
    if (holder == holder_) return;
    holder_ = std::move(holder);
    states_.cancel();
    readings_.cancel();
    if (!holder_) return;
    states_ = holder_->listen([this](const State& previous, const State& current) { changed(previous, current); });
    readings_ = holder_->onReadings([this](const auto&, const Changes& changed) { readingsChanged(changed); });
    render(holder_->state(), Changes::all());
  }

 private:
  void changed(const State& previous, const State& current) {
    if (this->listenedAndBuilds(binding_, previous, current)) render(current, Changes::all());
  }

  void readingsChanged(const Changes& changed) {
    const Changes shown = binding_.shows ? changed & binding_.shows() : changed;
    if (shown.empty()) return;
    const AliveToken alive = lifetime_.token();
    if (binding_.listenReadings) {
      binding_.listenReadings(shown);
      if (!alive.alive()) return;
    }
    render(holder_->state(), shown);
  }

  void render(const State& state, const Changes& changed) {
    if (binding_.build) binding_.build(state, changed);
  }

  ReadingsBinding<State, Changes> binding_;
  Subscription states_;
  Subscription readings_;
};

}  // namespace bind_detail

// Binds `widget` to `holder`'s states and the readings it shows (see above).
template <typename Holder>
void bindReadings(QWidget* widget, std::shared_ptr<Holder> holder,
                  ReadingsBinding<typename Holder::StateType, typename Holder::ReadingSetType> binding) {
  auto* made = new bind_detail::ReadingsHolderBinding<Holder>(widget, std::move(binding));
  made->follow(std::move(holder));
}

// Binds `widget` to the states and readings of the Holder provided above it, following
// replacements.
template <typename Holder>
void bindReadings(QWidget* widget,
                  ReadingsBinding<typename Holder::StateType, typename Holder::ReadingSetType> binding) {
  auto* made = new bind_detail::ReadingsHolderBinding<Holder>(widget, std::move(binding));
  made->followProvided();
}

// Binds `widget` to `holder` (see above).
template <typename Holder>
void bind(QWidget* widget, std::shared_ptr<Holder> holder, Binding<typename Holder::StateType> binding) {
  auto* made = new bind_detail::HolderBinding<Holder>(widget, std::move(binding));
  made->follow(std::move(holder));
}

// Binds `widget` to the Holder provided above it, following replacements.
template <typename Holder>
void bind(QWidget* widget, Binding<typename Holder::StateType> binding) {
  auto* made = new bind_detail::HolderBinding<Holder>(widget, std::move(binding));
  made->followProvided();
}
