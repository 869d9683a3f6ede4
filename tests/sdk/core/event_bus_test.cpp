/*
 * Checks how the event bus carries an event from its publisher to handlers that run as jobs on the
 * queue of the subscriber's thread. Subscriptions, removals, events and posted callbacks take
 * effect in the order they were made, and a text filter is compared with the key of those events
 * that have one. Handlers run later than FireEvent, so a test flushes a worker's queue, or drains
 * the queue of its own thread, before it looks at what they recorded. The last test asks the
 * payload traits directly which events carry a key.
 */
#include "Include/Core/event_bus.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Include/Core/queue_clock.h"
#include "support/event_queue_sync.h"
#include "support/queue_test_base.h"

namespace {

using namespace std::chrono_literals;
using kestrel::device::DeviceConnectionState;
using kestrel::event::Bus;
using kestrel::event::CurrentThreadId;
using kestrel::event::EEGTimeData;
using kestrel::event::Event;
using kestrel::event::ManualQueueClock;
using kestrel::event::PSDEvent;
using kestrel::event::Queue;
using kestrel::event::ResData;
using kestrel::event::ScopedQueueClock;
using kestrel::event::ThreadId;
using lumaro::test::DrainThroughBus;
using lumaro::test::Flush;
using lumaro::test::FlushThroughBus;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::shared_ptr<const PSDEvent> Spectrum(std::string deviceId) {
  auto payload = std::make_shared<PSDEvent>();
  payload->deviceId = std::move(deviceId);
  return payload;
}

std::shared_ptr<const DeviceConnectionState> Connection(std::string deviceId) {
  return std::make_shared<DeviceConnectionState>(DeviceConnectionState{std::move(deviceId), 1});
}

// The sequence number travels as the block's single timestamp, so a handler can tell from the
// payload which publication it got.
std::shared_ptr<const EEGTimeData> Block(std::string deviceId, std::int64_t sequence) {
  return std::make_shared<EEGTimeData>(EEGTimeData{std::move(deviceId), {}, {sequence}});
}

class EventBusTest : public lumaro::test::QueueTestBase {};

TEST_F(EventBusTest, FilterTextIsComparedWithTheKeyOfKeyedEventsOnly) {
  struct Case {
    std::string filter;
    bool getsSpectrum;  // event 10 is keyed by the device id "dev1"
  };
  const std::vector<Case> cases = {
      {"", true}, {"dev1", true}, {"dev2", false}, {"dev", false}, {"dev1 ", false}, {"DEV1", false},
  };
  // Plain integers are enough here: both subscriptions name the test's own thread, so the handlers
  // run on it during the drain below.
  std::vector<int> spectra(cases.size(), 0);
  std::vector<int> connections(cases.size(), 0);
  const ThreadId self = CurrentThreadId();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The address of the case serves as the subscriber's identity. It must differ between cases,
    // because a second subscription by the same subscriber to the same event would be ignored. The
    // vector doesn't grow, so the addresses stay valid and distinct.
    bus_.Subscribe<Event::PSDReady>(
        self, &cases[i], [&spectra, i](auto) { ++spectra[i]; }, cases[i].filter);
    // Event 6 has no key: the filter never keeps it away.
    bus_.Subscribe<Event::ConnectionStateChanged>(
        self, &cases[i], [&connections, i](auto) { ++connections[i]; }, cases[i].filter);
  }
  bus_.FireEvent<Event::PSDReady>(Spectrum("dev1"));
  bus_.FireEvent<Event::ConnectionStateChanged>(Connection("dev1"));
  ASSERT_TRUE(DrainThroughBus(bus_, Own()));

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("filter \"" + cases[i].filter + "\"");
    // A filter must equal the key exactly: the prefix "dev", the trailing space and the capitals
    // all miss "dev1", while the empty filter lets everything through.
    EXPECT_EQ(spectra[i], cases[i].getsSpectrum ? 1 : 0);
    EXPECT_EQ(connections[i], 1);
  }
}

TEST_F(EventBusTest, SubscribingTwiceKeepsTheFirstHandler) {
  lumaro::test::Recorder<std::string> calls;
  const ThreadId self = CurrentThreadId();
  int subscriber = 0;
  bus_.Subscribe<Event::SessionStarted>(self, &subscriber, [&](auto) { calls.Add("first"); });
  // Same thread, subscriber and event as the line above, so this handler is dropped: it neither
  // replaces the first nor runs beside it.
  bus_.Subscribe<Event::SessionStarted>(self, &subscriber, [&](auto) { calls.Add("second"); });
  bus_.FireEvent<Event::SessionStarted>(std::make_shared<const std::string>("uuid"));
  ASSERT_TRUE(DrainThroughBus(bus_, Own()));
  EXPECT_THAT(calls.Values(), ElementsAre("first"));
}

TEST_F(EventBusTest, SubscriptionTakesEffectInPostingOrderWithEvents) {
  lumaro::test::Recorder<std::string> calls;
  const ThreadId self = CurrentThreadId();
  int subscriber = 0;
  // Nothing is drained until all seven calls are made, so the result depends purely on their
  // order. Of the four events, the first comes before the subscription and the third after its
  // removal; "subscribed" and "resubscribed" are the two that arrive, each through the handler in
  // force when it was fired.
  bus_.FireEvent<Event::SessionStarted>(std::make_shared<const std::string>("before subscribe"));
  bus_.Subscribe<Event::SessionStarted>(self, &subscriber, [&](auto uuid) { calls.Add(*uuid); });
  bus_.FireEvent<Event::SessionStarted>(std::make_shared<const std::string>("subscribed"));
  bus_.Unsubscribe<Event::SessionStarted>(self, &subscriber);
  bus_.FireEvent<Event::SessionStarted>(std::make_shared<const std::string>("after unsubscribe"));
  bus_.Subscribe<Event::SessionStarted>(self, &subscriber, [&](auto uuid) { calls.Add("again " + *uuid); });
  bus_.FireEvent<Event::SessionStarted>(std::make_shared<const std::string>("resubscribed"));
  ASSERT_TRUE(DrainThroughBus(bus_, Own()));
  EXPECT_THAT(calls.Values(), ElementsAre("subscribed", "again resubscribed"));
}

TEST_F(EventBusTest, HandlersRunOnTheirSubscribersQueueThread) {
  auto first = StartWorker("First");
  auto second = StartWorker("Second");
  lumaro::test::Recorder<std::pair<std::string, ThreadId>> calls;
  int a = 0;
  int b = 0;
  bus_.Subscribe<Event::EEGData>(first->GetThreadId(), &a, [&](auto) { calls.Add({"first", CurrentThreadId()}); });
  bus_.Subscribe<Event::EEGData>(second->GetThreadId(), &b, [&](auto) { calls.Add({"second", CurrentThreadId()}); });
  bus_.FireEvent<Event::EEGData>(Block("dev1", 0));
  // Each worker has a queue of its own, and flushing one says nothing about the other, so both are
  // flushed before the results are read.
  ASSERT_TRUE(FlushThroughBus(bus_, first->GetThreadId()));
  ASSERT_TRUE(FlushThroughBus(bus_, second->GetThreadId()));

  auto values = calls.Values();
  // The two workers run independently and may record in either order; sorting by name makes the
  // comparisons below stable.
  std::sort(values.begin(), values.end());
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], std::make_pair(std::string("first"), first->GetThreadId()));
  EXPECT_EQ(values[1], std::make_pair(std::string("second"), second->GetThreadId()));
  EXPECT_NE(first->GetThreadId(), CurrentThreadId());
}

TEST_F(EventBusTest, EachPublicationCountsTheDeliveriesItMade) {
  auto worker = StartWorker("Counted");
  int a = 0;
  int b = 0;
  int filtered = 0;
  bus_.Subscribe<Event::EEGData>(worker->GetThreadId(), &a, [](auto) {});
  bus_.Subscribe<Event::EEGData>(CurrentThreadId(), &b, [](auto) {});
  bus_.Subscribe<Event::EEGData>(
      worker->GetThreadId(), &filtered, [](auto) {}, "dev2");
  for (int block = 0; block < 3; ++block) {
    bus_.FireEvent<Event::EEGData>(Block("dev1", block));
  }
  bus_.FireEvent<Event::ResistanceData>(std::make_shared<const ResData>(ResData{"dev1", {}}));
  // Three blocks for two accepting subscribers give six deliveries. The counts are read before
  // this thread has drained its queue, so its three count although their handlers haven't run yet:
  // a delivery is counted when it is handed over, not when it is handled.
  EXPECT_EQ(bus_.GetPublishedCount<Event::EEGData>(), 3u);
  EXPECT_EQ(bus_.GetDeliveredCount<Event::EEGData>(), 6u);  // the filtered subscriber takes none
  EXPECT_EQ(bus_.GetPublishedCount<Event::ResistanceData>(), 1u);
  EXPECT_EQ(bus_.GetDeliveredCount<Event::ResistanceData>(), 0u);
  ASSERT_TRUE(FlushThroughBus(bus_, worker->GetThreadId()));
  ASSERT_TRUE(DrainThroughBus(bus_, *bus_.GetPendingQueue()));
}

TEST_F(EventBusTest, EventsFromOnePublisherArriveInPublicationOrder) {
  auto queue = StartWorker();
  const ThreadId target = queue->GetThreadId();
  lumaro::test::Recorder<std::string> calls;  // "<publisher>:<sequence>"
  int subscriber = 0;
  bus_.Subscribe<Event::EEGData>(target, &subscriber, [&](auto block) {
    calls.Add(block->deviceId + ":" + std::to_string(block->timestamps[0]));
  });
  // The same thread and subscriber address may be used again here, because the event is a
  // different one.
  bus_.Subscribe<Event::ResistanceData>(
      target, &subscriber, [&](auto res) { calls.Add(res->deviceId + ":" + std::to_string(res->samples.size())); });

  constexpr int kEvents = 300;
  auto publish = [this](const std::string& publisher) {
    for (int i = 0; i < kEvents; ++i) {
      // Every third number goes out as resistance data holding that many empty frames. For
      // example, 3 becomes three frames and is recorded as "main:3", while 4 travels as a block
      // with timestamp 4.
      if (i % 3 == 0) {
        // Different event identifiers keep one order too; the sequence is the frame count.
        bus_.FireEvent<Event::ResistanceData>(
            std::make_shared<const ResData>(ResData{publisher, std::vector<std::vector<float>>(i)}));
      } else {
        bus_.FireEvent<Event::EEGData>(Block(publisher, i));
      }
    }
  };
  // Two threads publish at once. Order is promised within each publisher but not between them, so
  // the calls are split by publisher before they are checked.
  std::thread other([&] { publish("other"); });
  publish("main");
  // The other publisher must have finished before the flush, or its last events could be posted
  // behind the flush and be missing from the record.
  other.join();
  ASSERT_TRUE(FlushThroughBus(bus_, target));

  std::map<std::string, std::vector<int>> byPublisher;
  for (const std::string& call : calls.Values()) {
    const auto colon = call.find(':');
    byPublisher[call.substr(0, colon)].push_back(std::stoi(call.substr(colon + 1)));
  }
  for (const std::string publisher : {"main", "other"}) {
    SCOPED_TRACE(publisher);
    const auto& sequence = byPublisher[publisher];
    // Stops before the loop indexes past the end when events were lost; a surplus or repeated
    // event is caught here as well.
    ASSERT_EQ(sequence.size(), static_cast<std::size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i) {
      EXPECT_EQ(sequence[i], i);
    }
  }
}

TEST_F(EventBusTest, ThrowingSubscriberDoesNotStopDelivery) {
  auto queue = StartWorker("Thrower");
  const ThreadId target = queue->GetThreadId();
  std::atomic<int> thrown{0};
  std::atomic<int> delivered{0};
  int thrower = 0;
  int listener = 0;
  bus_.Subscribe<Event::MotionData>(target, &thrower, [&](auto) {
    ++thrown;
    throw std::runtime_error("subscriber failure");
  });
  bus_.Subscribe<Event::MotionData>(target, &listener, [&](auto) { ++delivered; });
  for (int i = 0; i < 3; ++i) {
    bus_.FireEvent<Event::MotionData>(std::make_shared<const kestrel::event::MEMSTimeData>());
  }
  ASSERT_TRUE(FlushThroughBus(bus_, target));
  // Three throws show that a failing handler stays subscribed, and three deliveries to the
  // listener show that the failure does not spread to other handlers of the same event.
  EXPECT_EQ(thrown, 3);
  EXPECT_EQ(delivered, 3);
  // The log is looked up by the name given to the worker, so the error must be reported by the
  // queue on which the handler ran.
  EXPECT_THAT(ReadLog("Thrower"), HasSubstr("Error: subscriber failure"));
}

TEST_F(EventBusTest, StoppedQueueReceivesNothingAndRaisesNoError) {
  auto queue = StartWorker();
  const ThreadId target = queue->GetThreadId();
  std::atomic<int> delivered{0};
  int subscriber = 0;
  bus_.Subscribe<Event::DeviceListReady>(target, &subscriber, [&](auto) { ++delivered; });
  // The subscription is left in place, so the bus still has a target for the event and meets a
  // queue that no longer takes jobs.
  queue->Stop();
  bus_.FireEvent<Event::DeviceListReady>(std::make_shared<const kestrel::device::DeviceListResult>());
  bus_.PostCallback(target, [&] { ++delivered; });
  ASSERT_TRUE(DrainThroughBus(bus_, Own()));  // the bus has handled both
  EXPECT_EQ(delivered, 0);
}

TEST_F(EventBusTest, PublishingWithoutSubscribersDoesNothing) {
  bus_.FireEvent<Event::PSDReady>(Spectrum("dev1"));
  // Spectrum events are keyed, yet a null payload has no key to read; with nobody subscribed, it
  // must pass without an error.
  bus_.FireEvent<Event::PSDReady>(nullptr);
  ASSERT_TRUE(DrainThroughBus(bus_, Own()));
}

TEST_F(EventBusTest, SecondQueueForARegisteredThreadIsRefused) {
  auto second = std::make_shared<Queue>(bus_);  // same thread as the bus's own queue
  bus_.Register(CurrentThreadId(), second);
  std::atomic<int> delivered{0};
  int subscriber = 0;
  bus_.Subscribe<Event::SessionStarted>(CurrentThreadId(), &subscriber, [&](auto) { ++delivered; });
  bus_.FireEvent<Event::SessionStarted>(std::make_shared<const std::string>("uuid"));
  // Draining the first queue is what proves the refusal: had the second one taken its place, the
  // event would have gone there and the count would still be zero.
  ASSERT_TRUE(DrainThroughBus(bus_, Own()));
  EXPECT_EQ(delivered, 1);  // the first queue stayed

  // The refused queue gets the failure as a job of its own.
  ASSERT_TRUE(second->WaitForPending(lumaro::test::kQueueWaitLimit));
  second->RunPending();
  EXPECT_THAT(ReadLog("EventBus"), HasSubstr("Error: Duplicate event queue on the same thread"));
}

TEST_F(EventBusTest, QueueOfAThreadWhoseEarlierQueueIsGoneIsAccepted) {
  std::atomic<int> delivered{0};
  int subscriber = 0;
  // The test's own thread already has a registered queue, so a fresh thread is needed to play out
  // the change from one queue to the next.
  std::thread owner([&] {
    const ThreadId self = CurrentThreadId();
    auto earlier = std::make_shared<Queue>(bus_);
    bus_.Register(self, earlier);
    // Lets the bus handle the first registration while its queue still exists; otherwise the test
    // might never cover a registered queue that has gone. A failed assertion in here leaves just
    // this lambda, and the count checked after the join then stays at zero.
    ASSERT_TRUE(DrainThroughBus(bus_, *earlier));
    earlier.reset();  // gone without unregistering

    auto later = std::make_shared<Queue>(bus_);
    bus_.Register(self, later);
    bus_.Subscribe<Event::SessionStarted>(self, &subscriber, [&](auto) { ++delivered; });
    bus_.FireEvent<Event::SessionStarted>(std::make_shared<const std::string>("uuid"));
    ASSERT_TRUE(DrainThroughBus(bus_, *later));
  });
  owner.join();
  EXPECT_EQ(delivered, 1);
}

TEST_F(EventBusTest, DelayedCallbackRunsOnTheThreadsQueueAfterItsDelay) {
  bool ran = false;
  bus_.PostDelayedCallback(CurrentThreadId(), 0.5, [&] { ran = true; });
  bus_.PostCallback(12345, [&] { ran = true; });  // no queue for that thread: dropped
  // The delay is in seconds and is measured on the manual clock, which has not moved, so a full
  // drain must leave the job waiting.
  ASSERT_TRUE(DrainThroughBus(bus_, Own()));
  EXPECT_FALSE(ran);
  clock_.Advance(500ms);
  // The job may reach this queue a little after the clock moves, so pending jobs are run
  // repeatedly until it has, not just once.
  ASSERT_TRUE(lumaro::test::RunPendingUntil(Own(), [&] { return ran; }));
}

TEST_F(EventBusTest, PayloadIsSharedNotCopied) {
  auto queue = StartWorker();
  lumaro::test::Recorder<const PSDEvent*> seen;
  int a = 0;
  int b = 0;
  bus_.Subscribe<Event::PSDReady>(queue->GetThreadId(), &a, [&](auto p) { seen.Add(p.get()); });
  bus_.Subscribe<Event::PSDReady>(CurrentThreadId(), &b, [&](auto p) { seen.Add(p.get()); });
  auto payload = Spectrum("dev1");
  bus_.FireEvent<Event::PSDReady>(payload);
  ASSERT_TRUE(FlushThroughBus(bus_, queue->GetThreadId()));
  ASSERT_TRUE(DrainThroughBus(bus_, Own()));
  // Comparing addresses proves that both subscribers, on different threads, saw the very object
  // that was published. The two expected values are equal, so it doesn't matter which handler
  // recorded first.
  EXPECT_THAT(seen.Values(), ElementsAre(payload.get(), payload.get()));
}

}  // namespace

namespace {

// The key comes back as a pointer so that an event without one can answer null, which is not the
// same as an empty key. The tests below pass temporaries, so the result is used within the same
// expression and not kept.
template <Event E>
const std::string* KeyOf(const kestrel::event::PayloadOf<E>& payload) {
  return kestrel::event::EventPayload<E>::Key(payload);
}

TEST(EventPayloadTest, KeyedEventsAreFilteredByTheirFirstField) {
  using namespace kestrel::event;
  using namespace kestrel::device;
  const std::string k = "key";
  EXPECT_EQ(*KeyOf<Event::SessionStopped>(SessionStopData{k, 1, {}}), k);
  EXPECT_EQ(*KeyOf<Event::EEGData>(EEGTimeData{k, {}, {}}), k);
  EXPECT_EQ(*KeyOf<Event::ResistanceData>(ResData{k, {}}), k);
  EXPECT_EQ(*KeyOf<Event::DeviceModeChanged>(DeviceModeEvent{k, 2}), k);
  EXPECT_EQ(*KeyOf<Event::PPGData>(EEGTimeData{k, {}, {}}), k);
  EXPECT_EQ(*KeyOf<Event::PSDReady>(*Spectrum(k)), k);
  EXPECT_EQ(*KeyOf<Event::IndividualNFBReady>(IndividualNFBEvent{k, {}, {}}), k);
  EXPECT_EQ(*KeyOf<Event::IndividualAlphaReady>(IndividualAlphaEvent{k, 0.1f, 0.2f}), k);
  EXPECT_EQ(*KeyOf<Event::IndividualBetaReady>(IndividualBetaEvent{k, 0.1f, 0.2f}), k);

  // These reach every subscriber whatever its filter.
  EXPECT_EQ(KeyOf<Event::SessionStarted>(k), nullptr);
  EXPECT_EQ(KeyOf<Event::DeviceStateChanged>(DeviceStateData(k, true, "", "", 0, 0, {}, {}, {})), nullptr);
  EXPECT_EQ(KeyOf<Event::ConnectionStateChanged>(DeviceConnectionState{k, 1}), nullptr);
  EXPECT_EQ(KeyOf<Event::DeviceListReady>(DeviceListResult{}), nullptr);
  EXPECT_EQ(KeyOf<Event::MotionData>(MEMSTimeData{}), nullptr);
}

}  // namespace
