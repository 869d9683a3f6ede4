#pragma once

#include <random>
#include <string>
#include <vector>

#include "Source/Devices/synthetic_eeg_source.h"

namespace kestrel::device {

// The noise source: seven channels Ch0 ... Ch6 of uniform noise in [-25, 25)
// at 250 Hz. The generator is seeded from the clock at construction. It has
// no configuration.
class EEGDataSourceNoise final : public SyntheticEEGSource {
 public:
  static constexpr float kAmplitude = 25.0F;
  static constexpr double kSampleRate = 250.0;
  static constexpr std::uint32_t kChannelCount = 7;

  EEGDataSourceNoise(DeviceManager& manager, BLEDevice* device);

  double GetSampleRate() const override { return kSampleRate; }
  std::vector<std::string> GetChannelNames() const override;
  // "Ch{n}" gives n; a name that is not of that form or whose number is not a
  // channel throws kestrel::Exception "Channel {} not found".
  std::uint32_t GetChannelIndexByName(std::string_view name) const override;
  std::uint32_t GetChannelCount() const override { return kChannelCount; }
  std::string_view GetConfigName() const override { return "noise"; }
  DeviceType GetDeviceType() const override { return DeviceType::Noise; }

 protected:
  void MakeFrame(std::int64_t sampleTicks, EEGFrame& frame) override;

 private:
  std::mt19937 generator_;
  std::uniform_real_distribution<float> distribution_;
};

}  // namespace kestrel::device
