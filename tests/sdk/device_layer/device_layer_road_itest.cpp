// A protocol's road through the device layer with fake channels: device
// information into the spin-locked holder, notifications into a ring buffer, a
// detached worker that reads by position and publishes on a typed bus, queued
// connection events, and an owner destroyed while its worker is inside a round.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/protocols/detached_worker.h"
#include "devices/protocols/device_info_record.h"
#include "devices/protocols/device_information.h"
#include "devices/protocols/signal_data.h"
#include "devices/sensor/cv_wait.h"
#include "devices/sensor/event_bus.h"
#include "devices/sensor/rbuffer.h"
#include "devices/transport/device_interfaces.h"
#include "support/fake_ble_channel.h"
#include "support/wait_counter.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace device_layer_road_itest {
namespace {

using namespace TsDevice;
using TsDevice::Tindra::_SignalData;
using Bytes = std::vector<std::uint8_t>;
using SignalBus = Utility::EventBus<std::vector<_SignalData>>;
using SignalCallback = std::shared_ptr<std::function<void(std::vector<_SignalData>)>>;

constexpr std::size_t kChannels = 24;
constexpr std::size_t kRecordBytes = 5 + 3 * kChannels;

// One notification: records of packet number (4 bytes, little-endian), marker
// and 24 big-endian 24-bit samples.
Bytes Packet(std::uint32_t firstNumber, std::size_t records) {
  Bytes bytes;
  for (std::size_t r = 0; r < records; ++r) {
    const std::uint32_t number = firstNumber + static_cast<std::uint32_t>(r);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    bytes.push_back(static_cast<std::uint8_t>(number % 7));
    for (std::size_t c = 0; c < kChannels; ++c) {
      const std::uint32_t sample = (number * 31 + static_cast<std::uint32_t>(c)) & 0x7FFFFF;
      bytes.push_back(static_cast<std::uint8_t>(sample >> 16));
      bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
      bytes.push_back(static_cast<std::uint8_t>(sample));
    }
  }
  return bytes;
}

using Counter = lumaro::test::WaitCounter;

// A miniature protocol built the way the device layer's protocols are: the
// worker and the notification handlers share ownership of the state they use,
// so a worker that outlives its owner's stop time-out touches nothing freed.
class MiniProtocol {
 public:
  struct State {
    explicit State(std::shared_ptr<std::promise<void>> destroyed) : destroyed(std::move(destroyed)) {}
    ~State() { destroyed->set_value(); }

    std::shared_ptr<std::promise<void>> destroyed;
    std::atomic<bool> running{false};
    std::atomic<bool> abortReads{false};
    Utility::CvWait wake;
    Utility::RBuffer<_SignalData> buffer{1024};
    SignalBus signalBus{2048};
    DeviceInfoHolder deviceInfo;
    BLE::ChannelMap deviceInfoChannels;
  };

  MiniProtocol(const BLE::ChannelMap& deviceInfoChannels, const std::shared_ptr<BLE::IBLEChannel>& dataChannel,
               const std::shared_ptr<ConnectionStateBus>& connectionBus, std::chrono::milliseconds stopTimeout,
               const std::shared_ptr<std::promise<void>>& stateDestroyed)
      : state_(std::make_shared<State>(stateDestroyed)), stopTimeout_(stopTimeout) {
    state_->deviceInfoChannels = deviceInfoChannels;
    refreshDeviceInfo(*state_);

    std::weak_ptr<State> weak = state_;
    dataHandler_ = std::make_shared<std::function<void(const Bytes&)>>([weak](const Bytes& bytes) {
      if (const auto state = weak.lock()) decode(*state, bytes);
    });
    dataChannel->eventBus().lock()->subscribe(dataHandler_);
    dataChannel->startNotify();

    connectionHandler_ = std::make_shared<std::function<void()>>([weak] {
      if (const auto state = weak.lock()) refreshDeviceInfo(*state);
    });
    connectionBus->subscribe(connectionHandler_);

    state_->running = true;
    worker_ = Utility::startDetachedWorker([state = state_] { workerLoop(*state); });
  }

  ~MiniProtocol() {
    state_->abortReads = true;
    state_->running = false;
    state_->wake.notify();
    stoppedInTime_ = worker_.wait_for(stopTimeout_) == std::future_status::ready;
    if (lastStopInTime_ != nullptr) *lastStopInTime_ = stoppedInTime_;
  }

  SignalBus& signalBus() { return state_->signalBus; }
  DeviceInfoRecord deviceInfo() const { return state_->deviceInfo.load(); }
  void reportStop(bool* stoppedInTime) { lastStopInTime_ = stoppedInTime; }

 private:
  static void refreshDeviceInfo(State& state) {
    DeviceInfoRecord record = state.deviceInfo.load();
    readDeviceInformation(state.deviceInfoChannels, record, state.abortReads);
    state.deviceInfo.store(record);
  }

  static void decode(State& state, const Bytes& bytes) {
    std::vector<_SignalData> records;
    for (std::size_t at = 0; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
      _SignalData record;
      record.PackNum = readUInt(&bytes[at], 4, true);
      record.Marker = bytes[at + 4];
      record.Samples.resize(kChannels);
      for (std::size_t c = 0; c < kChannels; ++c) {
        record.Samples[c] = readInt(&bytes[at + 5 + 3 * c], 3, false) / maxSampleValue(3);
      }
      records.push_back(std::move(record));
    }
    state.buffer.write(records.data(), records.size());
    state.wake.notify();
  }

  static void workerLoop(State& state) {
    std::size_t position = 0;
    std::vector<_SignalData> batch(state.buffer.capacity());
    while (state.running) {
      state.wake.waitFor(50);
      const std::size_t n = state.buffer.read(batch.data(), position, batch.size());
      if (n == 0) {
        // Nothing new, or the records at `position` were overwritten (the ring is
        // then full): move on to the oldest record still held.
        const std::size_t total = state.buffer.totalCount();
        const std::size_t capacity = state.buffer.capacity();
        if (position < total && total > capacity) position = std::max(position, total - capacity);
        continue;
      }
      position += n;
      state.signalBus.notify(std::vector<_SignalData>(batch.begin(), batch.begin() + static_cast<long>(n)));
    }
  }

  std::shared_ptr<State> state_;
  std::chrono::milliseconds stopTimeout_;
  std::future<void> worker_;
  std::shared_ptr<std::function<void(const Bytes&)>> dataHandler_;
  std::shared_ptr<std::function<void()>> connectionHandler_;
  bool stoppedInTime_ = false;
  bool* lastStopInTime_ = nullptr;
};

TEST(DeviceLayerRoad, FakeDeviceThroughBuffersWorkersAndBuses) {
  lumaro::test::FakeDeviceInformation info("SN-ROAD-0000000001", "80.1", "1.0.0", "2.5.11");
  auto data = std::make_shared<lumaro::test::FakeBLEChannel>(Utility::UUID("7E400003-B534-F393-68A9-E50E24DCCA9E"));
  auto connectionBus = std::make_shared<ConnectionStateBus>(2048);
  auto stateDestroyed = std::make_shared<std::promise<void>>();
  auto stateGone = stateDestroyed->get_future();

  auto protocol = std::make_unique<MiniProtocol>(info.channels(), data, connectionBus, std::chrono::milliseconds(20),
                                                 stateDestroyed);
  EXPECT_EQ(protocol->deviceInfo().firmwareMinor, 5u);

  // Subscribers of the signal bus: one stays, one is released, one unsubscribes.
  Counter kept;
  std::atomic<std::uint32_t> nextNumber{0};
  std::atomic<bool> inOrder{true};
  SignalCallback keeper =
      std::make_shared<std::function<void(std::vector<_SignalData>)>>([&](std::vector<_SignalData> records) {
        for (const auto& r : records) {
          if (r.PackNum != nextNumber || r.Samples.size() != kChannels) inOrder = false;
          nextNumber = r.PackNum + 1;
        }
        kept.add(static_cast<int>(records.size()));
      });
  std::atomic<int> releasedSeen{0};
  std::atomic<int> unsubscribedSeen{0};
  SignalCallback released = std::make_shared<std::function<void(std::vector<_SignalData>)>>(
      [&](std::vector<_SignalData> records) { releasedSeen += static_cast<int>(records.size()); });
  SignalCallback leaving = std::make_shared<std::function<void(std::vector<_SignalData>)>>(
      [&](std::vector<_SignalData> records) { unsubscribedSeen += static_cast<int>(records.size()); });
  protocol->signalBus().subscribe(released);
  protocol->signalBus().subscribe(leaving);
  protocol->signalBus().subscribe(keeper);  // last: once it has counted, the round's others have run

  // A producer thread feeds notifications into the ring buffer and wakes the worker.
  auto produce = [&](std::uint32_t from, std::uint32_t count) {
    std::thread producer([&, from, count] {
      for (std::uint32_t n = from; n < from + count; n += 5) data->push(Packet(n, 5));
    });
    producer.join();
  };
  produce(0, 200);
  kept.waitFor(200);
  released.reset();
  protocol->signalBus().unsubscribe(leaving);
  produce(200, 300);
  kept.waitFor(500);
  const int leavingAfterRemoval = unsubscribedSeen;
  produce(500, 100);
  kept.waitFor(600);
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(releasedSeen, 200);
  // The removal applies at the end of a notification (the unit tests pin down which one).
  EXPECT_GE(leavingAfterRemoval, 200);
  EXPECT_EQ(unsubscribedSeen, leavingAfterRemoval) << "no delivery after the removal";
  EXPECT_EQ(protocol->signalBus().subscriberCount(), 1u);

  // Queued connection events re-read the device information on the bus's worker
  // while another thread keeps loading the record.
  info.firmware->setValue(std::string("3.0.0"));
  Counter connectionEvents;
  auto countEvents = std::make_shared<std::function<void()>>([&] { connectionEvents.add(); });
  connectionBus->subscribe(countEvents);
  std::atomic<bool> loading{true};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (loading) {
      const DeviceInfoRecord r = protocol->deviceInfo();
      const bool before = r.firmwareMajor == 2 && r.firmwareMinor == 5 && r.firmwarePatch == 11;
      const bool after = r.firmwareMajor == 3 && r.firmwareMinor == 0 && r.firmwarePatch == 0;
      if (!before && !after) ++mixed;
    }
  });
  for (int i = 0; i < 3; ++i) connectionBus->notifyAsync();
  connectionEvents.waitFor(3);
  loading = false;
  reader.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(protocol->deviceInfo().firmwareMajor, 3u);

  // The owner goes while its worker is inside a round, past the stop time-out.
  Counter entered;
  std::promise<void> gate;
  auto gateOpen = gate.get_future().share();
  SignalCallback blocker =
      std::make_shared<std::function<void(std::vector<_SignalData>)>>([&](std::vector<_SignalData>) {
        entered.add();
        gateOpen.wait();
      });
  protocol->signalBus().subscribe(blocker);
  produce(600, 5);
  entered.waitFor(1);
  bool stoppedInTime = true;
  protocol->reportStop(&stoppedInTime);
  protocol.reset();
  EXPECT_FALSE(stoppedInTime) << "the worker was still inside its round";
  data->push(Packet(605, 5));  // nobody listens any more
  gate.set_value();
  stateGone.wait();  // the worker ended and released the shared state
  EXPECT_EQ(kept.value(), 605);
}

}  // namespace
}  // namespace device_layer_road_itest
