#include "Source/Devices/eeg_data_source_sin.h"

#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <numbers>

#include <spdlog/spdlog.h>

#include "Include/Utils/time.h"
#include "Source/Devices/device_manager.h"
#include "Source/Utils/configs.h"

namespace kestrel::device {

EEGDataSourceSin::EEGDataSourceSin(DeviceManager& manager, BLEDevice* device) : SyntheticEEGSource(manager, device) {
  auto& configs = utils::Configs::Instance();
  if (!configs.Contains(kConfigName) && !configs.Create(kConfigName, DefaultConfig())) {
    spdlog::warn("Sine configuration creation error!");
  }
  const nlohmann::json config = configs.Get(kConfigName);
  ReadConfig(config);
  manager.GetLogger().debug("Config loaded for sine waves:\n{}", config.dump());
}

nlohmann::json EEGDataSourceSin::DefaultConfig() {
  struct DefaultChannel {
    const char* name;
    int amplitude;
    int frequency;
  };
  static constexpr DefaultChannel kChannels[] = {
      {"Ch1", 15, 10}, {"Ch2", 12, 11}, {"Ch3", 12, 10}, {"Ch4", 15, 10}, {"Ch5", 16, 11}, {"Ch6", 12, 11},
  };
  auto channels = nlohmann::json::array();
  for (const auto& channel : kChannels) {
    channels.push_back({
        {"channel", channel.name},
        {"waves",
         nlohmann::json::array({{{"amplitude", channel.amplitude}, {"frequency", channel.frequency}, {"phase", 0}}})},
    });
  }
  return {{"sampleRate", 250}, {"channels", std::move(channels)}};
}

namespace {

// A wave value that would make the samples infinite or NaN, or that the
// sample rate cannot show; nothing when the wave can be drawn.
std::optional<std::string> BadWaveValue(double amplitude, double frequency, double phase, double sampleRate) {
  if (!std::isfinite(amplitude) || std::abs(amplitude) > EEGDataSourceSin::kMaxAmplitude) {
    return fmt::format("\"amplitude\" {} is not a finite amplitude of at most {}", amplitude,
                       EEGDataSourceSin::kMaxAmplitude);
  }
  if (!std::isfinite(frequency) || frequency < 0.0 || frequency > sampleRate / 2.0) {
    return fmt::format("\"frequency\" {} is not a frequency from 0 to half the sample rate ({} Hz)", frequency,
                       sampleRate / 2.0);
  }
  if (!std::isfinite(phase)) {
    return fmt::format("\"phase\" {} is not a finite number of degrees", phase);
  }
  return std::nullopt;
}

}  // namespace

void EEGDataSourceSin::ReadConfig(const nlohmann::json& config) {
  // Samples are stamped on the library's 100 ns clock: a rate above one sample
  // per tick would give a period of 0 and an endless block.
  const double sampleRate = config.value("sampleRate", kDefaultSampleRate);
  if (sampleRate > 0.0 && sampleRate <= kMaxSampleRate) {
    sampleRate_ = sampleRate;
  } else {
    manager_->GetLogger().warn("Sine sample rate {} is not a rate above 0 and up to {} Hz, using {} Hz", sampleRate,
                               kMaxSampleRate, kDefaultSampleRate);
  }
  // A configuration that cannot give a signal is refused as a whole: the
  // default channels run instead of a silent or NaN recording.
  if (const auto refused = ReadChannels(config.at("channels"))) {
    manager_->GetLogger().warn("Sine config: {}, using the default channels", *refused);
    channelNames_.clear();
    waves_.clear();
    ReadChannels(DefaultConfig().at("channels"));
  }
}

std::optional<std::string> EEGDataSourceSin::ReadChannels(const nlohmann::json& channels) {
  std::optional<std::string> refused;
  if (channels.empty()) {
    refused = "\"channels\" is empty";
  }
  std::size_t c = 0;
  for (const auto& channel : channels) {
    channelNames_.push_back(channel.value("channel", std::string{}));
    auto& waves = waves_.emplace_back();
    std::size_t w = 0;
    for (const auto& wave : channel.at("waves")) {
      // Read as double: a value beyond a float must be refused, not converted.
      const double amplitude = wave.value("amplitude", 0.0);
      const double frequency = wave.value("frequency", 0.0);
      const double phase = wave.value("phase", 0.0);
      if (auto bad = BadWaveValue(amplitude, frequency, phase, sampleRate_); bad && !refused) {
        refused = fmt::format("channel {} wave {}: {}", c, w, *bad);
      }
      waves.push_back({static_cast<float>(amplitude), static_cast<float>(frequency), static_cast<float>(phase)});
      ++w;
    }
    ++c;
  }
  return refused;
}

void EEGDataSourceSin::MakeFrame(std::int64_t sampleTicks, EEGFrame& frame) {
  const double t = static_cast<double>(sampleTicks - StartTicks()) / utils::kTicksPerSecond;
  for (std::size_t c = 0; c < waves_.size(); ++c) {
    float value = 0.0F;
    for (const auto& wave : waves_[c]) {
      value += static_cast<float>(wave.amplitude *
                                  std::sin(std::numbers::pi * (2.0 * wave.frequency * t + wave.phase / 180.0)));
    }
    frame[c] = value;
  }
}

}  // namespace kestrel::device
