// The device holder's way to a connected headset against the fake device library, on the
// manual scheduler: the awaited device, the lock and its watch, a failed lock and a reset
// while a connection is under way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/bloc/device/device_connection.h"
#include "app/support/fake_kestrel/fake_kestrel.h"
#include "app/support/manual_scheduler.h"
#include "app_test_paths.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The same id, name and type are handed to await(), to lock() and to the locator's list, so the
// model read back after a lock can be compared field by field.
const DeviceInfo kSine{QStringLiteral("sin-1"), QStringLiteral("sin-wave device"), BciDeviceType::SinWave};

class DeviceConnectionTest : public ::testing::Test {
 protected:
  // The library path is set after the reset and before Client::create(), because the client is
  // made from whatever library is set at that moment. The connection member already exists when
  // this body runs, as members are built first.
  DeviceConnectionTest() {
    fake_kestrel::reset();
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests(QStringLiteral(FAKE_KESTREL_LIBRARY));
    client = Client::create();
  }
  // Teardown runs from user to used: the connection goes first, then the client, and only then are
  // the library path and the fake's call counts cleared for the next test.
  ~DeviceConnectionTest() override {
    connection.reset();
    client.reset();
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests({});
    fake_kestrel::reset();
  }

  // These stand in for the session holder. A list goes into found and is read back from there by
  // reference, so a test can also fill found directly and have the wait see it without a locator
  // report.
  DeviceConnection::Handlers handlers() {
    return {
        .devicesFound = [this](const std::vector<DeviceInfo>& list) { found = list; },
        .devices = [this]() -> const std::vector<DeviceInfo>& { return found; },
        .awaitedDeviceListed = [this](const DeviceInfo& info) { connection->lock(info); },
        .connectionStateChanged = [this](int state) { states.push_back(state); },
        .lockTimedOut =
            [this](const std::shared_ptr<Device>& made) {
              // The holder gives up the lock itself: the watch only reports the device it was
              // waiting for, and abandonLock() then drops it and stops the watch.
              ++timeOuts;
              connection->abandonLock(made);
            },
    };
  }

  ManualScheduler scheduler;
  std::shared_ptr<Client> client;
  // Built before found, states and timeOuts, which are declared below it. That works because the
  // handlers capture only this and touch those members when called, not while the connection is
  // constructed.
  std::unique_ptr<DeviceConnection> connection = std::make_unique<DeviceConnection>(BciDeviceType::SinWave, handlers());
  std::vector<DeviceInfo> found;
  std::vector<int> states;
  int timeOuts = 0;
};

TEST_F(DeviceConnectionTest, TheAwaitedDeviceIsLockedOnceListedAndGivenUpAfterFifteenSeconds) {
  connection->ensureLocator(*client);
  ASSERT_NE(connection->locator(), nullptr);
  const auto locator = connection->locator();
  connection->ensureLocator(*client);
  EXPECT_EQ(connection->locator(), locator) << "a held locator is kept";

  connection->await(kSine);
  EXPECT_EQ(connection->waitingDeviceId(), "sin-1");
  scheduler.advance(1s);
  EXPECT_EQ(connection->device(), nullptr) << "nothing is locked before the device is listed";

  // The report goes through devicesFound into found. The 200 ms that follow give the wait time to
  // look there, and awaitedDeviceListed then calls lock(), which ends the waiting.
  connection->locator()->onDevices({kSine});
  scheduler.advance(200ms);
  ASSERT_NE(connection->device(), nullptr);
  EXPECT_TRUE(connection->waitingDeviceId().isEmpty());
  EXPECT_FALSE(connection->isAwaiting());
  EXPECT_EQ(connection->model().id, "sin-1");
  EXPECT_EQ(connection->model().name, "sin-wave device");
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_Connect"), 1);
  // A state of 0 is only passed on to the handler. It does not end the watch: the attempts counted
  // below still reach one short of the limit.
  connection->device()->onConnectionStateChanged(0);
  EXPECT_THAT(states, ElementsAre(0));

  // The watch checks every 500 ms. This stops one check before the limit, so the next 500 ms prove
  // that exactly the check numbered kLockAttempts times out, not an earlier one.
  scheduler.advance(500ms * (DeviceConnection::kLockAttempts - 1));
  EXPECT_EQ(timeOuts, 0);
  EXPECT_EQ(connection->lockAttempts(), DeviceConnection::kLockAttempts - 1);
  scheduler.advance(500ms);
  EXPECT_EQ(timeOuts, 1);
  EXPECT_EQ(connection->device(), nullptr);
  EXPECT_EQ(connection->lockAttempts(), 0);
  EXPECT_FALSE(connection->isWatchingLock());
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_Disconnect"), 1);
  scheduler.advance(60s);
  EXPECT_EQ(timeOuts, 1) << "the watch ends with the lock it gave up";
}

TEST_F(DeviceConnectionTest, AConnectedReportEndsTheWatchAndStartsTheAttemptsAgain) {
  connection->installLocator(*client);
  connection->lock(kSine);
  // At one check every 500 ms these 5 s leave some attempts counted but no timeout yet, so the
  // zero expected after the stop is a real change.
  scheduler.advance(5s);
  ASSERT_GT(connection->lockAttempts(), 0);
  connection->stopLockWatch(true);
  EXPECT_EQ(connection->lockAttempts(), 0);
  scheduler.advance(60s);
  EXPECT_EQ(timeOuts, 0);
  EXPECT_NE(connection->device(), nullptr);
}

TEST_F(DeviceConnectionTest, AFailedLockDropsTheLocatorAndTheDeviceAndThrowsOn) {
  connection->installLocator(*client);
  // A create call that yields 0 is what makes lock() throw. The result stays in force until it is
  // cleared further down.
  fake_kestrel::setResult("kvCDeviceLocator_CreateDevice", 0);
  EXPECT_THROW(connection->lock(kSine), std::exception);
  // The locator has to go with the device, since ensureLocator() keeps one that is held: a
  // leftover from the failed lock would be used again by every later search.
  EXPECT_EQ(connection->locator(), nullptr);
  EXPECT_EQ(connection->device(), nullptr);
  EXPECT_FALSE(connection->isWatchingLock());
  EXPECT_EQ(fake_kestrel::calls("kvCDeviceLocator_Destroy"), 1);

  fake_kestrel::clearResult("kvCDeviceLocator_CreateDevice");
  connection->ensureLocator(*client);
  EXPECT_NE(connection->locator(), nullptr) << "the library takes a new locator after the failed lock";
  EXPECT_THROW(DeviceConnection(BciDeviceType::SinWave, handlers()).requestDevices(), std::exception)
      << "no search without a locator";
}

TEST_F(DeviceConnectionTest, AResetDuringAConnectionUnderWayStopsTheWaitAndTheWatch) {
  connection->installLocator(*client);
  connection->lock(kSine);
  scheduler.advance(2s);
  // Now a wait for a listed device and the watch on a locked one run together, and reset() has to
  // end both.
  connection->await(kSine);  // a second pick while the first is still locking
  connection->reset();

  EXPECT_EQ(connection->device(), nullptr);
  EXPECT_TRUE(connection->waitingDeviceId().isEmpty());
  EXPECT_TRUE(connection->model().id.isEmpty());
  EXPECT_EQ(connection->lockAttempts(), 0);
  EXPECT_NE(connection->locator(), nullptr) << "the locator stays for the next search";
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_Disconnect"), 1);
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_Release"), 1);

  // The awaited device is listed only after the reset. A wait that was still running would find it
  // here and lock it, which would show as a second connect call.
  found = {kSine};
  scheduler.advance(60s);
  EXPECT_EQ(timeOuts, 0);
  EXPECT_EQ(connection->device(), nullptr) << "the awaited device is not locked after the reset";
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_Connect"), 1);
}

}  // namespace
}  // namespace lumaro::test
