#include "Source/Devices/synthetic_eeg_source.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Include/Utils/time.h"
#include "Source/Devices/ble_device.h"

namespace kestrel::device {

namespace {
constexpr std::int32_t kResistanceMode = std::to_underlying(BLEOperationMode::Resistance);
constexpr std::int32_t kSignalMode = std::to_underlying(BLEOperationMode::Signal);
// Microvolt-sized values to volts (the single-precision 1e-6).
constexpr float kSignalScale = 1e-6F;
constexpr float kResistanceScale = 20000.0F;
}  // namespace

SyntheticEEGSource::SyntheticEEGSource(DeviceManager& manager, BLEDevice* device)
    : EEGDataSource(manager, device), startTicks_(utils::ToTicks(utils::Now())), nextSampleTicks_(startTicks_) {}

std::int64_t SyntheticEEGSource::PeriodTicks() const {
  return std::max<std::int64_t>(1, static_cast<std::int64_t>((1.0 / GetSampleRate()) * utils::kTicksPerSecond));
}

std::optional<std::chrono::nanoseconds> SyntheticEEGSource::UntilNextUpdate(std::chrono::nanoseconds pace) const {
  const std::int64_t periodTicks = PeriodTicks();
  const auto paceTicks = std::chrono::duration_cast<utils::Ticks>(pace).count();
  const std::int64_t frames =
      std::max<std::int64_t>(1, std::llround(static_cast<double>(paceTicks) / static_cast<double>(periodTicks)));
  // Blocks end on the source's own grid: every `frames` frames from its first.
  // The next block ends with the first frame on that grid not yet handed on,
  // so a wake-up late by some periods (a longer block) is followed by a shorter
  // block, not by a grid shifted for good. A wake-up before it (the queue's
  // clock and the library's may differ by a little) hands on what is due and
  // asks again for the rest.
  const std::int64_t handed = (nextSampleTicks_ - startTicks_) / periodTicks;
  const std::int64_t end = (handed + frames - 1) / frames * frames;
  const std::int64_t due = startTicks_ + end * periodTicks;
  const std::int64_t wait = std::max<std::int64_t>(0, due - utils::ToTicks(utils::Now()));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(utils::Ticks(wait));
}

void SyntheticEEGSource::Update() {
  const std::int64_t behind = utils::ToTicks(utils::Now()) - nextSampleTicks_;
  if (behind < 0) {
    return;
  }
  // Every frame whose time has come, the one due at this very tick among them:
  // the newest frame handed on is never a whole sample period old.
  const std::int64_t periodTicks = PeriodTicks();
  const std::int64_t count = behind / periodTicks + 1;

  const std::int32_t mode = device_->GetOperationMode();
  if (mode != kSignalMode && mode != kResistanceMode) {
    nextSampleTicks_ += count * periodTicks;
    return;
  }
  const float scale = mode == kSignalMode ? kSignalScale : kResistanceScale;

  EEGBlock frames;
  std::vector<std::int64_t> timePoints;
  frames.reserve(static_cast<std::size_t>(count));
  timePoints.reserve(static_cast<std::size_t>(count));
  EEGFrame frame(GetChannelCount());
  for (std::int64_t i = 0; i < count; ++i) {
    MakeFrame(nextSampleTicks_, frame);
    for (auto& value : frame) {
      value *= scale;
      if (mode == kResistanceMode) {
        value = std::fabs(value);
      }
    }
    frames.push_back(frame);
    timePoints.push_back(nextSampleTicks_ / 10);
    nextSampleTicks_ += periodTicks;
  }

  if (mode == kSignalMode) {
    OnEEGData(std::move(frames), std::move(timePoints));
  } else {
    OnResistanceData(std::move(frames));
  }
}

}  // namespace kestrel::device
