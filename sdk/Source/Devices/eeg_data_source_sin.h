#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Include/Utils/time.h"

#include "Source/Devices/synthetic_eeg_source.h"

namespace kestrel::device {

// One sine component: amplitude (microvolt-sized), frequency in Hz, phase in degrees.
struct SineWave {
  float amplitude = 0.0F;
  float frequency = 0.0F;
  float phase = 0.0F;
};

// The sine-wave source: per channel a sum of sine waves, read from the
// configuration "sine" (written with six default channels when missing).
// Construction throws the JSON library's errors for a configuration of the
// wrong shape; a "sampleRate" that is not positive or above kMaxSampleRate falls
// back to 250 Hz with a warning. An empty "channels" array, or a wave whose
// amplitude is not finite or beyond kMaxAmplitude, whose frequency is not from
// 0 to half the sample rate or whose phase is not finite, is refused with a
// warning naming the key, and the default channels run instead.
class EEGDataSourceSin final : public SyntheticEEGSource {
 public:
  static constexpr const char* kConfigName = "sine";
  static constexpr double kDefaultSampleRate = 250.0;
  // The highest rate a headset or amplifier records (the amplifier's 1000 Hz),
  // which the processors' filters and buffers are made for; a higher rate only
  // costs time and memory (at 1 MHz a second of session takes many seconds).
  static constexpr double kMaxSampleRate = 1000.0;
  // In microvolts (samples go out in volts): 1 V, far beyond any headset's
  // range, and small enough that a sum of waves stays finite in a float.
  static constexpr double kMaxAmplitude = 1e6;

  EEGDataSourceSin(DeviceManager& manager, BLEDevice* device);

  // The configuration written when the store has none.
  static nlohmann::json DefaultConfig();

  double GetSampleRate() const override { return sampleRate_; }
  std::vector<std::string> GetChannelNames() const override { return channelNames_; }
  std::uint32_t GetChannelCount() const override { return static_cast<std::uint32_t>(waves_.size()); }
  std::string_view GetConfigName() const override { return kConfigName; }
  DeviceType GetDeviceType() const override { return DeviceType::SinWave; }

 protected:
  void MakeFrame(std::int64_t sampleTicks, EEGFrame& frame) override;

 private:
  void ReadConfig(const nlohmann::json& config);
  // Appends the channels and their waves; the first value refused, if any.
  std::optional<std::string> ReadChannels(const nlohmann::json& channels);

  std::vector<std::vector<SineWave>> waves_;
  double sampleRate_ = kDefaultSampleRate;
  std::vector<std::string> channelNames_;
};

}  // namespace kestrel::device
