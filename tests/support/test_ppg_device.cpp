/*
 * Feeds chosen PPG codes through the packet path of a cardio data source that belongs to a
 * simulated device.
 */
#include "support/test_ppg_device.h"

#include "Source/Devices/device_manager.h"

namespace lumaro::test {

std::vector<std::uint8_t> EncodePPGPacket(std::span<const std::int32_t, 8> codes) {
  std::vector<std::uint8_t> packet(kestrel::device::CardioDataSource::kPacketSize, 0);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto code = static_cast<std::uint32_t>(codes[i]);
    for (std::size_t b = 0; b < 3; ++b) {
      // Low byte first, three bytes per code, six bytes apart: code 0 fills bytes 7 to 9, code 7
      // bytes 49 to 51. 0x012345 becomes 45 23 01; bits above the 24th are dropped.
      packet[7 + 6 * i + b] = static_cast<std::uint8_t>(code >> (8 * b));
    }
  }
  return packet;
}

TestPPGDevice::TestPPGDevice(kestrel::device::DeviceManager& manager)
    : SimulatedDevice(manager, "sine"), eeg_(manager, this), ppg_(manager, this) {
  _SensorInfo info{};
  info.family = SensorFamilyHeadband;
  ppg_.Initialize(info);
}

void TestPPGDevice::FeedPPG(std::span<const std::int32_t> codes) {
  // Only whole groups of eight are sent: 20 codes make two packets and the last 4 are left out.
  for (std::size_t i = 0; i + 8 <= codes.size(); i += 8) {
    ppg_.OnPPGPacket(EncodePPGPacket(codes.subspan(i).first<8>()));
  }
}

void UseTestPPGDevice(kestrel::device::DeviceManager& manager, const std::string& id) {
  manager.Post([&manager, id] {
    manager.SetActiveDevice(std::make_unique<TestPPGDevice>(manager));
    manager.PushDeviceLocked(id, kestrel::device::DeviceType::Headband);
  });
}

}  // namespace lumaro::test
