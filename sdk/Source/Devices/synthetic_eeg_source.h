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
// backlog. Runs on the device manager's queue thread. It asks for its updates
// on its sample grid: blocks end every manager's pace of frames counted from its
// first frame, each handed on when its newest frame falls due, so that frame is
// as fresh as the thread's wake-up. A late wake-up hands on a longer block and
// the next one, shorter, ends on the grid again.
class SyntheticEEGSource : public EEGDataSource {
 public:
  SyntheticEEGSource(DeviceManager& manager, BLEDevice* device);

  void Update() override;
  // Until the frame that ends the next block on the grid of `pace` is due (0 when it is).
  std::optional<std::chrono::nanoseconds> UntilNextUpdate(std::chrono::nanoseconds pace) const override;

 protected:
  // Fills one value per channel for the sample at the given time (100 ns ticks
  // since 1970), in the source's own unit (microvolt-sized).
  virtual void MakeFrame(std::int64_t sampleTicks, EEGFrame& frame) = 0;

  std::int64_t StartTicks() const { return startTicks_; }

 private:
  // One sample period in 100 ns ticks (at least one).
  std::int64_t PeriodTicks() const;

  std::int64_t startTicks_;
  std::int64_t nextSampleTicks_;
};

}  // namespace kestrel::device
