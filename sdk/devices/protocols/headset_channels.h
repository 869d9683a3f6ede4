#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/protocols/device_info_record.h"
#include "devices/protocols/signal_data.h"
#include "devices/sensor/cv_wait.h"
#include "devices/sensor/rbuffer.h"
#include "devices/transport/ble_channel.h"

// The data channels of the headsets: each sits on one notifying characteristic,
// decodes every notification with its parameter record into records, keeps them
// in a ring of 1024 and wakes the protocol's worker.
namespace TsDevice::Tindra {

inline constexpr std::size_t kMaxChannels = 32;

// One resistance reading per channel, in ohms; +infinity when out of limits.
struct _ResistData {
  std::uint32_t PackNum = 0;
  std::vector<double> Values;
};

// One motion sample: accelerometer in g, gyroscope in degrees per second.
struct _IMUData {
  std::uint32_t PackNum = 0;
  std::array<double, 3> Accelerometer{};
  std::array<double, 3> Gyroscope{};
};

// One PPG sample: the two readings in packet order, unscaled.
struct _FPGData {
  std::uint32_t PackNum = 0;
  double Value1 = 0;
  double Value2 = 0;
};

struct SignalChannelParam {
  std::uint32_t channelsCount = 0;  // at most 32
  double vref = 0;                  // volts
  double gains[kMaxChannels] = {};  // factors
  std::uint8_t channelFlags[kMaxChannels] = {};
  std::uint32_t resolution = 0;  // ADC bits
  std::uint32_t packetSize = 0;  // bytes of one notification
  std::uint32_t samplesPerPacket = 0;
  std::uint32_t sampleSize = 0;   // bytes per value, 1 to 4
  std::uint32_t counterSize = 0;  // bytes of the opening counter, 1 to 4
};

struct ResistChannelParam {
  std::uint32_t channelsCount = 0;
  double vref = 0;
  double gains[kMaxChannels] = {};
  std::uint8_t channelFlags[kMaxChannels] = {};
  std::uint32_t resolution = 0;
  double current = 0;  // amperes
  double maxValue[kMaxChannels] = {};
  double minValue[kMaxChannels] = {};
  std::uint32_t packetSize = 0;
  std::uint32_t samplesPerPacket = 0;
  std::uint32_t sampleSize = 0;
  std::uint32_t counterSize = 0;
};

struct IMUChannelParam {
  std::uint32_t packetSize = 0;
  std::uint32_t valueSize = 0;
  std::uint32_t counterSize = 0;
  std::uint8_t accelSensitivity = 0;  // code
  std::uint8_t gyroSensitivity = 0;   // code
};

struct FPGChannelParam {
  std::uint32_t packetSize = 0;
  std::uint32_t valueSize = 0;
  std::uint32_t counterSize = 0;
  std::uint8_t irAmplitude = 0;
  std::uint8_t redAmplitude = 0;
};

// Turns the bytes of one notification into records; returns false (and leaves
// `out` empty) unless the notification is exactly one packet long. Never reads
// past `size`.
bool decodeSignal(const std::uint8_t* bytes, std::size_t size, const SignalChannelParam& param, bool littleEndian,
                  std::vector<_SignalData>& out);
bool decodeResist(const std::uint8_t* bytes, std::size_t size, const ResistChannelParam& param, bool littleEndian,
                  std::vector<_ResistData>& out);
bool decodeIMU(const std::uint8_t* bytes, std::size_t size, const IMUChannelParam& param, bool littleEndian,
               std::vector<_IMUData>& out);
bool decodeFPG(const std::uint8_t* bytes, std::size_t size, const FPGChannelParam& param, bool littleEndian,
               std::vector<_FPGData>& out);

// The channel of one record kind. The notification handler runs on the
// transport's notification thread; getParam/setParam on command threads; the
// reads on the protocol's worker. A notification that is not exactly one packet
// yields nothing (a warning when its length is not a multiple of the packet).
template <class Record, class Param>
class BLEDataChannel {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // Subscribes to the characteristic's notifications; does not start them.
  BLEDataChannel(std::shared_ptr<BLE::IBLEChannel> characteristic, Param param, std::weak_ptr<Utility::CvWait> wake,
                 bool littleEndian);
  // Stops the characteristic's notifications, then ends the subscription.
  ~BLEDataChannel();
  BLEDataChannel(const BLEDataChannel&) = delete;
  BLEDataChannel& operator=(const BLEDataChannel&) = delete;

  Param getParam() const { return shared_->param.load(); }
  // The next notification decodes with `param`.
  void setParam(const Param& param) { shared_->param.store(param); }
  bool isNotifying() const { return characteristic_->isNotifying(); }
  std::size_t capacity() const { return shared_->buffer.capacity(); }
  std::uint64_t totalCount() const { return shared_->buffer.totalCount(); }
  // Copies up to `count` records from absolute position `from`; 0 when that
  // position is not written yet or already overwritten.
  std::size_t readData(Record* out, std::uint64_t from, std::size_t count) const {
    return shared_->buffer.read(out, static_cast<std::size_t>(from), count);
  }

 private:
  // What a notification in progress uses; it keeps this alive until it returns,
  // even when the channel is destroyed meanwhile.
  struct Shared {
    Shared(const Param& param, std::weak_ptr<Utility::CvWait> wake, bool littleEndian)
        : param(param), wake(std::move(wake)), littleEndian(littleEndian) {}
    void onNotification(const std::vector<std::uint8_t>& bytes);

    Utility::SpinLocked<Param> param;
    std::weak_ptr<Utility::CvWait> wake;
    const bool littleEndian;
    Utility::RBuffer<Record> buffer{kCapacity};
  };

  std::shared_ptr<BLE::IBLEChannel> characteristic_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<BLE::IBLEChannel::NotificationBus::Function> callback_;
};

using BLESignalChannel = BLEDataChannel<_SignalData, SignalChannelParam>;
using BLEResistChannel = BLEDataChannel<_ResistData, ResistChannelParam>;
using BLEIMUChannel = BLEDataChannel<_IMUData, IMUChannelParam>;
using BLEFPGChannel = BLEDataChannel<_FPGData, FPGChannelParam>;

extern template class BLEDataChannel<_SignalData, SignalChannelParam>;
extern template class BLEDataChannel<_ResistData, ResistChannelParam>;
extern template class BLEDataChannel<_IMUData, IMUChannelParam>;
extern template class BLEDataChannel<_FPGData, FPGChannelParam>;

// Electrode resistance from EEG recorded while the device drives a test current:
// blocks open at a sample marked 0xAA; channel j uses the j-th run of 64 samples,
// samples 24-31 of the run one current phase and 56-63 the other. Used from one
// thread only (the headband protocol's worker).
class SignalToResistConverter {
 public:
  explicit SignalToResistConverter(const ResistChannelParam& param) : param_(param) {}
  ResistChannelParam getParam() const { return param_.load(); }
  // Feeds `count` records; appends one value per channel to `out` for every block
  // completed. True when the last block completed here produced values. A block
  // keeps only the records its values are computed from (64 per channel); later
  // ones are dropped until the next 0xAA marker.
  bool process(const _SignalData* records, std::size_t count, std::vector<double>& out);
  // Drops the open block (the device left the resistance mode).
  void reset() { block_.clear(); }
  // Records of the open block.
  std::size_t pending() const { return block_.size(); }

 private:
  bool calculate(const ResistChannelParam& param, std::vector<double>& out) const;

  Utility::SpinLocked<ResistChannelParam> param_;
  std::vector<_SignalData> block_;
};

// Code maps of the headphone families.
// 10 -> 0, 100 -> 2, 125 -> 3, 250 -> 4, ... 8000 -> 9; other frequencies 255.
std::uint8_t frequencyToCode(std::int32_t frequency);
// 1 -> 1, 2 -> 6, 3 -> 2, 4 -> 3, 5 -> 4, 6 -> 5, 7 -> 6; others 0.
std::uint8_t headphoneGainToDeviceCode(std::uint8_t code);
std::uint8_t headphoneCurrentToDeviceCode(std::uint8_t code, bool fineSteps);

}  // namespace TsDevice::Tindra
