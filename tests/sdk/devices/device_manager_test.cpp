/*
 * Drives the device manager through the fixture's simulated sine-wave and noise devices and checks
 * what it fires. A test queues work with a scan, a connect or a post, waits for it with Sync, and
 * then reads the vectors in which the fixture gathers device lists, connection states, EEG,
 * resistances and device states. Advance moves the manual clock, on which a connected device is
 * updated every 40 ms. ClearEvents separates what a test sets up from what it measures. Connection
 * state 1 stands for connected, 0 for disconnected and 2 for a failed connect.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Source/Devices/eeg_data_source_sin.h"
#include "support/sim_device_fixture.h"

namespace kestrel::device::test {
namespace {

using namespace std::chrono_literals;

using DeviceManagerBehaviourTest = DeviceManagerTest;

// Keeps the order of the listing, so a match with ElementsAre checks the order of the devices as
// well. The result must hold a list, not an error.
std::vector<std::string> Ids(const DeviceListResult& result) {
  std::vector<std::string> ids;
  for (const auto& info : result.value()) {
    ids.push_back(info.id);
  }
  return ids;
}

TEST_F(DeviceManagerBehaviourTest, WithoutDeviceNothingIsFired) {
  Advance(2000ms);
  EXPECT_EQ(manager->GetActiveDevice(), nullptr);
  EXPECT_EQ(manager->GetCurrentDevice(), std::nullopt);
  EXPECT_EQ(manager->GetDeviceType(), std::nullopt);
  EXPECT_TRUE(eeg.empty());
  EXPECT_TRUE(resistances.empty());
  EXPECT_TRUE(states.empty());
  EXPECT_TRUE(connections.empty());
  EXPECT_EQ(manager->GetSampleRate(), 0.0);
}

TEST_F(DeviceManagerBehaviourTest, SimulatedScansListTheFixedDevices) {
  manager->Initialize(DeviceType::SinWave);
  manager->ScanForDevices(5);
  Sync();
  manager->Initialize(DeviceType::Noise);  // the same locator serves the new type
  manager->ScanForDevices(5);
  Sync();

  // The sizes are asserted, not expected, because the lines below index into them and must not run
  // on a short vector.
  ASSERT_EQ(lists.size(), 2U);
  ASSERT_TRUE(lists[0]->has_value());
  ASSERT_EQ((*lists[0])->size(), 1U);
  EXPECT_EQ((*lists[0])->at(0).id, "1000005");
  EXPECT_EQ((*lists[0])->at(0).name, "sin-wave device");
  EXPECT_EQ((*lists[0])->at(0).type, DeviceType::SinWave);
  EXPECT_THAT(Ids(*lists[1]), ::testing::ElementsAre("1000000", "1000001", "1000002", "1000003", "1000004"));
  for (const auto& info : lists[1]->value()) {
    EXPECT_EQ(info.name, "noise device");
    EXPECT_EQ(info.type, DeviceType::Noise);
  }
  EXPECT_EQ(manager->GetDeviceType(), DeviceType::Noise);
  EXPECT_EQ(manager->GetDeviceVendorName(), "Noise");
}

// A failed scan publishes no list, not even an empty one: three scans run and a single list
// arrives, from the sine-wave scan queued last.
TEST_F(DeviceManagerBehaviourTest, FailedScanIsLoggedAndTheQueueGoesOn) {
  for (const auto type : {DeviceType::Vexilla, DeviceType::LSL}) {
    manager->Initialize(type);
    manager->ScanForDevices(1);
    Sync();
  }
  manager->Initialize(DeviceType::SinWave);
  manager->ScanForDevices(1);
  Sync();

  ASSERT_EQ(lists.size(), 1U);
  EXPECT_THAT(Ids(*lists[0]), ::testing::ElementsAre("1000005"));
}

TEST_F(DeviceManagerBehaviourTest, ConnectingAnyIdentifierMakesASimulatedDeviceUnderIt) {
  Connect(DeviceType::SinWave, "my-sine");

  ASSERT_EQ(connections.size(), 1U);
  EXPECT_EQ(connections[0]->id, "my-sine");
  EXPECT_EQ(connections[0]->state, 1);
  EXPECT_EQ(manager->GetConnectionState(), 1);
  ASSERT_NE(Device(), nullptr);
  EXPECT_EQ(Device()->GetDeviceId(), "my-sine");
  EXPECT_TRUE(Device()->IsConnected());
  EXPECT_EQ(manager->GetSampleRate(), 250.0);
}

TEST_F(DeviceManagerBehaviourTest, FailedConnectsReportStateTwoAndTheQueueGoesOn) {
  // No Initialize has run yet, so there is no device type to connect with. The attempt must still
  // be answered with state 2 under the requested identifier.
  manager->ConnectDevice("before-any-type");
  Sync();
  Connect(DeviceType::Buds, "no-such-sensor");

  ASSERT_EQ(connections.size(), 2U);
  EXPECT_EQ(connections[0]->id, "before-any-type");
  EXPECT_EQ(connections[1]->id, "no-such-sensor");
  for (const auto& connection : connections) {
    EXPECT_EQ(connection->state, 2);
  }
  EXPECT_EQ(Device(), nullptr);

  // A sine configuration of the wrong shape no longer fails the connect: the
  // defaults run, with a warning.
  auto config = EEGDataSourceSin::DefaultConfig();
  // Replaces the channel list by a plain number, which no channel can be built from.
  config["channels"] = 5;
  UseSineConfig(config);
  Connect(DeviceType::SinWave, "1000005");
  EXPECT_EQ(connections.back()->state, 1);
}

TEST_F(DeviceManagerBehaviourTest, StateOfAnotherIdentifierIsFiredButNotKept) {
  Connect(DeviceType::SinWave, "1000005");
  ClearEvents();
  // Only the event passes through. The manager's own state stays 1, because "other" is not the
  // current device.
  manager->OnDeviceConnectionStateChanged("other", 0);
  Sync();
  ASSERT_EQ(connections.size(), 1U);
  EXPECT_EQ(connections[0]->id, "other");
  EXPECT_EQ(connections[0]->state, 0);
  EXPECT_EQ(manager->GetConnectionState(), 1);

  // One update period yields one resistance block, so the foreign disconnect has not stopped the
  // updates of the current device.
  Advance(40ms);
  EXPECT_EQ(resistances.size(), 1U);
}

TEST_F(DeviceManagerBehaviourTest, BlocksWithoutCurrentDeviceAreDropped) {
  manager->OnEEGData({{1.0F}}, {1});
  manager->OnResistanceData({{1.0F}});
  Sync();
  EXPECT_TRUE(eeg.empty());
  EXPECT_TRUE(resistances.empty());
}

TEST_F(DeviceManagerBehaviourTest, NewDeviceReplacesAndReleasesTheOldOne) {
  Connect(DeviceType::SinWave, "1000005");
  // A weak pointer, since a shared one held here would itself keep the old device alive and hide
  // whether the manager lets go of it.
  std::weak_ptr<BLEDevice> old = Device();
  Connect(DeviceType::Noise, "1000001");

  EXPECT_TRUE(old.expired());
  EXPECT_EQ(Device()->GetDeviceType(), DeviceType::Noise);
  ClearEvents();
  // In 40 ms one device delivers one block. A second block, or the old identifier, would mean that
  // the replaced device is still being updated.
  Advance(40ms);
  ASSERT_EQ(resistances.size(), 1U);
  EXPECT_EQ(resistances[0]->deviceId, "1000001");
}

TEST_F(DeviceManagerBehaviourTest, ReplacedDeviceIsNotPumpedBeforeItConnects) {
  Connect(DeviceType::SinWave, "1000005");
  // Posted, so that the device is taken away on the manager's own queue, in order with its other
  // work. Sync then waits until that has happened.
  manager->Post([this] { manager->SetActiveDevice(nullptr); });
  Sync();
  EXPECT_EQ(manager->GetConnectionState(), 0);
  ClearEvents();
  // Room for 25 updates of 40 ms. Without an active device none of them may produce resistances or
  // states.
  Advance(1000ms);
  EXPECT_TRUE(resistances.empty());
  EXPECT_TRUE(states.empty());
}

TEST_F(DeviceManagerBehaviourTest, LockedVexillaIsNotConnected) {
  Connect(DeviceType::SinWave, "1000005");
  ClearEvents();
  // Both pushes carry the same identifier and differ in type. Together they leave a single
  // connection event, with state 1, so one of the two is dropped without a failure being reported.
  manager->PushDeviceLocked("1000005", DeviceType::Vexilla);
  manager->PushDeviceLocked("1000005", DeviceType::SinWave);
  Sync();
  ASSERT_EQ(connections.size(), 1U);
  EXPECT_EQ(connections[0]->state, 1);
}

TEST_F(DeviceManagerBehaviourTest, DestroyingTheManagerStopsPumpingBeforeTheDeviceGoes) {
  Connect(DeviceType::SinWave, "1000005");
  SwitchMode(BLEOperationMode::Signal);
  Advance(80ms);
  std::weak_ptr<BLEDevice> device = Device();
  // Moves the clock alone, so another update falls due, and destroys the manager without a Sync in
  // between. Tearing down has to cope with an update that is pending or running.
  clock.Advance(40ms);
  manager.reset();
  EXPECT_TRUE(device.expired());
}

}  // namespace
}  // namespace kestrel::device::test

namespace kestrel::device::test {
namespace {

TEST_F(DeviceManagerBehaviourTest, ServerSeesASnapshotOfTheCurrentDevice) {
  Connect(DeviceType::SinWave, "1000005");

  const auto current = manager->GetCurrentDevice();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->id, "1000005");
  EXPECT_EQ(current->type, DeviceType::SinWave);
  EXPECT_TRUE(current->description.is_null());
  EXPECT_EQ(current->status, 1);
  EXPECT_THAT(current->channelNames, ::testing::ElementsAre("Ch1", "Ch2", "Ch3", "Ch4", "Ch5", "Ch6"));
  EXPECT_EQ(current->channelCount, 6U);
  EXPECT_EQ(current->sampleRate, 250.0);
  EXPECT_EQ(manager->GetDeviceVendorName(), "SineWave");
}

TEST_F(DeviceManagerBehaviourTest, HeldEEGSourceOutlivesADeviceChange) {
  Connect(DeviceType::SinWave, "1000005");
  // Held across the change of device on purpose. The source must stay usable with its 6 sine
  // channels while the manager already answers with the 7 channels of the noise device.
  const auto source = manager->GetCurrentDataSource();
  Connect(DeviceType::Noise, "1000001");

  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetChannelCount(), 6U);
  EXPECT_EQ(manager->GetCurrentDataSource()->GetChannelCount(), 7U);
}

}  // namespace
}  // namespace kestrel::device::test
