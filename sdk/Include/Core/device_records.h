#pragma once

#include "Include/Core/export.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The plain records that describe a device inside the library: its kind, a
// found device, a device list, its connection state, operation mode and state
// snapshot. All are value types with public fields.
namespace kestrel::device {

enum class DeviceType : std::int32_t {
  Headband = 0,
  Buds = 1,
  Headphones = 2,
  Kelvra = 3,
  Any = 4,
  Vexilla = 5,
  SinWave = 100,
  Noise = 101,
  LSL = 102,
  File = 103,
};

// "Headband", "Buds", ... as the enumerators read; empty text for a value that
// names no device type.
std::string_view GetDeviceTypeName(DeviceType type);

// The maker behind a device type: "Tessaro" for Headband, Buds, Headphones and
// Any, "SineWave" for SinWave, "Noise" for Noise, "File" for File; empty text for
// every other type.
std::string GetDeviceVendorName(DeviceType type);

// One found device; also the element of every device list.
struct DeviceInfo {
  std::string id;
  std::string name;
  DeviceType type = DeviceType::Headband;

  // "<name> (<id>)"; "missind id" stands in for an empty id.
  KESTREL_EXPORT std::string GetDescription() const;
};

// Why a scan produced no device list. 0 means no failure and is never carried
// as a reason; the library's own locator produces none, the values are passed on.
enum class DeviceLocatorFailReason : std::uint8_t {};

// The result of a device search: the devices in the locator's order, or why
// there is no list.
using DeviceListResult = std::expected<std::vector<DeviceInfo>, DeviceLocatorFailReason>;

// A device's connection state: 0 disconnected, 1 connected, 2 connection failed.
struct DeviceConnectionState {
  std::string id;
  std::uint8_t state = 0;
};

// The operation modes of a device, as bits.
enum class BLEOperationMode : std::int32_t {
  Resistance = 1,
  Signal = 2,
  SignalAndResistance = 3,
  Idle = 4,
  PowerDown = 8,
  StartPPG = 16,
  StopPPG = 32,
  StartMEMS = 64,
  StopMEMS = 128,
};

// A device switched its operation mode; `mode` holds a BLEOperationMode value.
struct DeviceModeEvent {
  std::string id;
  std::int32_t mode = 0;
};

// The snapshot a connected device gathers once a second.
struct DeviceStateData {
  DeviceStateData(std::string id, bool connected, std::string serialNumber, std::string firmwareVersion,
                  std::int64_t sourceValue, std::uint8_t sourceMode, std::vector<std::string> channelNames,
                  std::optional<std::vector<float>> resistances, std::optional<std::uint8_t> batteryCharge);

  std::string id;
  bool connected;
  std::string serialNumber;
  std::string firmwareVersion;
  std::int64_t sourceValue;
  std::uint8_t sourceMode;
  std::vector<std::string> channelNames;
  // Last electrode resistance per channel in ohms, in channel order.
  std::optional<std::vector<float>> resistances;
  // Percent.
  std::optional<std::uint8_t> batteryCharge;
};

}  // namespace kestrel::device
