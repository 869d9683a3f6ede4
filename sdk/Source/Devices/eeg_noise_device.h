/*
 * Joins the simulated device's behaviour to a noise source held by value, so the source lives
 * exactly as long as its device and both getters return that same object.
 */
#pragma once

#include "Source/Devices/eeg_data_source_noise.h"
#include "Source/Devices/simulated_device.h"

namespace kestrel::device {

// The noise device (type 101, firmware "noise") over EEGDataSourceNoise.
class EEGNoiseDevice final : public SimulatedDevice {
 public:
  explicit EEGNoiseDevice(DeviceManager& manager) : SimulatedDevice(manager, "noise"), source_(manager, this) {}

  const EEGDataSource& GetEEGDataSource() const override { return source_; }
  EEGDataSource& GetEEGDataSource() override { return source_; }

 private:
  EEGDataSourceNoise source_;
};

}  // namespace kestrel::device
