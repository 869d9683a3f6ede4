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
  // A configuration of the wrong shape falls back as a bad value does, with a
  // warning: the device is made with the defaults, never refused.
  if (!config.is_object()) {
    manager_->GetLogger().warn("Sine config: the configuration is not a JSON object, using the default configuration");
    ReadChannels(DefaultConfig().at("channels"));
    return;
  }
  // A rate the processors are not made for falls back as a bad value does.
  const auto rate = config.find("sampleRate");
  const double sampleRate = rate == config.end() ? kDefaultSampleRate : rate->is_number() ? rate->get<double>() : -1.0;
  if (sampleRate > 0.0 && sampleRate <= kMaxSampleRate) {
    sampleRate_ = sampleRate;
  } else {
    manager_->GetLogger().warn("Sine sample rate {} is not a rate above 0 and up to {} Hz, using {} Hz",
                               rate == config.end() ? std::string() : rate->dump(), kMaxSampleRate, kDefaultSampleRate);
  }
  // A configuration that cannot give a signal is refused as a whole: the
  // default channels run instead of a silent or NaN recording.
  const auto channels = config.find("channels");
  const auto refused =
      channels == config.end() ? std::optional<std::string>("there is no \"channels\"") : ReadChannels(*channels);
  if (refused) {
    manager_->GetLogger().warn("Sine config: {}, using the default channels", *refused);
    channelNames_.clear();
    waves_.clear();
    ReadChannels(DefaultConfig().at("channels"));
  }
}

namespace {

// A wave's number under `key`: 0 when it is missing, nothing when it is not a number.
std::optional<double> WaveNumber(const nlohmann::json& wave, const char* key) {
  const auto value = wave.find(key);
  if (value == wave.end()) {
    return 0.0;
  }
  if (!value->is_number()) {
    return std::nullopt;
  }
  return value->get<double>();
}

}  // namespace

std::optional<std::string> EEGDataSourceSin::ReadChannels(const nlohmann::json& channels) {
  if (!channels.is_array()) {
    return "\"channels\" is not an array";
  }
  std::optional<std::string> refused;
  if (channels.empty()) {
    refused = "\"channels\" is empty";
  }
  const auto refuse = [&refused](std::string why) {
    if (!refused) {
      refused = std::move(why);
    }
  };
  std::size_t c = 0;
  for (const auto& channel : channels) {
    auto& name = channelNames_.emplace_back();
    auto& waves = waves_.emplace_back();
    if (!channel.is_object()) {
      refuse(fmt::format("channel {} is not an object", c++));
      continue;
    }
    if (const auto text = channel.find("channel"); text != channel.end()) {
      if (text->is_string()) {
        name = text->get<std::string>();
      } else {
        refuse(fmt::format("channel {}: \"channel\" is not a text", c));
      }
    }
    const auto list = channel.find("waves");
    if (list == channel.end() || !list->is_array()) {
      refuse(fmt::format("channel {}: \"waves\" is not an array", c++));
      continue;
    }
    std::size_t w = 0;
    for (const auto& wave : *list) {
      if (!wave.is_object()) {
        refuse(fmt::format("channel {} wave {} is not an object", c, w++));
        continue;
      }
      // Read as double: a value beyond a float must be refused, not converted.
      const auto amplitude = WaveNumber(wave, "amplitude");
      const auto frequency = WaveNumber(wave, "frequency");
      const auto phase = WaveNumber(wave, "phase");
      if (!amplitude || !frequency || !phase) {
        refuse(fmt::format("channel {} wave {}: a value is not a number", c, w++));
        continue;
      }
      if (auto bad = BadWaveValue(*amplitude, *frequency, *phase, sampleRate_)) {
        refuse(fmt::format("channel {} wave {}: {}", c, w, *bad));
      }
      waves.push_back({static_cast<float>(*amplitude), static_cast<float>(*frequency), static_cast<float>(*phase)});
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
