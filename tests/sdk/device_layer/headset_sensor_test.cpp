/*
 * Checks that closing a connection watch waits for a callback already running and stops later
 * ones. Two promises fix the order: the callback signals that it has started, then blocks until
 * the test releases it while another thread closes the watch.
 */
#include "devices/sensor/headset_sensor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace headset_sensor_test {
namespace {

using namespace TsDevice;

// A device that only carries a connection-state source.
class StubDevice final : public BLE::IBLEDevice {
 public:
  std::vector<std::shared_ptr<BLE::RawChannelInfo>> channelInfos() const override { return {}; }
  std::int32_t connectionState() const override { return 1; }
  std::string name() const override { return "stub"; }
  void connect() override {}
  void disconnect() override {}
  BLE::ServiceMap channels() const override { return {}; }
  std::weak_ptr<ConnectionStateBus> connectionStateBus() const override { return bus; }
  BLE::DeviceId deviceId() const override { return BLE::DeviceId(std::string("00:00:00:00:00:01")); }

  std::shared_ptr<ConnectionStateBus> bus = std::make_shared<ConnectionStateBus>(Utility::kBusCapacity);
};

TEST(ConnectionWatch, CloseWaitsForADeliveryInProgressAndEndsLaterOnes) {
  const auto device = std::make_shared<StubDevice>();
  std::promise<void> entered;
  std::promise<void> release;
  const auto released = release.get_future().share();
  std::atomic<int> calls{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> closedWhileRunning{false};
  Sensor::ConnectionWatch watch(device, [&] {
    // Later calls are only counted, since setting the entered promise a second time would throw.
    if (++calls > 1) return;
    entered.set_value();
    released.wait();
    // Gives the closing thread a chance to set closed early, which it could do only if close did
    // not wait.
    std::this_thread::yield();
    closedWhileRunning = closed.load();
  });

  std::thread delivery([&] { device->bus->notify(); });
  entered.get_future().wait();
  // Closing needs its own thread: close waits for the callback, and the callback waits for the
  // release given below.
  auto closing = std::async(std::launch::async, [&] {
    watch.close();
    closed = true;
  });
  release.set_value();
  closing.get();
  delivery.join();
  EXPECT_FALSE(closedWhileRunning.load());

  device->bus->notify();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(device->bus->subscriberCount(), 0u);  // the subscription ended with the watch
}

}  // namespace
}  // namespace headset_sensor_test
