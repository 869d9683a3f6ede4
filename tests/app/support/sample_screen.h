#pragma once

// The shape of a screen and its state holder on the application frame.
//
// SampleCounterCubit is a screen-local holder: the screen provides it in its own scope,
// so it is built when the screen first reads it and closed when the screen goes.
// SampleSessionCubit stands for a holder of the root view's tree, provided above the
// navigator. The screen binds both once, in its constructor, and keeps no subscription,
// scope or holder members: the frame ties all of them to the screen's lifetime.

#include <QWidget>

#include <memory>
#include <string>
#include <variant>

#include "app/core/event_state_holder.h"
#include "app/core/state_holder.h"

struct SampleCount {
  int value = 0;
  bool operator==(const SampleCount&) const = default;
};

struct SampleIncrement {};
struct SampleReset {};
using SampleCounterEvent = std::variant<SampleIncrement, SampleReset>;

class SampleCounterCubit : public EventStateHolder<SampleCounterEvent, SampleCount> {
 public:
  SampleCounterCubit();
};

// The signed-in state of the sample: signed out makes the screen leave.
struct SampleSession {
  std::string user;
  bool signedIn = true;
  bool operator==(const SampleSession&) const = default;
};

class SampleSessionCubit : public StateHolder<SampleSession> {
 public:
  explicit SampleSessionCubit(std::string user) : StateHolder(SampleSession{std::move(user)}) {}
  void signOut() { emitState(SampleSession{state().user, false}); }
};

class SampleScreen : public QWidget {
  Q_OBJECT

 public:
  explicit SampleScreen(QWidget* parent = nullptr);
};
