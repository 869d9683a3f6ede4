#pragma once

#include <nlohmann/json.hpp>

#include "Source/Devices/ble_neuro_device.h"

namespace kestrel::device {

// The device the locator makes for a found headband or second-generation
// headphones: BLENeuroDevice with mode switching, state gathering, the
// description, configuration, release and reset.
class EEGTessaroDevice final : public BLENeuroDevice {
 public:
  explicit EEGTessaroDevice(DeviceManager& manager);
  ~EEGTessaroDevice() override;

  // Logs the model's configuration; the delegate took its values when chosen.
  void ApplyConfig() override;
  // Not connected: a warning and nothing changes. Otherwise sends the command of
  // the base mode unless the sensor already reports it, else the requested
  // switch's command (PPG, motion, signal and resistance).
  void SwitchMode(BLEOperationMode mode) override;
  void GatherStateData() override;
  nlohmann::json GetDeviceDescription() const override;
  // Drops the connection-state registration and stops the raw EEG stream.
  void ReleaseSensor() override;
  // Restarts the delegate's block; modes idle and power down.
  void Reset() override;

  // The sensor command SwitchMode sends for the modes and the reported
  // amplifier mode; nullopt when nothing is sent.
  static std::optional<std::int8_t> CommandFor(std::int32_t currentMode, std::uint8_t amplifierMode,
                                               std::int32_t requestedMode);
};

}  // namespace kestrel::device
