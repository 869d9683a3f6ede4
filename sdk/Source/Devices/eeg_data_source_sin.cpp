#include "Source/Devices/eeg_data_source_sin.h"

#include <cmath>
#include <numbers>

#include <spdlog/spdlog.h>

#include "Include/Utils/time.h"
#include "Source/Devices/device_manager.h"
#include "Source/Utils/configs.h"

namespace kestrel::device {

EEGDataSourceSin::EEGDataSourceSin(DeviceManager& manager, BLEDevice* device)
    : SyntheticEEGSource(manager, device) {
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
      {"Ch1", 15, 10}, {"Ch2", 12, 11}, {"Ch3", 12, 10},
      {"Ch4", 15, 10}, {"Ch5", 16, 11}, {"Ch6", 12, 11},
  };
  auto channels = nlohmann::json::array();
  for (const auto& channel : kChannels) {
    channels.push_back({
        {"channel", channel.name},
        {"waves",
         nlohmann::json::array(
             {{{"amplitude", channel.amplitude}, {"frequency", channel.frequency}, {"phase", 0}}})},
    });
  }
  return {{"sampleRate", 250}, {"channels", std::move(channels)}};
}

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
  for (const auto& channel : config.at("channels")) {
    channelNames_.push_back(channel.value("channel", std::string{}));
    auto& waves = waves_.emplace_back();
    for (const auto& wave : channel.at("waves")) {
      waves.push_back({wave.value("amplitude", 0.0F), wave.value("frequency", 0.0F),
                       wave.value("phase", 0.0F)});
    }
  }
}

void EEGDataSourceSin::MakeFrame(std::int64_t sampleTicks, EEGFrame& frame) {
  const double t = static_cast<double>(sampleTicks - StartTicks()) / utils::kTicksPerSecond;
  for (std::size_t c = 0; c < waves_.size(); ++c) {
    float value = 0.0F;
    for (const auto& wave : waves_[c]) {
      value += static_cast<float>(
          wave.amplitude *
          std::sin(std::numbers::pi * (2.0 * wave.frequency * t + wave.phase / 180.0)));
    }
    frame[c] = value;
  }
}

}  // namespace kestrel::device
