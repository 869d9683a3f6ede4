#pragma once

#include "Source/Devices/eeg_data_source_sin.h"
#include "Source/Devices/simulated_device.h"

namespace kestrel::device {

// The sine-wave device (type 100, firmware "sine") over EEGDataSourceSin.
// Construction throws when the "sine" configuration has the wrong shape.
class EEGSineDevice final : public SimulatedDevice {
 public:
  explicit EEGSineDevice(DeviceManager& manager) : SimulatedDevice(manager, "sine"), source_(manager, this) {}

  const EEGDataSource& GetEEGDataSource() const override { return source_; }
  EEGDataSource& GetEEGDataSource() override { return source_; }

 private:
  EEGDataSourceSin source_;
};

}  // namespace kestrel::device
