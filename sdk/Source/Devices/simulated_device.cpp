/*
 * Implements the behaviour common to simulated devices: mode switches and connections take effect
 * at once and are reported, without any hardware being asked. State reports take their channel
 * names and count from the device's EEG source.
 */
#include "Source/Devices/simulated_device.h"

#include <utility>

#include "Include/Utils/exception.h"
#include "Source/Devices/eeg_data_source.h"

namespace kestrel::device {

namespace {
constexpr float kResistanceOhms = 200000.0F;
constexpr std::uint8_t kBatteryCharge = 100;
constexpr std::uint8_t kSourceMode = 4;
}  // namespace

SimulatedDevice::SimulatedDevice(DeviceManager& manager, std::string firmwareVersion)
    : BLEDevice(manager), firmwareVersion_(std::move(firmwareVersion)) {
  operationMode_.store(std::to_underlying(BLEOperationMode::Resistance));
  previousOperationMode_.store(std::to_underlying(BLEOperationMode::PowerDown));
}

void SimulatedDevice::SwitchMode(BLEOperationMode mode) {
  const auto value = static_cast<std::int32_t>(mode);
  if (!IsValidOperationMode(value)) {
    return;
  }
  // exchange hands back the replaced mode, so a switch from 1 to 2 stores 1 as the previous mode.
  // Choosing the current mode again makes both equal and is still reported.
  previousOperationMode_.store(operationMode_.exchange(value));
  ReportMode(GetDeviceId(), value);
}

void SimulatedDevice::GatherStateData() {
  const auto& source = GetEEGDataSource();
  ReportStateData(DeviceStateData(GetDeviceId(), true, "0000", firmwareVersion_, 0, kSourceMode,
                                  source.GetChannelNames(),
                                  std::vector<float>(source.GetChannelCount(), kResistanceOhms), kBatteryCharge));
}

void SimulatedDevice::ConnectDevice(const std::string& id) {
  // The flag and the identifier are set before the report, so whoever reacts to it finds the
  // device connected under the new identifier.
  connected_.store(true, std::memory_order_release);
  SetDeviceId(id);
  ReportConnectionState(id, 1);
}

const CardioDataSource& SimulatedDevice::GetPPGDataSource() const {
  throw Exception("The simulated device has no PPG source");
}

CardioDataSource& SimulatedDevice::GetPPGDataSource() { throw Exception("The simulated device has no PPG source"); }

}  // namespace kestrel::device
