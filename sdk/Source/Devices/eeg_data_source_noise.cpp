/*
 * Fills frames with uniform random values for a fixed set of numbered channels and maps a channel
 * name back to its index.
 */
#include "Source/Devices/eeg_data_source_noise.h"

#include <charconv>

#include <fmt/format.h>

#include "Include/Utils/exception.h"

namespace kestrel::device {

EEGDataSourceNoise::EEGDataSourceNoise(DeviceManager& manager, BLEDevice* device)
    : SyntheticEEGSource(manager, device),
      generator_(static_cast<std::uint32_t>(StartTicks())),
      distribution_(-kAmplitude, kAmplitude) {}

std::vector<std::string> EEGDataSourceNoise::GetChannelNames() const {
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < kChannelCount; ++i) {
    names.push_back(fmt::format("Ch{}", i));
  }
  return names;
}

std::uint32_t EEGDataSourceNoise::GetChannelIndexByName(std::string_view name) const {
  std::uint32_t index = 0;
  if (name.size() > 2) {
    const auto digits = name.substr(2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // All the text after the first two characters must be a number below kChannelCount: "Ch3"
    // gives 3, while "Ch3x" and "Ch7" throw.
    if (error == std::errc{} && end == digits.data() + digits.size() && index < kChannelCount) {
      return index;
    }
  }
  throw Exception(fmt::format("Channel {} not found", name));
}

void EEGDataSourceNoise::MakeFrame(std::int64_t, EEGFrame& frame) {
  for (auto& value : frame) {
    // The channels draw in turn from one generator, so values depend on the order of calls, not on
    // the sample time.
    value = distribution_(generator_);
  }
}

}  // namespace kestrel::device
