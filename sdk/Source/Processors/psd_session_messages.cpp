/*
 * Translates between the FlatBuffers tables of the session channel and the plain types of
 * calibration and streaming. The readers get a table pointer from the raw bytes, give nullopt when
 * there is none, and otherwise copy the fields out, so their result does not depend on the bytes
 * afterwards. The writers create the inner vectors and tables first, then the root, and finish the
 * caller's builder, which must be new or cleared. Nothing is kept between calls.
 */
#include "Source/Processors/psd_session_messages.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "Source/Session/protocol.h"
#include "nfb_calibrator_generated.h"
#include "session_eeg_generated.h"

namespace kestrel::core::psd_messages {

std::optional<nfb::IndividualNFBStageInfo> ReadIndividualNFBStage(std::span<const std::uint8_t> bytes) {
  const auto* table = transport::ReadTable<transport::nfb::IndividualNFBStage>(bytes);
  if (table == nullptr) return std::nullopt;
  nfb::IndividualNFBStageInfo stage;
  stage.type = table->type() != 0 ? nfb::IndividualNFBType::Type1 : nfb::IndividualNFBType::Type0;
  stage.duration = static_cast<float>(table->duration());
  // FlatBuffers gives a null pointer for a vector the sender left out, so this test keeps the loop
  // from dereferencing it; the stage then has no ranges.
  if (const auto* ranges = table->ranges()) {
    stage.ranges.reserve(ranges->size());
    for (const auto* range : *ranges) stage.ranges.push_back({range->start(), range->end()});
  }
  stage.isLast = table->isLast();
  return stage;
}

std::optional<SessionEEGRequest> ReadSessionEEGRequest(std::span<const std::uint8_t> bytes) {
  const auto* table = transport::ReadTable<transport::session::SessionEEGReqData>(bytes);
  if (table == nullptr) return std::nullopt;
  return SessionEEGRequest{table->sessionId(), table->enable()};
}

void BuildEmpty(flatbuffers::FlatBufferBuilder& builder) { builder.Finish(transport::CreateEmptyData(builder)); }

void BuildIndividualNFB(flatbuffers::FlatBufferBuilder& builder, const nfb::IndividualNFBOutcome& outcome) {
  // Both branches return the same offset type, as std::visit demands. The choice is made at
  // compile time because the struct could not be cast to an integer, nor the fail reason asked for
  // frequencies.
  const auto table = std::visit(
      [&builder](const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, nfb::IndividualNFBData>) {
          return transport::nfb::CreateIndividualNFB(
              builder, 0, value.individualFrequency, value.individualPeakFrequency, value.individualPeakFrequencyPower,
              value.individualPeakFrequencySuppression, value.individualBandwidth, value.individualNormalizedPower,
              value.lowerFrequency, value.upperFrequency);
        } else {
          return transport::nfb::CreateIndividualNFB(builder, static_cast<std::int32_t>(value));
        }
      },
      outcome);
  builder.Finish(table);
}

void BuildSessionEEGData(flatbuffers::FlatBufferBuilder& builder, std::int64_t sessionId,
                         const std::vector<std::vector<float>>& block, const std::vector<std::int64_t>& timePoints) {
  // Each channel's values go straight into the message, in sample order; a
  // sample shorter than the first gives nothing to the channels it lacks.
  const std::size_t channelCount = block.empty() ? 0 : block.front().size();
  std::vector<flatbuffers::Offset<transport::device::ChannelData>> channelTables;
  channelTables.reserve(channelCount);
  for (std::size_t c = 0; c < channelCount; ++c) {
    // The vector's length must be known before its space is taken, so the values are counted
    // first. Samples of 2, 1 and 2 values give channel 0 three values and channel 1 two.
    const auto present = static_cast<std::size_t>(
        std::count_if(block.begin(), block.end(), [c](const std::vector<float>& sample) { return sample.size() > c; }));
    float* values = nullptr;
    // `values` points into the builder's own buffer, which may move when it grows, so the vector
    // is filled before anything else is built.
    const auto vector = builder.CreateUninitializedVector(present, &values);
    for (const auto& sample : block) {
      if (sample.size() > c) *values++ = sample[c];
    }
    channelTables.push_back(transport::device::CreateChannelData(builder, vector));
  }
  const auto channelVector = builder.CreateVector(channelTables);
  // All time points are written, even when the block is empty and there are no channels.
  const auto timeVector = builder.CreateVector(timePoints);
  builder.Finish(transport::session::CreateSessionEEGData(builder, sessionId, channelVector, timeVector));
}

}  // namespace kestrel::core::psd_messages
