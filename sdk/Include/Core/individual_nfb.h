#pragma once

#include <cstdint>
#include <variant>

namespace kestrel::nfb {

enum class CalibrationFailReason : std::uint8_t {
  None = 0,
  TooManyArtifacts = 1,
  PeakIsABorder = 2,
};

// The result of an individual NFB calibration; frequencies in Hz.
struct IndividualNFBData {
  float individualFrequency = 0.0f;
  float individualPeakFrequency = 0.0f;
  float individualPeakFrequencyPower = 0.0f;
  float individualPeakFrequencySuppression = 0.0f;
  float individualBandwidth = 0.0f;
  float individualNormalizedPower = 0.0f;
  float lowerFrequency = 0.0f;
  float upperFrequency = 0.0f;
};

// What a calibration came to: its data, or why it failed.
using IndividualNFBOutcome = std::variant<IndividualNFBData, CalibrationFailReason>;

}  // namespace kestrel::nfb
