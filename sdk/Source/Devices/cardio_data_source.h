#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Include/Core/device_payloads.h"
#include "Source/Devices/eeg_data_source.h"
#include "devices/sensor/sensor_types.h"

namespace kestrel::device {

class BLEDevice;
class DeviceManager;

// The PPG source of a headset of sensor family 6 or 11: turns each 52-byte
// PPG packet into eight samples (signed 24-bit readings × 0.4 / 8388607),
// stamps them 10 ms apart from the system clock at the first packet (100 Hz,
// never re-synchronised) and hands on a block (event 7 through the device
// manager) as soon as 25 or more samples are buffered: in practice every four
// packets, 32 samples.
//
// OnPPGPacket runs on the sensor layer's callback thread, one packet at a
// time; Initialize runs while the device sets its sensor up, before packets
// come. The source holds no lock.
class CardioDataSource {
 public:
  static constexpr std::size_t kPacketSize = 52;
  static constexpr std::size_t kSamplesPerPacket = 8;
  static constexpr std::size_t kMinBlock = 25;

  // The device is the owner whose identifier each block carries (not owned).
  CardioDataSource(DeviceManager& manager, BLEDevice* device);
  virtual ~CardioDataSource();
  CardioDataSource(const CardioDataSource&) = delete;
  CardioDataSource& operator=(const CardioDataSource&) = delete;

  // The two-byte mode record, (2, 0).
  virtual StreamMode GetStreamMode() const;

  // Accepts families 6 and 11: the reported rate becomes 100 Hz and blocks go
  // to DeviceManager::OnPPGData. Any other family is logged ("Unknown cardio
  // data source") and changes nothing; the blocks of such a source are dropped.
  void Initialize(const _SensorInfo& info);
  // Parses one packet. A packet whose length is not 52 is logged ("Receive
  // wrong ppg packet size [{}]"); a shorter one is then dropped, a longer one
  // gives the samples of its first 52 bytes.
  void OnPPGPacket(const std::vector<std::uint8_t>& packet);
  // Stamps and buffers samples (one value per frame) and hands on full blocks.
  void PushSamples(EEGBlock frames);

  // 0.01 s and 100 Hz once a sensor was accepted, else 0.
  double GetSamplePeriod() const { return reportedSamplePeriod_; }
  std::int64_t GetSampleRate() const { return reportedSampleRate_; }

 private:
  DeviceManager& manager_;
  BLEDevice* device_;
  StreamMode streamMode_;
  std::function<void(event::EEGTimeData&&)> blockHandler_;
  std::vector<std::int64_t> timePoints_;
  EEGBlock samples_;
  // 100-ns system-clock ticks of the next sample; 0 until the first packet.
  std::int64_t nextSampleTime_ = 0;
  double samplePeriod_ = 0.01;
  double reportedSamplePeriod_ = 0.0;
  std::int64_t reportedSampleRate_ = 0;
};

}  // namespace kestrel::device
