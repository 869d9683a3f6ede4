/*
 * Supplies the shared behaviour of EEG sources: pairing neighbouring channels, computing their
 * differences and handing finished blocks to the manager. The pairing rests on the channel count
 * and names a concrete source provides, and MakeBipolar turns the pair names back into frame
 * positions.
 */
#include "Source/Devices/eeg_data_source.h"

#include <algorithm>

#include <fmt/format.h>

#include "Include/Utils/exception.h"

#include "Source/Devices/device_manager.h"

namespace kestrel::device {

EEGDataSource::EEGDataSource(DeviceManager& manager, BLEDevice* device) : manager_(&manager), device_(device) {}

EEGDataSource::EEGDataSource() : manager_(nullptr), device_(nullptr) {}

EEGDataSource::~EEGDataSource() = default;

std::vector<std::string> EEGDataSource::GetPairNames(bool onlyFullPairs) const {
  std::vector<std::string> names;
  for (const auto& pair : GetChannelPairs(onlyFullPairs)) {
    names.push_back(pair.reference ? fmt::format("{}-{}", pair.name, *pair.reference) : pair.name);
  }
  return names;
}

std::vector<ChannelPair> EEGDataSource::GetChannelPairs(bool onlyFullPairs) const {
  const std::size_t count = GetChannelCount();
  const auto names = GetChannelNames();
  std::vector<ChannelPair> pairs;
  // With 5 channels, k = 0 and 1 give pairs (0, 1) and (2, 3), and channel 4 is left for the odd
  // case below. With 0 channels neither part runs, so count - 1 cannot wrap around.
  for (std::size_t k = 0; 2 * k + 1 < count; ++k) {
    pairs.push_back({names.at(2 * k), names.at(2 * k + 1)});
  }
  if (count % 2 == 1 && !onlyFullPairs) {
    pairs.push_back({names.at(count - 1), std::nullopt});
  }
  return pairs;
}

EEGBlock EEGDataSource::MakeBipolar(std::span<const EEGFrame> frames, bool onlyFullPairs) const {
  const auto pairs = GetChannelPairs(onlyFullPairs);
  EEGBlock result(frames.size(), EEGFrame(pairs.size()));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // Positions are looked up once per pair, outside the frame loop, because each lookup fetches
    // and searches the name list. A frame too short for a position makes at() throw.
    const auto a = GetChannelIndexByName(pairs[i].name);
    if (pairs[i].reference) {
      const auto b = GetChannelIndexByName(*pairs[i].reference);
      for (std::size_t f = 0; f < frames.size(); ++f) {
        result[f][i] = frames[f].at(a) - frames[f].at(b);
      }
    } else {
      for (std::size_t f = 0; f < frames.size(); ++f) {
        result[f][i] = frames[f].at(a);
      }
    }
  }
  return result;
}

std::uint32_t EEGDataSource::GetPairCount(bool onlyFullPairs) const {
  // Matches the size of GetChannelPairs: 5 channels give 6 / 2 = 3, or 5 / 2 = 2 with full pairs
  // only; 4 channels give 2 either way.
  return (GetChannelCount() + (onlyFullPairs ? 0U : 1U)) / 2U;
}

const std::vector<float>& EEGDataSource::GetLastResistances() const { return lastResistances_; }

EEGDataSource::SignalQualityParams EEGDataSource::GetQualityParameters() const {
  return {0.0001, 1.5e-10, 2e-10, 0.05, 1e-9};
}

double EEGDataSource::GetNominalRate() const { return GetSampleRate(); }

std::uint32_t EEGDataSource::GetChannelIndexByName(std::string_view name) const {
  const auto names = GetChannelNames();
  // Takes the first match, so of two channels with equal names the later one cannot be reached by
  // name.
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) {
    throw Exception(fmt::format("Channel {} not found", name));
  }
  return static_cast<std::uint32_t>(it - names.begin());
}

void EEGDataSource::DoNothing() {}

void EEGDataSource::Reset() {}

StreamMode EEGDataSource::GetStreamMode() const { return streamMode_; }

std::int64_t EEGDataSource::GetSourceValue() const { return -1; }

std::optional<std::chrono::nanoseconds> EEGDataSource::UntilNextUpdate(std::chrono::nanoseconds) const {
  return std::nullopt;
}

void EEGDataSource::OnEEGData(EEGBlock&& frames, std::vector<std::int64_t>&& timePoints) {
  if (manager_ != nullptr) {
    manager_->OnEEGData(std::move(frames), std::move(timePoints));
  }
}

void EEGDataSource::OnResistanceData(EEGBlock&& frames) {
  if (!frames.empty()) {
    // Copied before the block is moved away below, and kept even when there is no manager.
    lastResistances_ = frames.back();
  }
  if (manager_ != nullptr) {
    manager_->OnResistanceData(std::move(frames));
  }
}

}  // namespace kestrel::device
