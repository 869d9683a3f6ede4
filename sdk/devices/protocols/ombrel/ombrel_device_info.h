#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/protocols/eeg_channel_info.h"

namespace TsDevice::Ombrel {

// What depends on an Ombrel device type: name, capabilities, electrode layout,
// record geometry and sample scale. Descriptions come from `lookup` and never
// change afterwards, so any thread may read them without a lock.
class DeviceInfo {
 public:
  // Capability masks; a capability is present when all bits of its mask are set.
  enum Capability : std::uint16_t {
    SignalMeasure = 0x0001,
    PhotoStimul = 0x0040,
    AcousticStimul = 0x0080,
    Calibration = 0x0200,
  };

  // A blank description of `typeCode`: kind 1, everything else zero or empty.
  explicit DeviceInfo(std::uint8_t typeCode) : typeCode_(typeCode) {}

  // The description of a type code, or null for a code without a row. Cached
  // rows hand out one shared object per code for the life of the process; code
  // 66 is built afresh on every call. Serialised by one process-wide mutex.
  static std::shared_ptr<const DeviceInfo> lookup(std::uint8_t typeCode);

  std::uint8_t typeCode() const { return typeCode_; }
  std::uint16_t capabilities() const { return capabilities_; }
  bool hasCapability(std::uint16_t mask) const { return (capabilities_ & mask) == mask; }
  std::int32_t kind() const { return kind_; }
  std::string name() const { return name_; }
  std::uint16_t maxLostRecords() const { return maxLostRecords_; }
  // The electrode channels in the device's record order.
  std::vector<EEGChannelInfo> channels() const { return channels_; }
  std::size_t channelCount() const { return channels_.size(); }
  // Bytes of one sample value; a record is 1 marker byte + channels x this.
  std::int32_t bytesPerValue() const { return bytesPerValue_; }
  std::int32_t recordSize() const { return recordSize_; }
  std::int32_t recordsPerRead() const { return recordsPerRead_; }
  std::vector<std::string> electrodeNames() const { return electrodeNames_; }
  std::vector<std::string> auxNames() const { return auxNames_; }
  double vref() const { return vref_; }  // volts
  double gain() const { return gain_; }
  // Volts per count of a sample placed left-aligned in 32 bits.
  double scale() const { return scale_; }

 private:
  struct Row;
  static std::shared_ptr<DeviceInfo> build(const Row& row);

  std::uint8_t typeCode_;
  std::uint16_t capabilities_ = 0;
  std::int32_t kind_ = 1;
  std::string name_;
  std::uint16_t maxLostRecords_ = 0;
  std::vector<EEGChannelInfo> channels_;
  std::int32_t bytesPerValue_ = 0;
  std::int32_t recordSize_ = 0;
  std::int32_t recordsPerRead_ = 0;
  std::vector<std::string> electrodeNames_;
  std::vector<std::string> auxNames_;
  double vref_ = 0;
  double gain_ = 0;
  double scale_ = 0;
};

}  // namespace TsDevice::Ombrel
