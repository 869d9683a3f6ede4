/*
 * Checks what the BLE device base does by itself: which operation mode numbers it accepts, the
 * state of a new device, and the connection event sent on a disconnect. A subclass with empty
 * overrides stands on the fixture's manager, so whatever is observed comes from the base.
 */
#include <gtest/gtest.h>

#include "Include/Utils/exception.h"
#include "Source/Devices/ble_device.h"
#include "support/sim_device_fixture.h"

namespace kestrel::device::test {
namespace {

TEST(OperationModeTest, OnlyTheSwitchableModesAreValid) {
  struct Case {
    std::int32_t mode;
    bool valid;
  };
  // The numbers 1, 2, 4 and 8 are valid and so is 3, but 5 is not, so the check cannot be a plain
  // bit mask or range.
  const Case cases[] = {{1, true},   {2, true},   {3, true},    {4, true},  {8, true},   {16, false},
                        {32, false}, {64, false}, {128, false}, {0, false}, {-4, false}, {5, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidOperationMode(c.mode), c.valid) << "mode " << c.mode;
  }
}

// The base class with nothing of its own.
class BareDevice final : public BLEDevice {
 public:
  using BLEDevice::BLEDevice;
  void ApplyConfig() override {}
  bool IsConnected() const override { return false; }
  void SwitchMode(BLEOperationMode) override {}
  void GatherStateData() override {}
  nlohmann::json GetDeviceDescription() const override { return {}; }
  // A reference must be returned and this device has no source, so throwing is the way out.
  const EEGDataSource& GetEEGDataSource() const override { throw Exception("none"); }
  EEGDataSource& GetEEGDataSource() override { throw Exception("none"); }
  const CardioDataSource& GetPPGDataSource() const override { throw Exception("none"); }
  CardioDataSource& GetPPGDataSource() override { throw Exception("none"); }
};

using BLEDeviceTest = DeviceManagerTest;

TEST_F(BLEDeviceTest, FreshDeviceIsIdleAfterPowerDownWithoutIdentifier) {
  BareDevice device(*manager);
  EXPECT_EQ(device.GetOperationMode(), 4);
  EXPECT_EQ(device.GetPreviousOperationMode(), 8);
  EXPECT_EQ(device.GetDeviceId(), "");
  EXPECT_FALSE(device.HasPPG());
}

TEST_F(BLEDeviceTest, BaseDisconnectOnlyReportsStateZeroForTheIdentifier) {
  BareDevice device(*manager);
  device.DisconnectDevice("abc");
  device.ConnectDevice("abc");  // the base connect does nothing
  Sync();
  // One event after both calls shows that the connect added none.
  ASSERT_EQ(connections.size(), 1U);
  EXPECT_EQ(connections[0]->id, "abc");
  EXPECT_EQ(connections[0]->state, 0);
  EXPECT_EQ(device.GetDeviceId(), "");
}

}  // namespace
}  // namespace kestrel::device::test
