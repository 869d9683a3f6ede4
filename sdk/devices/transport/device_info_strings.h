#pragma once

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
// The Device Information service and its four strings.
extern const Utility::UUID kDeviceInformationService;
extern const Utility::UUID kFirmwareRevisionString;
extern const Utility::UUID kHardwareRevisionString;
extern const Utility::UUID kModelNumberString;
extern const Utility::UUID kSerialNumberString;
}  // namespace BLE

}  // namespace TsDevice
