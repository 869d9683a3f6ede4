#pragma once

#include "Source/Devices/eeg_data_source_file.h"
#include "Source/Devices/simulated_device.h"

namespace kestrel::device {

// A recorded session replayed as a device (type 103, firmware "file"), over
// EEGDataSourceFile. Its identifier is the session folder's name. Behaves as
// the simulated devices apart from connecting and its state.
class EEGFileDevice final : public SimulatedDevice {
 public:
  explicit EEGFileDevice(DeviceManager& manager);

  const EEGDataSource& GetEEGDataSource() const override { return source_; }
  EEGDataSource& GetEEGDataSource() override { return source_; }

  // Reads the recording of the folder named by the identifier and reports
  // connection state 1, or, when it cannot be replayed, logs the reason and
  // reports state 2. A failing status query of the folder throws the
  // file-system error to the caller (the manager reports state 2 for it).
  void ConnectDevice(const std::string& id) override;
  // The simulated devices' state record; once a replay without looping has
  // ended, also connection state 0.
  void GatherStateData() override;

 private:
  EEGDataSourceFile source_;
};

}  // namespace kestrel::device
