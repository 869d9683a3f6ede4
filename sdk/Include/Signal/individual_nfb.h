#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace kestrel::nfb {

// The condition of a calibration stage: 1 carries the alpha peak, 0 is the comparison.
enum class IndividualNFBType : std::int32_t { Type0 = 0, Type1 = 1 };

// Seconds since the stage started; both ends belong to the range.
struct TimeRange {
  float start = 0.0f;
  float end = 0.0f;
};

// One stage of an individual NFB calibration as the client requests it.
struct IndividualNFBStageInfo {
  IndividualNFBType type = IndividualNFBType::Type0;
  float duration = 0.0f;  // seconds
  std::vector<TimeRange> ranges;
  bool isLast = false;
};

enum class CalibrationFailReason : std::int32_t { None = 0, TooManyArtifacts = 1, PeakIsABorder = 2 };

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

  bool operator==(const IndividualNFBData&) const = default;
};

// The outcome of a calibration: the data, or the reason it failed (None before any).
using IndividualNFBOutcome = std::variant<IndividualNFBData, CalibrationFailReason>;

}  // namespace kestrel::nfb
