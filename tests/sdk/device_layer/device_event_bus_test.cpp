/*
 * Pins down how an event bus delivers to callbacks it does not own. The synchronous half calls
 * notify on a stack bus and checks call order, skipped and unlinked entries, and exceptions that
 * reach the caller. The queued half holds the bus in a shared_ptr, emits with notifyAsync and
 * waits on counters; a gate parks the worker inside a delivery, so the queue can be filled or the
 * bus dropped at a known point. In both halves the test must keep a subscriber's shared_ptr for as
 * long as it wants calls.
 */
#include "devices/sensor/event_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sdk/session/log_capture.h"
#include "support/wait_counter.h"

namespace {

using TsDevice::Utility::EventBus;
using TsDevice::Utility::EventCallback;

using IntBus = EventBus<int>;
using VectorBus = EventBus<std::vector<int>>;

// Wraps a lambda in the shared_ptr that subscribe takes. The caller has to keep the result: the
// bus does not extend its life, so a temporary passed straight to subscribe would have expired by
// the first notify.
template <class Signature, class F>
std::shared_ptr<std::function<Signature>> Callback(F f) {
  return std::make_shared<std::function<Signature>>(std::move(f));
}

TEST(DeviceEventBus, CallsLiveSubscribersInOrderOnTheCallingThread) {
  IntBus bus(2048);
  std::vector<std::string> calls;
  const auto caller = std::this_thread::get_id();
  auto first = Callback<void(int)>([&](int v) { calls.push_back("a" + std::to_string(v)); });
  auto second = Callback<void(int)>([&](int v) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    calls.push_back("b" + std::to_string(v));
  });
  bus.subscribe(first);
  bus.subscribe(second);
  bus.subscribe(first);  // a second entry: called once per entry
  bus.notify(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"a3", "b3", "a3"}));
}

TEST(DeviceEventBus, ReleasedSubscriberIsSkippedAndUnlinked) {
  IntBus bus(2048);
  int kept = 0;
  int released = 0;
  auto keep = Callback<void(int)>([&](int) { ++kept; });
  auto release = Callback<void(int)>([&](int) { ++released; });
  bus.subscribe(release);
  bus.subscribe(keep);
  // Dropping the last reference leaves the bus without an unsubscribe. The dead entry still
  // counts, hence 2 below, until a notification walks the list and unlinks it.
  release.reset();
  EXPECT_EQ(bus.subscriberCount(), 2u);
  bus.notify(1);
  EXPECT_EQ(released, 0);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(bus.subscriberCount(), 1u);
}

TEST(DeviceEventBus, UnsubscribeTakesEffectAtTheEndOfTheNextNotification) {
  IntBus bus(2048);
  std::vector<int> counts(3, 0);
  std::vector<std::shared_ptr<std::function<void(int)>>> subscribers;
  for (int i = 0; i < 3; ++i) {
    subscribers.push_back(Callback<void(int)>([&counts, i](int) { ++counts[static_cast<std::size_t>(i)]; }));
    bus.subscribe(subscribers.back());
  }
  // The removal is applied after a walk, so the next notify still reaches all three, giving {1, 1,
  // 1}; the one after it misses the middle entry, giving {2, 1, 2}.
  bus.unsubscribe(subscribers[1]);
  bus.notify(0);
  EXPECT_EQ(counts, (std::vector<int>{1, 1, 1}));
  bus.notify(0);
  EXPECT_EQ(counts, (std::vector<int>{2, 1, 2}));
  EXPECT_EQ(bus.subscriberCount(), 2u);
}

TEST(DeviceEventBus, EmptyFunctionIsSkippedAndLaterSubscribersStillGetTheEvent) {
  IntBus bus(2048);
  int later = 0;
  // The pointer is live but the function is empty, and calling an empty std::function throws
  // std::bad_function_call. The bus has to test the function as well as the pointer.
  auto empty = std::make_shared<std::function<void(int)>>();
  auto after = Callback<void(int)>([&](int) { ++later; });
  bus.subscribe(empty);
  bus.subscribe(after);
  EXPECT_NO_THROW(bus.notify(1));
  EXPECT_EQ(later, 1);
}

TEST(DeviceEventBus, SubscriberExceptionLeavesNotify) {
  IntBus bus(2048);
  int later = 0;
  auto thrower = Callback<void(int)>([](int) { throw std::runtime_error("subscriber failed"); });
  auto after = Callback<void(int)>([&](int) { ++later; });
  bus.subscribe(thrower);
  bus.subscribe(after);
  // A synchronous notify lets the exception through to its caller, which ends the walk:
  // subscribers further down the list miss this event.
  EXPECT_THROW(bus.notify(1), std::runtime_error);
  EXPECT_EQ(later, 0);
}

TEST(DeviceEventBus, VectorSubscribersEachGetTheirOwnCopy) {
  VectorBus bus(2048);
  std::vector<int> seen;
  // Changes only its own by-value copy. Were one vector shared along the list, the reader behind
  // it would see {99, 2, 3}.
  auto changer = Callback<void(std::vector<int>)>([](std::vector<int> v) { v[0] = 99; });
  auto reader = Callback<void(std::vector<int>)>([&](std::vector<int> v) { seen = v; });
  bus.subscribe(changer);
  bus.subscribe(reader);
  const std::vector<int> event{1, 2, 3};
  bus.notify(event);
  EXPECT_EQ(seen, event);
}

TEST(DeviceEventBus, EventCallbackHolderSubscribesItsFunction) {
  IntBus bus(2048);
  int calls = 0;
  EventCallback<int> holder{Callback<void(int)>([&](int v) { calls += v; })};
  bus.subscribe(holder);
  bus.notify(2);
  bus.unsubscribe(holder);
  bus.notify(2);
  bus.notify(2);
  // The first notify adds 2, and so does the second, because the unsubscription applies only at
  // its end. The third adds nothing, which leaves 4.
  EXPECT_EQ(calls, 4);
}

TEST(DeviceEventBus, SubscribersMaySubscribeAndReleaseFromInsideACall) {
  IntBus bus(2048);
  int added = 0;
  std::shared_ptr<std::function<void(int)>> late;
  std::shared_ptr<std::function<void(int)>> self;
  self = Callback<void(int)>([&](int) {
    late = Callback<void(int)>([&](int) { ++added; });
    bus.subscribe(late);
    // This drops the test's only reference, so the bus must hold a strong one during the call, or
    // the running lambda would be destroyed under itself.
    self.reset();  // releases itself while being called
  });
  bus.subscribe(self);
  bus.notify(1);
  bus.notify(1);
  // An entry added during a walk is not called in that walk. The second notify calls it once, and
  // by then the first subscriber has expired and adds no more.
  EXPECT_EQ(added, 1);
  EXPECT_EQ(bus.subscriberCount(), 1u);
}

TEST(DeviceEventBus, TwoPublishersWalkOneListWhileSubscribersExpire) {
  IntBus bus(2048);
  std::atomic<int> calls{0};
  std::vector<std::shared_ptr<std::function<void(int)>>> subscribers;
  for (int i = 0; i < 64; ++i) {
    subscribers.push_back(Callback<void(int)>([&calls](int) { calls.fetch_add(1); }));
    bus.subscribe(subscribers.back());
  }
  auto keep = Callback<void(int)>([&calls](int) { calls.fetch_add(1); });
  bus.subscribe(keep);
  std::promise<void> go;
  // Both publishers wait on this shared future, so their walks start together and can overlap the
  // resets below.
  auto started = go.get_future().share();
  auto publish = [&] {
    started.wait();
    for (int i = 0; i < 500; ++i) bus.notify(i);
  };
  std::thread a(publish);
  std::thread b(publish);
  go.set_value();
  for (auto& s : subscribers) s.reset();
  a.join();
  b.join();
  // A last walk after both threads have ended unlinks entries that expired too late for theirs.
  // The kept subscriber gets 2 * 500 + 1 = 1001 calls; the other 64 add a number that depends on
  // timing, so only the lower bound is fixed.
  bus.notify(0);
  EXPECT_EQ(bus.subscriberCount(), 1u);
  EXPECT_GE(calls.load(), 1001);
}

// Lets the test hold the bus worker inside a delivery.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Blocks until open() has run. The flag stays set and is checked under the mutex, so an open()
  // that comes first is not lost and later passes go straight through.
  void pass() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

using Deliveries = lumaro::test::WaitCounter;

TEST(DeviceEventBusQueued, DeliversEveryEmissionOnTheBusWorker) {
  auto bus = std::make_shared<EventBus<>>(2048);
  Deliveries deliveries;
  std::thread::id deliveredOn;
  auto subscriber = Callback<void()>([&] {
    deliveredOn = std::this_thread::get_id();
    deliveries.add();
  });
  bus->subscribe(subscriber);
  for (int i = 0; i < 5; ++i) bus->notifyAsync();
  deliveries.waitFor(5);
  EXPECT_NE(deliveredOn, std::this_thread::get_id());
}

TEST(DeviceEventBusQueued, FullQueueDropsTheOldestPendingEmission) {
  auto bus = std::make_shared<EventBus<>>(2048);
  Gate gate;
  Deliveries entered;
  Deliveries deliveries;
  auto subscriber = Callback<void()>([&] {
    entered.add();
    if (deliveries.value() == 0) gate.pass();  // holds the worker in the first delivery
    deliveries.add();
  });
  bus->subscribe(subscriber);
  bus->notifyAsync();
  // The worker must have taken the first emission before the flood. Still queued, it would count
  // against the limit of 2048, and the total would end one short of 2049.
  entered.waitFor(1);
  for (int i = 0; i < 2049; ++i) bus->notifyAsync();
  gate.open();
  // The first emission, then the latest 2048 of the 2049 queued behind it.
  deliveries.waitFor(2049);
  EXPECT_EQ(deliveries.value(), 2049);
  bus->notifyAsync();
  deliveries.waitFor(2050);
}

TEST(DeviceEventBusQueued, SubscriberExceptionIsLoggedAndTheWorkerGoesOn) {
  lumaro::test::ScopedDefaultLogCapture log;
  auto bus = std::make_shared<EventBus<>>(2048);
  Deliveries deliveries;
  bool thrown = false;
  auto subscriber = Callback<void()>([&] {
    const bool first = !thrown;
    thrown = true;
    deliveries.add();  // the worker logs the first failure before it delivers again
    if (first) throw std::runtime_error("link lost");
  });
  bus->subscribe(subscriber);
  bus->notifyAsync();
  bus->notifyAsync();
  deliveries.waitFor(2);
  EXPECT_TRUE(log.Contains("link lost"));
}

// A bus that tells the test when it is destroyed, wherever that happens.
class ObservedBus : public EventBus<> {
 public:
  explicit ObservedBus(std::shared_ptr<std::promise<void>> destroyed)
      : EventBus<>(2048), destroyed_(std::move(destroyed)) {}
  ~ObservedBus() { destroyed_->set_value(); }

 private:
  std::shared_ptr<std::promise<void>> destroyed_;
};

TEST(DeviceEventBusQueued, DestroyedBusEndsItsWorkerWithoutFurtherDelivery) {
  auto destroyed = std::make_shared<std::promise<void>>();
  auto gone = destroyed->get_future();
  // The shared_ptr remembers the type it was made with, so the derived destructor runs even though
  // the pointer is to EventBus<>.
  std::shared_ptr<EventBus<>> bus = std::make_shared<ObservedBus>(destroyed);
  Gate gate;
  Deliveries entered;
  Deliveries deliveries;
  auto subscriber = Callback<void()>([&] {
    entered.add();
    gate.pass();
    deliveries.add();
  });
  bus->subscribe(subscriber);
  bus->notifyAsync();
  entered.waitFor(1);
  for (int i = 0; i < 5; ++i) bus->notifyAsync();
  // Gives up the test's reference while the worker is parked and five emissions are pending. The
  // gate opens before the wait for destruction because the parked worker may be keeping the bus
  // alive. The delivery under way finishes and the five are dropped, so the count is 1.
  bus.reset();
  gate.open();
  gone.wait();
  EXPECT_EQ(deliveries.value(), 1);
}

TEST(DeviceEventBusQueued, NeedsSharedOwnership) {
  // A bus on the stack has no shared_ptr owner, which notifyAsync requires. The plain notify has
  // no such need, as the synchronous tests show.
  EventBus<> bus(2048);
  EXPECT_THROW(bus.notifyAsync(), std::bad_weak_ptr);
}

}  // namespace
