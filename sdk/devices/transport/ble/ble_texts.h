#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "devices/sensor/uuid.h"
#include "devices/transport/ble/ble_platform.h"

namespace TsDevice::BLE {

// "Success", "Unreachable", "ProtocolError", "AccessDenied"; any other value
// "[code]: [<signed decimal>]".
std::string gattStatusText(std::int32_t status);
// The pairing result's name for 0 to 19; any other value its unsigned decimal text.
std::string pairingStatusText(std::int32_t status);
// The 16 bytes in the order of the UUID's text form.
Utility::UUID guidToUUID(const Platform::Guid& guid);
// UTF-16 to UTF-8; empty input gives empty output. Throws std::range_error on
// text that cannot be converted.
std::string wideToUtf8(std::u16string_view text);
// Text from the radio made safe for one log line: control bytes and backslashes
// become "\xNN".
std::string escapeForLog(std::string_view text);

}  // namespace TsDevice::BLE
