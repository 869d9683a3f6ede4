#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Source/Devices/cardio_data_source.h"
#include "Source/Devices/eeg_data_source_sin.h"
#include "Source/Devices/simulated_device.h"

namespace lumaro::test {

// A 52-byte PPG packet carrying eight signed 24-bit codes (bytes 7 + 6i to
// 9 + 6i, little-endian); every other byte is 0.
std::vector<std::uint8_t> EncodePPGPacket(std::span<const std::int32_t, 8> codes);

// A headband stand-in with PPG for tests without hardware: the sine-wave EEG
// source under headset type 0, plus a real CardioDataSource that accepted a
// sensor of family 11. The test plays the sensor layer: it hands the PPG
// source packets (FeedPPG) from its own thread.
class TestPPGDevice final : public kestrel::device::SimulatedDevice {
 public:
  explicit TestPPGDevice(kestrel::device::DeviceManager& manager);

  kestrel::device::DeviceType GetDeviceType() const override { return kestrel::device::DeviceType::Headband; }
  const kestrel::device::EEGDataSource& GetEEGDataSource() const override { return eeg_; }
  kestrel::device::EEGDataSource& GetEEGDataSource() override { return eeg_; }
  bool HasPPG() const override { return true; }
  const kestrel::device::CardioDataSource& GetPPGDataSource() const override { return ppg_; }
  kestrel::device::CardioDataSource& GetPPGDataSource() override { return ppg_; }

  // Encodes the codes eight to a packet and hands each packet to the PPG
  // source; a last partial packet is left out.
  void FeedPPG(std::span<const std::int32_t> codes);

 private:
  kestrel::device::EEGDataSourceSin eeg_;
  kestrel::device::CardioDataSource ppg_;
};

// Makes a TestPPGDevice the manager's current device and connects it under the
// identifier, on the manager's queue as the locator does.
void UseTestPPGDevice(kestrel::device::DeviceManager& manager, const std::string& id);

}  // namespace lumaro::test
