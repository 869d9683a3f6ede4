#pragma once

#include <cstdint>
#include <variant>

namespace kestrel::nfb {

enum class CalibrationFailReason : std::uint8_t { None = 0, TooManyArtifacts = 1, PeakIsABorder = 2 };

// The measured individual alpha band (frequencies in Hz).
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

// The outcome of a calibration: the data, or the reason it failed (None before any).
using IndividualNFBOutcome = std::variant<IndividualNFBData, CalibrationFailReason>;

}  // namespace kestrel::nfb
