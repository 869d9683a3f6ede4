/*
 * Reads one text value from a service's channels; the four public readers share one helper and
 * differ only in the characteristic they pass.
 */
#include "devices/transport/device_info_strings.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace TsDevice {

namespace {

bool ReadString(const BLE::ChannelMap& channels, const Utility::UUID& characteristic, std::string& out) {
  const auto found = channels.find(characteristic);
  if (found == channels.end() || !found->second) return false;
  // Read into a local buffer, so that a failed or empty read leaves the caller's text as it was.
  std::vector<std::uint8_t> value;
  if (!found->second->read(value) || value.empty()) return false;
  // Without a zero byte the whole value is taken. A value that starts with one gives an empty text
  // and still returns true.
  const auto end = std::find(value.begin(), value.end(), std::uint8_t{0});
  out.assign(value.begin(), end);
  return true;
}

}  // namespace

bool readDeviceInfoString(const BLE::ChannelMap& channels, std::string& out) {
  return ReadString(channels, BLE::kFirmwareRevisionString, out);
}
bool readDeviceInfoString2(const BLE::ChannelMap& channels, std::string& out) {
  return ReadString(channels, BLE::kHardwareRevisionString, out);
}
bool readDeviceInfoString3(const BLE::ChannelMap& channels, std::string& out) {
  return ReadString(channels, BLE::kModelNumberString, out);
}
bool readDeviceInfoString4(const BLE::ChannelMap& channels, std::string& out) {
  return ReadString(channels, BLE::kSerialNumberString, out);
}

}  // namespace TsDevice
