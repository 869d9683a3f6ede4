#pragma once

#include <cstdint>

#include "Source/Devices/eeg_data_source.h"

namespace kestrel::device {

// An EEG source that makes its samples from the library's clock (the sine-wave
// and noise sources). Its sample clock starts when it is built; each Update
// makes every frame that fell due since the previous one (its time point at or
// before the clock's now, so the newest is less than a period old), in the device's
// current operation mode: signal (2) blocks go on in volts as EEG, resistance
// (1) blocks as absolute values in ohms; in every other mode the frames are
// dropped but the clock still advances, so a mode switch never releases a
// backlog. Runs on the device manager's queue thread.
class SyntheticEEGSource : public EEGDataSource {
 public:
  SyntheticEEGSource(DeviceManager& manager, BLEDevice* device);

  void Update() override;

 protected:
  // Fills one value per channel for the sample at the given time (100 ns ticks
  // since 1970), in the source's own unit (microvolt-sized).
  virtual void MakeFrame(std::int64_t sampleTicks, EEGFrame& frame) = 0;

  std::int64_t StartTicks() const { return startTicks_; }

 private:
  std::int64_t startTicks_;
  std::int64_t nextSampleTicks_;
};

}  // namespace kestrel::device
