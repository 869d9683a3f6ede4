#pragma once

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Source/Devices/eeg_data_source.h"

namespace kestrel::test {

// An EEG source with fixed rate and channel names.
class FakeEEGSource : public device::EEGDataSource {
 public:
  FakeEEGSource(double rate, std::vector<std::string> names) : rate_(rate), names_(std::move(names)) {}
  double GetSampleRate() const override { return rate_; }
  std::uint32_t GetChannelCount() const override { return static_cast<std::uint32_t>(names_.size()); }
  std::vector<std::string> GetChannelNames() const override { return names_; }
  void Update() override {}
  std::string_view GetConfigName() const override { return "fake"; }
  device::DeviceType GetDeviceType() const override { return device::DeviceType::SinWave; }

 private:
  double rate_;
  std::vector<std::string> names_;
};

// Consecutive sample-major blocks of a sine of `hz` in every channel
// (channel c scaled by (c + 1)^2, so bipolar pairs differ in amplitude), with time points
// in microseconds.
class SineBlocks {
 public:
  SineBlocks(double rate, std::size_t channels, double hz, double amplitude,
             std::int64_t startUs = 1'700'000'000'000'000)
      : rate_(rate), channels_(channels), hz_(hz), amplitude_(amplitude), startUs_(startUs) {}

  struct Block {
    std::vector<std::vector<float>> samples;
    std::vector<std::int64_t> timePoints;
  };

  Block Next(std::size_t n) {
    Block b;
    for (std::size_t i = 0; i < n; ++i, ++index_) {
      const double t = static_cast<double>(index_) / rate_;
      std::vector<float> sample(channels_);
      for (std::size_t c = 0; c < channels_; ++c) {
        sample[c] = static_cast<float>(amplitude_ * static_cast<double>((c + 1) * (c + 1)) *
                                       std::sin(2.0 * std::numbers::pi * hz_ * t));
      }
      b.samples.push_back(std::move(sample));
      b.timePoints.push_back(startUs_ + gapUs_ + static_cast<std::int64_t>(std::llround(t * 1e6)));
    }
    return b;
  }
  // Moves every later time point by the given microseconds.
  void Skip(std::int64_t us) { gapUs_ += us; }

 private:
  double rate_;
  std::size_t channels_;
  double hz_;
  double amplitude_;
  std::int64_t startUs_;
  std::int64_t gapUs_ = 0;
  std::size_t index_ = 0;
};

}  // namespace kestrel::test
