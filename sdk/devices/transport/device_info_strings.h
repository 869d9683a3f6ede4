#pragma once

#include <cstdint>
#include <string>

#include "devices/transport/ble_channel.h"

// Readers of the Device Information service's strings. Each looks its
// characteristic up in the service's channels and reads it; false when it is
// absent, the read fails or the value is empty (the output is then unchanged).
// The text is the value up to its first zero byte, unchanged otherwise.
namespace TsDevice {

// Firmware Revision String (0x2A26).
bool readDeviceInfoString(const BLE::ChannelMap& channels, std::string& out);
// Hardware Revision String (0x2A27).
bool readDeviceInfoString2(const BLE::ChannelMap& channels, std::string& out);
// Model Number String (0x2A24).
bool readDeviceInfoString3(const BLE::ChannelMap& channels, std::string& out);
// Serial Number String (0x2A25).
bool readDeviceInfoString4(const BLE::ChannelMap& channels, std::string& out);

namespace BLE {
// A 16-bit Bluetooth SIG identifier on the base UUID 0000xxxx-0000-1000-8000-00805F9B34FB.
constexpr Utility::UUID bluetoothBaseUuid(std::uint16_t shortId) {
  return Utility::UUID(Utility::UUID::Bytes{0x00, 0x00, static_cast<std::uint8_t>(shortId >> 8),
                                            static_cast<std::uint8_t>(shortId & 0xFF), 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB});
}

// The Device Information service and its four strings.
inline constexpr Utility::UUID kDeviceInformationService = bluetoothBaseUuid(0x180A);
inline constexpr Utility::UUID kFirmwareRevisionString = bluetoothBaseUuid(0x2A26);
inline constexpr Utility::UUID kHardwareRevisionString = bluetoothBaseUuid(0x2A27);
inline constexpr Utility::UUID kModelNumberString = bluetoothBaseUuid(0x2A24);
inline constexpr Utility::UUID kSerialNumberString = bluetoothBaseUuid(0x2A25);
}  // namespace BLE

}  // namespace TsDevice
