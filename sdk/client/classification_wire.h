#pragma once

#include <cstdint>
#include <optional>

#include <flatbuffers/flatbuffers.h>
#include <zmq_addon.hpp>

#include "Source/Session/protocol.h"
#include "client/classification_private.h"

namespace kestrel::client {

class NFBCalibrator;

// What every classifier shares on the session channel: reading a processor's
// reply [reply code][table] and sending [command][table]. Update thread only.

// The reply code of a reply. A reply without exactly two frames, or whose first
// frame is not a 32-bit code, is dropped with a log line (nullopt).
std::optional<std::int32_t> ReadReplyCode(const ClassificationPrivate& classifier, const zmq::multipart_t& reply);

// Logs a reply dropped because its table failed verification.
void LogDroppedReply(const ClassificationPrivate& classifier, std::int32_t code, std::size_t bytes);

// The reply's table as Table, or nullptr (logged) when it fails verification.
// Fields the table leaves out read as their defaults.
template <class Table>
const Table* ReadReplyTable(const ClassificationPrivate& classifier, const zmq::multipart_t& reply, std::int32_t code) {
  const auto bytes = transport::FrameBytes(reply[1]);
  const auto* table = transport::ReadTable<Table>(bytes);
  if (table == nullptr) {
    LogDroppedReply(classifier, code, bytes.size());
  }
  return table;
}

// [command][finished table] through SendData: false when not handed to the channel.
bool SendCommand(ClassificationPrivate& classifier, std::int32_t command,
                 const flatbuffers::FlatBufferBuilder& builder);
// [command][empty table] through SendData.
bool SendEmptyCommand(ClassificationPrivate& classifier, std::int32_t command);

// The session of a calibrator handle; throws std::runtime_error "NFB Calibrator
// has been detached" when the calibrator is gone.
SessionPrivate& CalibratorSession(const NFBCalibrator& calibrator);
// Throws std::runtime_error "NFB has not been calibrated" unless the calibrator is calibrated.
void RequireCalibrated(const NFBCalibrator& calibrator);

}  // namespace kestrel::client
