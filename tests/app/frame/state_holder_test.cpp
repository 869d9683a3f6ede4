/*
 * Fixes the delivery rules of state holders and of the event-driven holders that queue their work.
 * A holder passes a state to its listeners only when it differs from the current one, and a state
 * emitted during a delivery waits until that delivery is over. An event holder feeds events one at
 * a time to handlers, which publish states through an emitter. Many tests close or destroy the
 * holder in the middle of this, because listeners, emitters, completions and subscriptions can all
 * outlive it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/core/event_state_holder.h"
#include "app/core/state_holder.h"
#include "app/core/when.h"

namespace {

// A value state family (a union of variants with value equality).
struct Loading {
  // With no members to compare, any two Loading values are equal, so emitting Loading twice in a
  // row delivers nothing.
  bool operator==(const Loading&) const = default;
};
struct Shown {
  std::string text;
  bool operator==(const Shown&) const = default;
};
using HelpState = std::variant<Loading, Shown>;

// Makes emitState callable from the tests through the using declaration and counts onClose calls,
// so a second close() can be seen to do nothing.
class HelpHolder : public StateHolder<HelpState> {
 public:
  HelpHolder() : StateHolder(Loading{}) {}
  using StateHolder::emitState;
  int closes = 0;

 protected:
  void onClose() override { ++closes; }
};

// A state family without value equality: states compare by identity.
struct DeviceState {
  int battery = 0;
};
using DeviceStatePtr = std::shared_ptr<const DeviceState>;

// The state is a shared pointer, whose equality compares addresses; two objects with equal fields
// therefore count as different states.
class DeviceHolder : public StateHolder<DeviceStatePtr> {
 public:
  DeviceHolder() : StateHolder(std::make_shared<const DeviceState>()) {}
  using StateHolder::emitState;
};

std::string describe(const HelpState& state) {
  return when(
      state, [](const Loading&) { return std::string("loading"); },
      [](const Shown& shown) { return "shown:" + shown.text; });
}

TEST(StateHolder, DeliversOnlyStatesThatDifferWithPreviousAndCurrent) {
  HelpHolder holder;
  std::vector<std::string> seen;
  auto subscription = holder.listen([&](const HelpState& previous, const HelpState& current) {
    seen.push_back(describe(previous) + "->" + describe(current));
  });

  holder.emitState(Loading{});  // equal to the current state
  holder.emitState(Shown{"a"});
  holder.emitState(Shown{"a"});  // equal by value
  holder.emitState(Shown{"b"});
  holder.emitState(Loading{});

  // Five emissions give three deliveries: the first Loading and the second "a" equal the state
  // current at that moment. The previous value in each step is the last one delivered.
  EXPECT_EQ(seen, (std::vector<std::string>{"loading->shown:a", "shown:a->shown:b", "shown:b->loading"}));
  EXPECT_EQ(describe(holder.state()), "loading");
}

TEST(StateHolder, StatesWithoutValueEqualityCompareByIdentity) {
  DeviceHolder holder;
  int deliveries = 0;
  auto subscription = holder.onState([&](const DeviceStatePtr&) { ++deliveries; });

  holder.emitState(std::make_shared<const DeviceState>());  // equal fields, new object
  holder.emitState(holder.state());                         // the current object again
  holder.emitState(std::make_shared<const DeviceState>(DeviceState{50}));

  // Three emissions, two deliveries: only the pointer already held by the holder is dropped.
  EXPECT_EQ(deliveries, 2);
  EXPECT_EQ(holder.state()->battery, 50);
}

TEST(StateHolder, StateEmittedByAListenerFollowsTheCurrentDelivery) {
  HelpHolder holder;
  std::vector<std::string> log;
  auto first = holder.onState([&](const HelpState& state) {
    log.push_back("first " + describe(state));
    // Emits from inside a delivery, before the second listener has heard "a".
    if (std::holds_alternative<Shown>(state) && std::get<Shown>(state).text == "a") holder.emitState(Shown{"b"});
  });
  auto second = holder.onState([&](const HelpState& state) { log.push_back("second " + describe(state)); });

  holder.emitState(Shown{"a"});

  // "b" waits until both listeners have had "a". Delivered at once, it would reach the second
  // listener ahead of "a" and leave it with the older state last.
  EXPECT_EQ(log, (std::vector<std::string>{"first shown:a", "second shown:a", "first shown:b", "second shown:b"}));
}

TEST(StateHolder, ClosedHolderEmitsNothingAndClosesOnce) {
  HelpHolder holder;
  int deliveries = 0;
  auto subscription = holder.onState([&](const HelpState&) { ++deliveries; });

  holder.close();
  holder.close();
  holder.emitState(Shown{"late"});

  EXPECT_TRUE(holder.isClosed());
  EXPECT_EQ(holder.closes, 1);
  EXPECT_EQ(deliveries, 0);
  // The late emission changes neither the listeners' count nor the stored state.
  EXPECT_TRUE(std::holds_alternative<Loading>(holder.state()));
}

TEST(StateHolder, CancelledOrFailingListenersDoNotDisturbTheOthers) {
  HelpHolder holder;
  int kept = 0;
  int cancelled = 0;
  // Subscribed first so that its exception comes before the other listeners' turn. The exception
  // must not leave emitState, or this test would fail at the call.
  auto throwing = holder.onState([](const HelpState&) { throw std::runtime_error("listener fault"); });
  auto gone = holder.onState([&](const HelpState&) { ++cancelled; });
  auto stays = holder.onState([&](const HelpState&) { ++kept; });

  gone.cancel();
  holder.emitState(Shown{"x"});

  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(kept, 1);
}

TEST(StateHolder, ListenerThatDestroysItsHolderEndsTheDelivery) {
  auto holder = std::make_unique<HelpHolder>();
  std::vector<std::string> log;
  // The listener takes the unique_ptr by reference and destroys the holder while its emitState is
  // still running. The delivery must then end without using the holder again.
  auto closer = holder->onState([&](const HelpState&) {
    log.push_back("closer");
    holder.reset();  // the screen closes its own holder while it is told
  });
  auto later = holder->onState([&](const HelpState&) { log.push_back("later"); });

  holder->emitState(Shown{"bye"});

  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"closer"})) << "a destroyed holder tells nobody else";
}

TEST(StateHolder, ListenerThatClosesItsHolderStopsLaterListenersAndQueuedStates) {
  HelpHolder holder;
  std::vector<std::string> log;
  auto first = holder.onState([&](const HelpState& state) {
    log.push_back("first " + describe(state));
    // Emitted before close(), so the state is waiting in the queue when the holder closes. Neither
    // it nor the second listener's turn for "a" may follow.
    holder.emitState(Shown{"queued"});
    holder.close();
  });
  auto second = holder.onState([&](const HelpState& state) { log.push_back("second " + describe(state)); });

  holder.emitState(Shown{"a"});

  EXPECT_EQ(log, (std::vector<std::string>{"first shown:a"}));
}

TEST(StateHolder, SubscriptionMayOutliveItsHolder) {
  // Declared outside the block so that it is still there after the holder's destructor has run.
  Subscription subscription;
  {
    HelpHolder holder;
    subscription = holder.onState([](const HelpState&) {});
  }
  subscription.cancel();  // nothing left to remove; must not touch the gone holder
  EXPECT_FALSE(subscription.active());
}

TEST(When, MaybeWhenFallsBackForVariantsWithoutHandler) {
  HelpState shown = Shown{"t"};
  HelpState loading = Loading{};
  // The fallback comes first and takes no argument; the handlers after it cover only some
  // variants. Shown has one, Loading does not and yields "other".
  auto text = [](const HelpState& state) {
    return maybeWhen(
        state, [] { return std::string("other"); }, [](const Shown& s) { return s.text; });
  };
  EXPECT_EQ(text(shown), "t");
  EXPECT_EQ(text(loading), "other");
}

// Event-driven holder: a counter with a synchronous, an asynchronous and a failing event.
struct Increment {
  int by = 1;
};
struct IncrementLater {};
struct Fail {};
using CounterEvent = std::variant<Increment, IncrementLater, Fail>;

// Registers its handlers in the constructor, with a running total that starts at 0. The public
// members let a test see which handlers ran, and finish an asynchronous one by hand.
class CounterHolder : public EventStateHolder<CounterEvent, int> {
 public:
  CounterHolder() : EventStateHolder(0) {
    on<Increment>([this](const Increment& event, Emitter& publish) {
      handled.push_back("inc" + std::to_string(event.by));
      // Worked out before publishing, because a listener may destroy the holder during that call.
      // When it is false, nothing of the holder is touched afterwards.
      const bool addMore = event.by == 1 && addDuringHandler;
      publish(state() + event.by);  // a listener may destroy the holder here
      if (addMore) {
        addDuringHandler = false;
        // Only queued here, as the handler for the current event is still running.
        add(Increment{10});
      }
    });
    on<IncrementLater>([this](const IncrementLater&, Emitter& publish) {
      handled.push_back("later");
      // The emitter is copied so that it can be used after this handler returns. hold() keeps the
      // event open until laterDone.complete() is called.
      laterEmit = publish;
      laterDone = publish.hold();
    });
    on<Fail>([this](const Fail&, Emitter& publish) {
      handled.push_back("fail");
      // Published before the throw, so the state is already -1 when the handler fails.
      publish(-1);
      throw std::runtime_error("handler fault");
    });
  }

  std::vector<std::string> handled;
  bool addDuringHandler = false;
  // Empty until an IncrementLater event has been handled, so tests must add one before they
  // dereference it.
  std::optional<Emitter> laterEmit;
  Completion laterDone;
};

TEST(EventStateHolder, EventAddedDuringAHandlerWaitsForIt) {
  CounterHolder holder;
  std::vector<int> states;
  auto subscription = holder.onState([&](int s) { states.push_back(s); });
  holder.addDuringHandler = true;

  holder.add(Increment{1});
  holder.add(Increment{2});

  // The first add runs 1 and then the queued 10 before it returns, so 2 comes last. The totals are
  // 1, 1+10=11 and 11+2=13.
  EXPECT_EQ(holder.handled, (std::vector<std::string>{"inc1", "inc10", "inc2"}));
  EXPECT_EQ(states, (std::vector<int>{1, 11, 13}));
}

TEST(EventStateHolder, AsynchronousHandlerHoldsBackLaterEventsUntilItCompletes) {
  CounterHolder holder;
  holder.add(IncrementLater{});
  holder.add(Increment{5});
  // Increment{5} is queued but not handled, since the earlier event is still held open.
  EXPECT_EQ(holder.handled, (std::vector<std::string>{"later"}));

  (*holder.laterEmit)(100);  // still running: its emission counts
  EXPECT_EQ(holder.state(), 100);
  holder.laterDone.complete();

  // Completing releases the queue at once: the waiting event adds 5 to the published 100.
  EXPECT_EQ(holder.handled, (std::vector<std::string>{"later", "inc5"}));
  EXPECT_EQ(holder.state(), 105);
  (*holder.laterEmit)(7);  // finished: dropped
  EXPECT_EQ(holder.state(), 105);
}

TEST(EventStateHolder, FailingHandlerKeepsWhatItPublishedAndTheQueueGoesOn) {
  CounterHolder holder;
  holder.add(Fail{});
  holder.add(Increment{3});
  EXPECT_EQ(holder.handled, (std::vector<std::string>{"fail", "inc3"}));
  EXPECT_EQ(holder.state(), 2);  // -1 published before the fault, then +3
}

TEST(EventStateHolder, ClosingDropsQueuedEventsAndLaterOnes) {
  CounterHolder holder;
  holder.add(IncrementLater{});
  holder.add(Increment{1});
  holder.close();
  // Completing would normally start the waiting Increment{1}; after close() that event is gone,
  // and the state stays at its initial 0.
  holder.laterDone.complete();
  holder.add(Increment{2});
  (*holder.laterEmit)(9);

  EXPECT_EQ(holder.handled, (std::vector<std::string>{"later"}));
  EXPECT_EQ(holder.state(), 0);
}

TEST(EventStateHolder, ListenerThatDestroysTheHolderDuringAnEmissionIsSafe) {
  auto holder = std::make_unique<CounterHolder>();
  int seen = 0;
  // The reset happens inside the publish call of a handler that add() is still running, so the
  // emission, the handler and the queue loop must all cope with the missing holder.
  auto subscription = holder->onState([&](int) {
    ++seen;
    holder.reset();
  });

  holder->add(Increment{1});  // the handler's emission destroys the holder; queued events go with it

  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(seen, 1);
}

TEST(EventStateHolder, AsynchronousCompletionAfterTheHolderWasDestroyedByAListenerIsSafe) {
  auto holder = std::make_unique<CounterHolder>();
  holder->add(IncrementLater{});
  holder->add(Increment{1});
  // Copies are needed because laterEmit and laterDone are members and vanish with the holder.
  auto publish = *holder->laterEmit;
  auto done = holder->laterDone;
  auto subscription = holder->onState([&](int) { holder.reset(); });

  // Delivers 5 to the listener, which destroys the holder together with its waiting Increment{1}.
  publish(5);
  publish(6);  // dropped: the holder is gone
  done.complete();

  EXPECT_EQ(holder, nullptr);
}

TEST(EventStateHolder, CompletionOutlivingItsHolderIsHarmless) {
  auto holder = std::make_unique<CounterHolder>();
  holder->add(IncrementLater{});
  auto publish = *holder->laterEmit;
  auto done = holder->laterDone;
  // Unlike the test before, the holder goes away outside any emission, while its asynchronous
  // event is still open.
  holder.reset();

  publish(1);
  done.complete();
  // There is no value left to compare; reaching this point is the result.
  SUCCEED();
}

}  // namespace
