// Stimulation, the test stimulation, the calibration signal and the device flags.

#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "devices/protocols/ombrel/ombrel_protocol_impl.h"

namespace TsDevice::Ombrel {

namespace {

constexpr double kStimulRate = 8000.0;  // samples per second the stimulator plays
// Samples sent per fill frame. It must stay within the 954 that `stimulFillBuf` accepts, and the
// calibration loop relies on it dividing 1024 evenly.
constexpr std::size_t kChunk = 512;
constexpr std::size_t kMaxFillSamples = 954;
// Offsets in the stimulation buffer are 16-bit.
constexpr std::int64_t kMaxPulseSamples = 65536;
constexpr double kMaxPeriodSamples = 65535;
constexpr auto kStopPoll = std::chrono::milliseconds(10);
// With a 10 ms pause before each poll and one more before the timeout is reported, `stopStimul`
// waits 1 s in all, not counting the reads.
constexpr int kStopPolls = 99;
constexpr std::uint32_t kStatusAcquiring = 0x01;
constexpr std::uint32_t kStatusPlaying = 0x02;
constexpr std::uint8_t kSelectSound = 0x80;
constexpr std::uint8_t kSelectLight = 0x00;

// The remainder is dropped toward zero: 266 becomes 256, and 0 to 15 become 0.
std::int64_t roundDown16(std::int64_t value) { return value - value % 16; }

// Why the stimulator cannot play these parameters on that output; empty when it can.
std::string unplayable(bool sound, const OmbrelStimulationParam& p) {
  // Levels are percent of full scale: above 100 the samples would wrap.
  if (p.level > 100) return fmt::format("level {} is above 100 percent", p.level);
  // The period goes out as 16 bits, in samples and a multiple of 16; 0 would play nothing.
  const double periodSamples =
      std::isfinite(p.frequency) && p.frequency > 0 ? std::floor(kStimulRate / p.frequency) : -1.0;
  // 500 Hz gives exactly 16 samples and still passes; 501 Hz floors to 15 and is refused. The -1
  // set for a zero, negative or non-finite frequency fails the same test.
  if (periodSamples < 16 || periodSamples > kMaxPeriodSamples) {
    return fmt::format("frequency {} Hz gives no period from 16 to {} samples at 8000 per second", p.frequency,
                       kMaxPeriodSamples);
  }
  // Eight samples per millisecond, widened to 64 bits before the multiplication: 5 ms is 40
  // samples, rounded down to 32. A pulse of 8192 ms gives exactly 65536 and still fits.
  const std::int64_t count = roundDown16(static_cast<std::int64_t>(p.pulseMs) * 8000 / 1000);
  if (count < 0 || count > kMaxPulseSamples) {
    return fmt::format("pulse of {} ms does not fit the {}-sample buffer", p.pulseMs, kMaxPulseSamples);
  }
  // One pulse per period: a longer pulse would be cut to the period.
  const std::int64_t period = roundDown16(static_cast<std::int64_t>(periodSamples));
  // The unrounded pulse is compared with the rounded period, so 5 ms at 200 Hz is refused: 40
  // samples against a period of 40 cut to 32.
  if (static_cast<std::int64_t>(p.pulseMs) * 8000 / 1000 > period) {
    return fmt::format("pulse of {} ms is longer than the period of {} ms at {} Hz", p.pulseMs,
                       static_cast<double>(period) * 1000 / kStimulRate, p.frequency);
  }
  // A tone needs at least two samples per cycle; 0, NaN or an infinity gives silence or a DC offset.
  if (sound && !(p.toneHz > 0 && p.toneHz <= kStimulRate / 2)) {
    return fmt::format("tone {} Hz is not above 0 and up to {} Hz", p.toneHz, kStimulRate / 2);
  }
  return {};
}

}  // namespace

// Writes both flags with 0x25, then reads them back with 0x24. The held flags come from that
// reply, not from the arguments, and stay as they were when either command fails.
OpResult OmbrelSerialPortProtocol::Impl::writeDeviceFlags(bool flag1, bool flag2) {
  Bytes reply;
  if (auto r = sendCommand({0x25, 0, std::uint8_t{flag1}, std::uint8_t{flag2}}, reply, 2); !r.success) return r;
  auto result = sendCommand({0x24, 0}, reply, 4);
  if (result.success) {
    deviceFlag1 = reply[2] != 0;
    deviceFlag2 = reply[3] != 0;
    readStatus(status);
  }
  return result;
}

// Checks features and parameters first, then stops the stimulator, selects the output, fills the
// buffer in chunks and starts playback. An error at any step ends the sequence with that step's
// result.
OpResult OmbrelSerialPortProtocol::Impl::startStimul(StimulOutput output, const OmbrelStimulationParam& p) {
  const bool sound = output == StimulOutput::Sound;
  if (sound && !has(DeviceInfo::AcousticStimul)) {
    return failure(ErrorCode::kNoFeature, "Failed [startStimul]. Device has no feature [AcousticStimul]");
  }
  if (!sound && !has(DeviceInfo::PhotoStimul)) {
    return failure(ErrorCode::kNoFeature, "Failed [startStimul]. Device has no feature [PhotoStimul]");
  }
  // A zero pulse length asks for the test ramp on either output; only the repeat count is passed
  // on, and the device then needs the Calibration feature.
  if (p.pulseMs == 0) return startTestStimul(p.repeatCount);
  // What the stimulator cannot play is refused before anything is sent.
  const auto refused = unplayable(sound, p);
  if (!refused.empty()) {
    return failure(ErrorCode::kCommand, "Failed [startStimul]. Wrong stimulation parameters: " + refused);
  }
  // `unplayable` has already ruled out frequencies that would break this division or the later
  // cast. 30 Hz floors to 266 samples and is sent as 256, so the pulses really come at 31.25 Hz.
  const double periodSamples = std::floor(kStimulRate / p.frequency);
  const std::int64_t count = roundDown16(static_cast<std::int64_t>(p.pulseMs) * 8000 / 1000);
  // Success here also means that `status` has just been read, which the check of bit 0 at the end
  // depends on.
  if (auto r = stopStimul(); !r.success) return r;
  const auto period = static_cast<std::int32_t>(roundDown16(static_cast<std::int64_t>(periodSamples)));
  if (auto r = stimulSelect(sound ? kSelectSound : kSelectLight); !r.success) return r;

  Bytes samples(static_cast<std::size_t>(count));
  if (sound) {
    const int amplitude = p.level * 127 / 100;
    // Phase advance per sample: a 1000 Hz tone has 8 samples per cycle, so the step is a quarter
    // of pi.
    const double step = 2 * std::numbers::pi / (kStimulRate / p.toneHz);
    double phase = 0;
    for (auto& s : samples) {
      phase += step;
      // The wave is centred on 127 with an amplitude of at most 127, so each sample stays within 0
      // to 254 and fits the byte.
      s = static_cast<std::uint8_t>(static_cast<int>(std::sin(phase) * amplitude + 127));
    }
  } else {
    // Light is a constant level over the pulse: 100 percent gives 255, 50 percent gives 127.
    std::fill(samples.begin(), samples.end(), static_cast<std::uint8_t>(p.level * 255 / 100));
  }
  // The last chunk may be shorter. With at most 65536 samples the highest chunk start is 65024, so
  // the cast of the offset to 16 bits loses nothing.
  for (std::size_t first = 0; first < samples.size(); first += kChunk) {
    const auto last = std::min(samples.size(), first + kChunk);
    const Bytes chunk(samples.begin() + static_cast<std::ptrdiff_t>(first),
                      samples.begin() + static_cast<std::ptrdiff_t>(last));
    if (auto r = stimulFillBuf(chunk, static_cast<std::uint16_t>(first)); !r.success) return r;
  }
  if (auto r = stimulStart(static_cast<std::uint8_t>(output), period, p.repeatCount); !r.success) return r;
  // 0x20 is sent only when bit 0 of the status is clear.
  if (status & kStatusAcquiring) return {};
  return execSimpleCommand(0x20);
}

OpResult OmbrelSerialPortProtocol::Impl::startTestStimul(std::uint16_t repeatCount) {
  if (!has(DeviceInfo::Calibration)) {
    return failure(ErrorCode::kNoFeature, "Failed [startTestStimul]. Device has no feature [Calibration]");
  }
  if (auto r = stopStimul(); !r.success) return r;
  if (auto r = stimulSelect(kSelectLight); !r.success) return r;
  Bytes ramp(240);
  // Falls from 239 at the first sample to 0 at the last, so each value fits a byte.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(239 - i);
  if (auto r = stimulFillBuf(ramp, 0); !r.success) return r;
  // 800 samples at 8000 per second make a period of 100 ms, of which the ramp fills the first 30
  // ms.
  return stimulStart(1, 800, repeatCount);
}

// Returns at once when a fresh status shows bit 1 clear; otherwise sends 0x44 and polls until it
// clears. The start methods call this before they touch the buffer or the output selection.
OpResult OmbrelSerialPortProtocol::Impl::stopStimul() {
  if (!has(DeviceInfo::AcousticStimul) && !has(DeviceInfo::PhotoStimul)) {
    return failure(ErrorCode::kNoFeature,
                   "Failed [stopStimul]. Device has no feature [AcousticStimul] and [PhotoStimul]");
  }
  // A status read that failed says nothing about the stimulator: only a status
  // read back without bit 1 counts as stopped.
  if (readStatus(status).success && !(status & kStatusPlaying)) return {};
  if (auto r = execSimpleCommand(0x44); !r.success) return r;
  for (int reads = 0; reads < kStopPolls; ++reads) {
    sleepFor(kStopPoll);
    // A failed read uses up one poll but does not end the wait.
    if (readStatus(status).success && !(status & kStatusPlaying)) return {};
  }
  sleepFor(kStopPoll);
  return failure(ErrorCode::kCommand, "Failed [stopStimul]. [Timeout]");
}

// Holds `commandLock` for the whole sequence; `stopStimul` and the fill and select helpers run
// under it and do not lock it themselves.
OpResult OmbrelSerialPortProtocol::Impl::startCalibrateSignal() {
  std::unique_lock lock(commandLock);
  if (!has(DeviceInfo::Calibration)) {
    return failure(ErrorCode::kNoFeature,
                   "Failed [startCalibrateSignal]. Device unsupported command [StartCalibrateSignal]");
  }
  if (auto r = stopStimul(); !r.success) return r;
  if (auto r = stimulSelect(kSelectSound); !r.success) return r;
  Bytes sine(1024);
  for (std::size_t j = 0; j < sine.size(); ++j) {
    // One full cycle over 1024 samples, between 22 and 232 around the centre of 127.
    sine[j] = static_cast<std::uint8_t>(static_cast<int>(std::sin(2 * std::numbers::pi * j / 1024.0) * 105 + 127));
  }
  for (std::size_t first = 0; first < sine.size(); first += kChunk) {
    const Bytes chunk(sine.begin() + static_cast<std::ptrdiff_t>(first),
                      sine.begin() + static_cast<std::ptrdiff_t>(first + kChunk));
    if (auto r = stimulFillBuf(chunk, static_cast<std::uint16_t>(first)); !r.success) return r;
  }
  Bytes reply;
  // Same layout as in `stimulStart`: output 0, period 0x0400, which is the 1024 samples of the
  // buffer so that the cycles join without a gap, and repeat count 0xFFFF.
  if (auto r = sendCommand({0x43, 0, 0x00, 0x04, 0x00, 0xFF, 0xFF}, reply, 2); !r.success) return r;
  if (status & kStatusAcquiring) return {};
  return execSimpleCommand(0x20);
}

OpResult OmbrelSerialPortProtocol::Impl::stopCalibrateSignal() {
  std::unique_lock lock(commandLock);
  if (!has(DeviceInfo::Calibration)) {
    return failure(ErrorCode::kNoFeature,
                   "Failed [stopCalibrateSignal]. Device unsupported command [StopCalibrateSignal]");
  }
  return stopStimul();
}

// Sample count and offset go out high byte first, ahead of the samples: 512 samples at offset 512
// are sent as 02 00 02 00.
OpResult OmbrelSerialPortProtocol::Impl::stimulFillBuf(const Bytes& samples, std::uint16_t offset) {
  if (samples.size() > kMaxFillSamples) {
    return failure(ErrorCode::kCommand, "Failed [stimulFillBuf]. The [data] size must not exceed STFILL_DATA_LEN_MAX");
  }
  Bytes request{0x41, 0};
  request.push_back(static_cast<std::uint8_t>(samples.size() >> 8));
  request.push_back(static_cast<std::uint8_t>(samples.size()));
  request.push_back(static_cast<std::uint8_t>(offset >> 8));
  request.push_back(static_cast<std::uint8_t>(offset));
  request.insert(request.end(), samples.begin(), samples.end());
  Bytes reply;
  return sendCommand(request, reply, 2);
}

OpResult OmbrelSerialPortProtocol::Impl::stimulSelect(std::uint8_t output) {
  Bytes reply;
  return sendCommand({0x42, 0, output}, reply, 2);
}

// Only the low 16 bits of `period` are sent, high byte first, so callers must keep it at 65535 or
// below; 800 becomes 03 20.
OpResult OmbrelSerialPortProtocol::Impl::stimulStart(std::uint8_t output, std::int32_t period, std::uint16_t repeat) {
  Bytes reply;
  return sendCommand({0x43, 0, output, static_cast<std::uint8_t>(period >> 8), static_cast<std::uint8_t>(period),
                      static_cast<std::uint8_t>(repeat >> 8), static_cast<std::uint8_t>(repeat)},
                     reply, 2);
}

}  // namespace TsDevice::Ombrel
