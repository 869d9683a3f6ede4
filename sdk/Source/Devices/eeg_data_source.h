#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Include/Utils/exception.h"

namespace kestrel::device {

// The EEG side of a device as the signal analysis sees it: rate, channels,
// bipolar derivations and the artifact thresholds. Each device family's source
// implements the three pure operations; the others have base behaviour that a
// source may replace.
class EEGDataSource {
 public:
  // amplitude limit, beta band power limit, theta band power limit, allowed
  // share of samples above the amplitude limit, power limit.
  using SignalQualityParams = std::array<double, 5>;

  virtual ~EEGDataSource() = default;

  // Sampling rate in Hz.
  virtual double GetSampleRate() const = 0;
  virtual std::uint32_t GetChannelCount() const = 0;
  // Channel names in channel order.
  virtual std::vector<std::string> GetChannelNames() const = 0;

  // (channel count + (bipolar ? 0 : 1)) / 2; with bipolar set, the number of derivations.
  virtual std::uint32_t GetPairCount(bool bipolar) const { return (GetChannelCount() + (bipolar ? 0u : 1u)) / 2u; }

  // A new sample-major block. With bipolar set it holds, per sample, one value
  // per pair of consecutive channel names (first minus second, channels found
  // by name; an odd last channel is left out); otherwise a copy. Throws
  // kestrel::Exception when a sample has fewer values than the source has channels.
  virtual std::vector<std::vector<float>> ConvertBlock(const std::vector<std::vector<float>>& block,
                                                       bool bipolar) const {
    if (!bipolar) return block;
    const std::vector<std::string> names = GetChannelNames();
    const auto indexOf = [&](const std::string& name) {
      return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i + 1 < names.size(); i += 2) pairs.emplace_back(indexOf(names[i]), indexOf(names[i + 1]));

    std::vector<std::vector<float>> out;
    out.reserve(block.size());
    for (const auto& sample : block) {
      if (sample.size() < names.size()) throw Exception("EEG sample holds fewer values than the source has channels");
      std::vector<float>& derived = out.emplace_back();
      derived.reserve(pairs.size());
      for (const auto& [first, second] : pairs) derived.push_back(sample[first] - sample[second]);
    }
    return out;
  }

  virtual SignalQualityParams GetSignalQualityParams() const { return {0.0001, 1.5e-10, 2e-10, 0.05, 1e-9}; }
};

}  // namespace kestrel::device
