#pragma once

// The tables the spectral data source reads from and writes to its session
// channel: the individual NFB calibration (interface id 3) and the session EEG
// stream (interface id 6). Readers take bytes from the peer and verify them
// before reading; writers give finished tables in which fields equal to their
// default are left out.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "Include/Core/individual_nfb.h"
#include "Include/Signal/individual_nfb_stage.h"

namespace kestrel::core::psd_messages {

// Commands of interface id 3 (the client's NFB calibrator).
inline constexpr std::int32_t kAddConsumer = 0;    // client to server, payload not read
inline constexpr std::int32_t kStartStage = 1;     // client to server, IndividualNFBStage
inline constexpr std::int32_t kStageFinished = 2;  // server to client, empty table
inline constexpr std::int32_t kCalibrated = 3;     // server to client, IndividualNFB
inline constexpr std::int32_t kReady = 4;          // server to client, empty table
// Commands of interface id 6 (the session EEG stream).
inline constexpr std::int32_t kSessionEEGData = 0;     // server to client, SessionEEGData
inline constexpr std::int32_t kSessionEEGRequest = 1;  // client to server, SessionEEGReqData

// The period in milliseconds a calibrator asks the spectrum step for.
inline constexpr std::int64_t kCalibratorPeriodMs = 50;

// A client's IndividualNFBStage: absent fields take their defaults (type 0,
// duration 0, no ranges, not last), any non-zero type counts as 1, the duration
// is narrowed to float. nullopt when the bytes do not verify as the table.
std::optional<nfb::IndividualNFBStageInfo> ReadIndividualNFBStage(std::span<const std::uint8_t> bytes);

// A client's SessionEEGReqData.
struct SessionEEGRequest {
  std::int64_t sessionId = 0;
  bool enable = false;
};
// nullopt when the bytes do not verify as the table.
std::optional<SessionEEGRequest> ReadSessionEEGRequest(std::span<const std::uint8_t> bytes);

// The table that carries nothing (stage finished, ready).
void BuildEmpty(flatbuffers::FlatBufferBuilder& builder);
// IndividualNFB: the eight values of a successful calibration, or only the
// fail reason.
void BuildIndividualNFB(flatbuffers::FlatBufferBuilder& builder, const nfb::IndividualNFBOutcome& outcome);
// SessionEEGData of a sample-major block: the channel count is the length of
// the first sample, each channel lists its values in sample order (a shorter
// sample adds nothing to the channels it lacks); time points in microseconds.
void BuildSessionEEGData(flatbuffers::FlatBufferBuilder& builder, std::int64_t sessionId,
                         const std::vector<std::vector<float>>& block, const std::vector<std::int64_t>& timePoints);

}  // namespace kestrel::core::psd_messages
