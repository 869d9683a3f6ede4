#pragma once

#include <cstdint>
#include <vector>

#include "Include/Core/device_payloads.h"
#include "devices/sensor/sensor_types.h"

namespace kestrel::device {

class DeviceManager;

// Stamps the motion samples of the sensor device and hands every 32 or more to
// the manager (event 9). The clock starts from the system clock (injectable) at
// the first batch and then advances 4 ms (40000 ticks) per sample, never set
// again. Batches come one at a time on the sensor layer's thread: no lock.
class MEMSDataSource {
 public:
  static constexpr std::size_t kBlockSamples = 32;

  explicit MEMSDataSource(DeviceManager& manager);
  MEMSDataSource(const MEMSDataSource&) = delete;
  MEMSDataSource& operator=(const MEMSDataSource&) = delete;

  // Family 11 silently; another family is logged "Unknown mems data source" and
  // its samples are still stamped and sent.
  void Initialize(const _SensorInfo& info);
  void OnMEMSData(const std::vector<mems::MEMSData>& batch);

 private:
  DeviceManager* context_;
  std::vector<std::int64_t> timePoints_;
  std::vector<mems::MEMSData> samples_;
  std::int64_t sampleClock_ = 0;  // 100-ns ticks since 1970; 0 until the first batch
  double samplePeriod_ = 0.004;
};

}  // namespace kestrel::device
