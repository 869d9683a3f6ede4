/*
 * Turns the raw bytes of headset notifications into numbered, scaled records and computes
 * electrode resistance from recorded signal. A notification arrives through the subscribed
 * callback, is decoded with a snapshot of the channel's parameters, goes into the ring and wakes
 * the waiting worker. The decoders share one packet shape: an opening counter, then equal-sized
 * samples. The resistance converter sits a step later and works on decoded signal records,
 * gathering them into blocks between markers. The functions at the end translate settings into
 * device codes.
 */
#include "devices/protocols/headset_channels.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "devices/protocols/device_information.h"

namespace TsDevice::Tindra {

namespace {

// Walks the samples of one whole packet: `decodeOne(at)` decodes the sample at
// byte `at`. Returns false when the packet cannot be decoded at all.
template <class F>
bool forEachSample(std::size_t size, std::uint32_t packetSize, std::uint32_t counterSize, std::size_t sampleBytes,
                   F&& decodeOne) {
  // A zero `sampleBytes` (no channels, or a zero value size) has to be refused here, since the
  // loop below would then not advance.
  if (size != packetSize || counterSize >= packetSize || sampleBytes == 0) return false;
  // Bytes left over after the last whole sample are skipped: with a 20-byte packet, a 4-byte
  // counter and 5-byte samples, `at` takes 4, 9 and 14, and byte 19 is unused.
  for (std::size_t at = counterSize; at + sampleBytes <= packetSize; at += sampleBytes) decodeOne(at);
  return true;
}

std::uint32_t counterOf(const std::uint8_t* bytes, std::uint32_t counterSize, bool littleEndian) {
  return readUInt(bytes, counterSize, littleEndian);
}

// The pointer argument only selects the overload by record type; the caller passes null, so it
// must not be dereferenced.
const char* lengthWarningName(const _SignalData*) { return "Tindra BLE Signal Data"; }
const char* lengthWarningName(const _IMUData*) { return "Tindra BLE Signal Data"; }
const char* lengthWarningName(const _FPGData*) { return "Tindra BLE Signal Data"; }
const char* lengthWarningName(const _ResistData*) { return "Tindra BLE Resist Data"; }

// These overloads let the channel template pick its decoder by parameter and record type. They
// must stay declared above `onNotification`: argument-dependent lookup does not search an unnamed
// namespace, so later ones would not be found.
bool decode(const std::uint8_t* b, std::size_t n, const SignalChannelParam& p, bool le, std::vector<_SignalData>& out) {
  return decodeSignal(b, n, p, le, out);
}
bool decode(const std::uint8_t* b, std::size_t n, const ResistChannelParam& p, bool le, std::vector<_ResistData>& out) {
  return decodeResist(b, n, p, le, out);
}
bool decode(const std::uint8_t* b, std::size_t n, const IMUChannelParam& p, bool le, std::vector<_IMUData>& out) {
  return decodeIMU(b, n, p, le, out);
}
bool decode(const std::uint8_t* b, std::size_t n, const FPGChannelParam& p, bool le, std::vector<_FPGData>& out) {
  return decodeFPG(b, n, p, le, out);
}

}  // namespace

// The packet counter numbers the first sample and `out.size()` advances it, so counter 100 with
// three samples gives 100, 101, 102. This relies on `out` being empty on entry.
bool decodeSignal(const std::uint8_t* bytes, std::size_t size, const SignalChannelParam& param, bool littleEndian,
                  std::vector<_SignalData>& out) {
  // `gains` holds `kMaxChannels` entries, so a larger count would index past it.
  if (param.channelsCount > kMaxChannels) return false;
  // The counter is read before the exact length check, hence the guard of its own. The fallback 0
  // reaches no record, because `forEachSample` refuses the same cases.
  const std::uint32_t counter = size >= param.packetSize && param.counterSize < param.packetSize
                                    ? counterOf(bytes, param.counterSize, littleEndian)
                                    : 0;
  // Largest positive value of a signed sample: 24 bits give 8388607. That raw value with a vref of
  // 2.4 and a gain of 6 decodes to 0.4 V.
  const double full = std::pow(2.0, static_cast<double>(param.resolution) - 1.0) - 1.0;
  // Each sample opens with one marker byte, so four channels of 3 bytes take 13 bytes.
  const std::size_t sampleBytes = 1 + std::size_t{param.channelsCount} * param.sampleSize;
  return forEachSample(size, param.packetSize, param.counterSize, sampleBytes, [&](std::size_t at) {
    _SignalData record;
    record.PackNum = counter + static_cast<std::uint32_t>(out.size());
    record.Marker = bytes[at];
    record.Samples.resize(param.channelsCount);
    for (std::uint32_t c = 0; c < param.channelsCount; ++c) {
      const auto raw = readInt(bytes + at + 1 + c * param.sampleSize, param.sampleSize, littleEndian);
      record.Samples[c] = param.vref / (full * param.gains[c]) * raw;
    }
    out.push_back(std::move(record));
  });
}

bool decodeResist(const std::uint8_t* bytes, std::size_t size, const ResistChannelParam& param, bool littleEndian,
                  std::vector<_ResistData>& out) {
  if (param.channelsCount > kMaxChannels) return false;
  const std::uint32_t counter = size >= param.packetSize && param.counterSize < param.packetSize
                                    ? counterOf(bytes, param.counterSize, littleEndian)
                                    : 0;
  // Unlike signal samples, these carry no marker byte; the first value starts right at `at`.
  const std::size_t sampleBytes = std::size_t{param.channelsCount} * param.sampleSize;
  return forEachSample(size, param.packetSize, param.counterSize, sampleBytes, [&](std::size_t at) {
    _ResistData record;
    record.PackNum = counter + static_cast<std::uint32_t>(out.size());
    record.Values.resize(param.channelsCount);
    for (std::uint32_t c = 0; c < param.channelsCount; ++c) {
      double v = readInt(bytes + at + c * param.sampleSize, param.sampleSize, littleEndian);
      // The limits themselves still count as valid; only values beyond them become infinity.
      if (v > param.maxValue[c] || v < param.minValue[c]) v = std::numeric_limits<double>::infinity();
      record.Values[c] = v;
    }
    out.push_back(std::move(record));
  });
}

bool decodeIMU(const std::uint8_t* bytes, std::size_t size, const IMUChannelParam& param, bool littleEndian,
               std::vector<_IMUData>& out) {
  const std::uint32_t counter = size >= param.packetSize && param.counterSize < param.packetSize
                                    ? counterOf(bytes, param.counterSize, littleEndian)
                                    : 0;
  const double m = maxSampleValue(static_cast<std::uint8_t>(param.valueSize));
  // Both scales are worked out once per packet from the sensitivity codes in `param`, so the
  // samples of one packet share the same scale.
  const double accel = accelerometerSensitivityToValue(param.accelSensitivity) / m;
  const double gyro = gyroscopeSensitivityToValue(param.gyroSensitivity) / m;
  const std::size_t w = param.valueSize;
  // A sample is three accelerometer values followed by three gyroscope values; with 2-byte values
  // it takes 12 bytes and the gyroscope starts at offset 6.
  return forEachSample(size, param.packetSize, param.counterSize, 6 * w, [&](std::size_t at) {
    _IMUData record;
    record.PackNum = counter + static_cast<std::uint32_t>(out.size());
    for (std::size_t axis = 0; axis < 3; ++axis) {
      record.Accelerometer[axis] = accel * readInt(bytes + at + axis * w, w, littleEndian);
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
      record.Gyroscope[axis] = gyro * readInt(bytes + at + (3 + axis) * w, w, littleEndian);
    }
    out.push_back(record);
  });
}

bool decodeFPG(const std::uint8_t* bytes, std::size_t size, const FPGChannelParam& param, bool littleEndian,
               std::vector<_FPGData>& out) {
  const std::uint32_t counter = size >= param.packetSize && param.counterSize < param.packetSize
                                    ? counterOf(bytes, param.counterSize, littleEndian)
                                    : 0;
  const std::size_t w = param.valueSize;
  return forEachSample(size, param.packetSize, param.counterSize, 2 * w, [&](std::size_t at) {
    _FPGData record;
    record.PackNum = counter + static_cast<std::uint32_t>(out.size());
    // PPG readings are unsigned, unlike the signal, resistance and motion values.
    record.Value1 = readUInt(bytes + at, w, littleEndian);
    record.Value2 = readUInt(bytes + at + w, w, littleEndian);
    out.push_back(record);
  });
}

template <class Record, class Param>
BLEDataChannel<Record, Param>::BLEDataChannel(std::shared_ptr<BLE::IBLEChannel> characteristic, Param param,
                                              std::weak_ptr<Utility::CvWait> wake, bool littleEndian)
    : characteristic_(std::move(characteristic)),
      shared_(std::make_shared<Shared>(param, std::move(wake), littleEndian)) {
  // The handler captures the shared state and not `this`, so a notification still running while
  // the channel is destroyed keeps its parameters and ring alive. The pointer is kept because
  // unsubscribing needs the same one.
  callback_ = std::make_shared<BLE::IBLEChannel::NotificationBus::Function>(
      [shared = shared_](const std::vector<std::uint8_t>& bytes) { shared->onNotification(bytes); });
  if (const auto bus = characteristic_->eventBus().lock()) bus->subscribe(callback_);
}

template <class Record, class Param>
BLEDataChannel<Record, Param>::~BLEDataChannel() {
  // An exception leaving a destructor would end the program, so a failed stop is logged and the
  // unsubscribe below still runs.
  try {
    characteristic_->stopNotify();
  } catch (const std::exception& e) {
    spdlog::warn("Stopping notifications of a data channel failed: {}", e.what());
  }
  if (const auto bus = characteristic_->eventBus().lock()) bus->unsubscribe(callback_);
  callback_.reset();
}

template <class Record, class Param>
void BLEDataChannel<Record, Param>::Shared::onNotification(const std::vector<std::uint8_t>& bytes) {
  // One snapshot serves the whole notification, so a concurrent `setParam` cannot mix two settings
  // within a packet, and decoding runs outside the parameter's lock.
  const Param copy = param.load();
  std::vector<Record> records;
  // The result can be ignored: a refused packet leaves `records` empty and the write below adds
  // nothing.
  decode(bytes.data(), bytes.size(), copy, littleEndian, records);
  buffer.write(records.data(), records.size());
  // With 20-byte packets, 30 bytes produce a warning, while 40 bytes are dropped silently. The
  // zero test guards the modulo.
  if (copy.packetSize != 0 && bytes.size() % copy.packetSize != 0) {
    spdlog::warn("Error data length. Device: [{}]", lengthWarningName(static_cast<Record*>(nullptr)));
  }
  // The wake-up is sent even when nothing was decoded. The weak pointer means a channel does not
  // prolong the life of the wait object.
  if (const auto woken = wake.lock()) woken->notify();
}

// The header declares these instantiations extern, so they must be provided here, where the member
// definitions are. A new record kind needs its own line, plus `decode` and `lengthWarningName`
// overloads.
template class BLEDataChannel<_SignalData, SignalChannelParam>;
template class BLEDataChannel<_ResistData, ResistChannelParam>;
template class BLEDataChannel<_IMUData, IMUChannelParam>;
template class BLEDataChannel<_FPGData, FPGChannelParam>;

// `block_` persists between calls, so a block may span several reads. It is evaluated when the
// next marker arrives, not when it becomes full.
bool SignalToResistConverter::process(const _SignalData* records, std::size_t count, std::vector<double>& out) {
  const ResistChannelParam param = param_.load();
  const std::size_t n = param.channelsCount;
  // What calculate reads; without a marker nothing else would end the block.
  const std::size_t needed = 64 * std::max<std::size_t>(std::min<std::size_t>(n, kMaxChannels), 1);
  bool result = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (records[i].Marker == 0xAA) {
      // A marker that finds no open block just starts one, leaving `result` as it was.
      if (!block_.empty()) {
        result = calculate(param, out);
        block_.clear();
      }
      block_.reserve(needed);
    }
    if (block_.size() < needed) block_.push_back(records[i]);
  }
  return result;
}

bool SignalToResistConverter::calculate(const ResistChannelParam& param, std::vector<double>& out) const {
  const std::size_t n = std::min<std::size_t>(param.channelsCount, kMaxChannels);
  // A block cut short by an early marker yields no values for any channel.
  if (block_.size() < 64 * n) return false;
  for (std::size_t j = 0; j < n; ++j) {
    // For channel 1 the run starts at 64, so the two phases are read from records 88-95 and
    // 120-127.
    const std::size_t base = 64 * j;
    double sumA = 0;
    double sumB = 0;
    bool saturated = false;
    for (std::size_t i = 0; i < 8 && !saturated; ++i) {
      const auto& first = block_[base + 24 + i].Samples;
      const auto& second = block_[base + 56 + i].Samples;
      // The converter's channel count may exceed that of the signal records; a missing channel
      // counts as 0.
      const double a = j < first.size() ? first[j] : 0.0;
      const double b = j < second.size() ? second[j] : 0.0;
      sumA += a;
      sumB += b;
      // The first phase is tested against the upper limit and the second against the lower one,
      // limits included. One hit ends the loop, leaving partial sums that are then not used.
      saturated = a >= param.maxValue[j] || b <= param.minValue[j];
    }
    out.push_back(saturated ? std::numeric_limits<double>::infinity()
                            : std::abs(sumA * 0.125 - sumB * 0.125) * 0.5 / param.current * 0.5);
  }
  return true;
}

std::uint8_t frequencyToCode(std::int32_t frequency) {
  switch (frequency) {
    case 10: return 0;
    case 100: return 2;
    case 125: return 3;
    case 250: return 4;
    case 500: return 5;
    case 1000: return 6;
    case 2000: return 7;
    case 4000: return 8;
    case 8000: return 9;
    default: return 255;
  }
}

// Codes 2 and 7 both map to 6, so the device code cannot be turned back into a unique setting.
std::uint8_t headphoneGainToDeviceCode(std::uint8_t code) {
  switch (code) {
    case 1: return 1;
    case 2: return 6;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    case 7: return 6;
    default: return 0;
  }
}

// The same code means different things in the two schemes: 4 stays 4 with `fineSteps` but becomes
// 2 without. Codes outside the chosen scheme give 0, such as 2 and 3 without `fineSteps`.
std::uint8_t headphoneCurrentToDeviceCode(std::uint8_t code, bool fineSteps) {
  if (fineSteps) return code >= 1 && code <= 4 ? code : 0;
  switch (code) {
    case 1: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    default: return 0;
  }
}

}  // namespace TsDevice::Tindra
