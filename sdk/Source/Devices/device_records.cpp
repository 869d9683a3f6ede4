/*
 * Turns device types into display and vendor texts, formats a device's description and builds the
 * state record that devices report.
 */
#include "Include/Core/device_records.h"

#include <fmt/format.h>

namespace kestrel::device {

// The returned view points at a string literal, so it stays valid for the whole run. A value
// outside the enumeration falls through to an empty view.
std::string_view GetDeviceTypeName(DeviceType type) {
  switch (type) {
    case DeviceType::Headband: return "Headband";
    case DeviceType::Buds: return "Buds";
    case DeviceType::Headphones: return "Headphones";
    case DeviceType::Kelvra: return "Kelvra";
    case DeviceType::Any: return "Any";
    case DeviceType::Vexilla: return "Vexilla";
    case DeviceType::SinWave: return "SinWave";
    case DeviceType::Noise: return "Noise";
    case DeviceType::LSL: return "LSL";
    case DeviceType::File: return "File";
  }
  return {};
}

// Four hardware types share one vendor text. The types that break out, like values outside the
// enumeration, give an empty string.
std::string GetDeviceVendorName(DeviceType type) {
  switch (type) {
    case DeviceType::Headband:
    case DeviceType::Buds:
    case DeviceType::Headphones:
    case DeviceType::Any: return "Tessaro";
    case DeviceType::SinWave: return "SineWave";
    case DeviceType::Noise: return "Noise";
    case DeviceType::File: return "File";
    case DeviceType::Kelvra:
    case DeviceType::Vexilla:
    case DeviceType::LSL: break;
  }
  return {};
}

std::string DeviceInfo::GetDescription() const {
  // Name "Noise" with id "1000000" gives "Noise (1000000)". Both branches are views, so the id is
  // not copied first.
  return fmt::format("{} ({})", name, id.empty() ? std::string_view("missind id") : std::string_view(id));
}

// Parameters share the members' names: inside the parentheses the name means the parameter, so
// each move empties the argument and not the member.
DeviceStateData::DeviceStateData(std::string id, bool connected, std::string serialNumber, std::string firmwareVersion,
                                 std::int64_t sourceValue, std::uint8_t sourceMode,
                                 std::vector<std::string> channelNames, std::optional<std::vector<float>> resistances,
                                 std::optional<std::uint8_t> batteryCharge)
    : id(std::move(id)),
      connected(connected),
      serialNumber(std::move(serialNumber)),
      firmwareVersion(std::move(firmwareVersion)),
      sourceValue(sourceValue),
      sourceMode(sourceMode),
      channelNames(std::move(channelNames)),
      resistances(std::move(resistances)),
      batteryCharge(batteryCharge) {}

}  // namespace kestrel::device
