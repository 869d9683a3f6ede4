/*
 * Collects motion samples with evenly spaced time stamps until enough are held, then passes both
 * lists on together.
 */
#include "Source/Devices/mems_data_source.h"

#include <utility>

#include "Include/Utils/time.h"
#include "Source/Devices/device_manager.h"

namespace kestrel::device {

MEMSDataSource::MEMSDataSource(DeviceManager& manager) : context_(&manager) {}

void MEMSDataSource::Initialize(const _SensorInfo& info) {
  if (info.family != SensorFamilyHeadband) context_->GetLogger().error("Unknown mems data source");
}

void MEMSDataSource::OnMEMSData(const std::vector<mems::MEMSData>& batch) {
  if (sampleClock_ == 0) sampleClock_ = utils::ToTicks(utils::GetClock().Now());
  const auto step = static_cast<std::int64_t>(samplePeriod_ * 1e7);
  for (const auto& sample : batch) {
    timePoints_.push_back(sampleClock_);
    samples_.push_back(sample);
    sampleClock_ += step;
  }
  if (samples_.size() < kBlockSamples) return;
  // std::exchange leaves both vectors empty for the next block. With 31 samples held, a batch of
  // 20 goes out as one block of 51.
  context_->OnMEMSData(std::exchange(samples_, {}), std::exchange(timePoints_, {}));
}

}  // namespace kestrel::device
