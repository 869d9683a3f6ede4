#pragma once

// The wire form of the client-server protocol: endpoints, frames and the
// checked readers of every message. Nothing here owns a socket; the server, its
// sessions and the client build and read their messages with these functions.
//
// Safe reading: a message from a peer is used only through ReadRequest,
// ReadReply, ReadBroadcast, ReadSessionData and ReadTable. They check the frame
// count and frame sizes first and run flatbuffers::Verifier over the table
// before anything is read from it; whatever fails is reported as a ReadError,
// and the caller drops the message with a log line.
//
// Writing: build every table with a FlatBufferBuilder of kBuilderInitialSize
// and Finish it without identifier or size prefix; fields equal to their
// default are then left out. The generated object API also leaves empty texts
// and lists out, so where a text or list must be present even when empty (the
// texts of requests, the device list, channel names) use the generated
// Create...Direct functions with a non-null pointer.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <flatbuffers/flatbuffers.h>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "Source/Session/message_types.h"
#include "cardio_generated.h"
#include "common_generated.h"
#include "device_generated.h"
#include "mems_generated.h"
#include "server_generated.h"
#include "session_generated.h"

namespace kestrel::transport {

// Request channel (server REP bound, client REQ connected).
inline constexpr std::string_view kRequestEndpointInProcess = "inproc://kestrel";
inline constexpr std::string_view kRequestEndpointTcp = "tcp://127.0.0.1:5666";
// Device broadcasts (server PUB bound, client SUB connected to kBroadcastTopic).
inline constexpr std::string_view kBroadcastEndpointInProcess = "inproc://kestrel_device";
inline constexpr std::string_view kBroadcastEndpointTcp = "tcp://127.0.0.1:5667";
// Session channel over TCP; the operating system picks the port.
inline constexpr std::string_view kSessionEndpointTcp = "tcp://127.0.0.1:*";

// The first frame of every broadcast (14 bytes, no terminator).
inline constexpr std::string_view kBroadcastTopic = "kestrel.device";
// The one frame of a heartbeat (9 bytes, no terminator).
inline constexpr std::string_view kHeartbeat = "heartbeat";
// protocolVersion of the ConnectionInit reply.
inline constexpr std::string_view kProtocolVersion = "0.1.0.0";
// Initial size of every table builder. Builders keep the default of not writing
// fields equal to their default value.
inline constexpr std::size_t kBuilderInitialSize = 1024;

// "inproc://kestrel_session_{id}".
std::string SessionEndpointInProcess(std::int64_t sessionId);
// The endpoint a server session binds: the in-process form when the server's
// request endpoint is exactly "inproc://kestrel", kSessionEndpointTcp otherwise.
std::string SessionBindEndpoint(std::string_view requestEndpoint, std::int64_t sessionId);

// ---- Frames -----------------------------------------------------------------

// A 4-byte little-endian signed integer frame.
zmq::message_t MakeInt32Frame(std::int32_t value);
// The value of a 4-byte integer frame; nullopt for a frame of any other size.
std::optional<std::int32_t> ReadInt32Frame(const zmq::message_t& frame);
// A copy of the builder's finished buffer (root offset first, no identifier,
// no size prefix). The builder must be finished.
zmq::message_t MakeTableFrame(const flatbuffers::FlatBufferBuilder& builder);
// The bytes of a frame; valid while the frame lives.
std::span<const std::uint8_t> FrameBytes(const zmq::message_t& frame);
// A frame received over TCP may point into the socket's receive buffer at any offset,
// and FlatBuffers reads its scalars in place, eight bytes wide at most: each frame of a
// received message whose bytes do not start on such a boundary is replaced by an
// aligned copy. Called once a message is received, before anything reads it.
void AlignFrames(zmq::multipart_t& message);

// ---- Messages ---------------------------------------------------------------

// [type][table]
zmq::multipart_t MakeRequest(KestrelMessageType type, zmq::message_t table);
// [type][table]; the type is the one of the request being answered.
zmq::multipart_t MakeReply(KestrelMessageType type, zmq::message_t table);
// [kBroadcastTopic][type][table]
zmq::multipart_t MakeBroadcast(KestrelMessageType type, zmq::message_t table);
// [interface id][command][payload]
zmq::multipart_t MakeSessionData(InterfaceID id, std::int32_t command, zmq::message_t payload);
// The one-frame heartbeat message.
zmq::multipart_t MakeHeartbeat();

// Why a message from a peer was not accepted.
enum class ReadError {
  FrameCount,    // not the number of frames the message kind has
  FrameSize,     // an integer frame that is not exactly 4 bytes
  UnknownType,   // a message type that this kind of message never carries
  InvalidTable,  // the table does not pass the FlatBuffers verifier
};

// A short English text for logs, e.g. "wrong frame count".
std::string_view Describe(ReadError error);

// A checked request, reply or broadcast. table points into the multipart it
// was read from and is valid while that lives; it has passed the verifier for
// the table its type carries (see ReadRequest), so ReadTable of that table type
// does not fail on it.
struct Message {
  KestrelMessageType type;
  std::span<const std::uint8_t> table;
};

// A session-data message with checked frames. The payload is not verified here:
// its table depends on the receiver and the command, so the receiver reads it
// with ReadTable and drops it when that gives nullptr.
struct SessionData {
  InterfaceID id;
  std::int32_t command;
  std::span<const std::uint8_t> payload;
};

// A request: two frames, a request type (0 to 9, 12, 13, 17 to 19) and the
// request table of that type. Never throws.
std::expected<Message, ReadError> ReadRequest(const zmq::multipart_t& message);
// A reply: two frames, a type that has a reply (as for requests) and its reply
// table (an empty table for the types whose reply carries nothing). Never throws.
std::expected<Message, ReadError> ReadReply(const zmq::multipart_t& message);
// A broadcast: three frames (the topic's content is not looked at), a type
// that is broadcast (2, 3, 5 to 8, 10 to 12, 14 to 16) and its table. Never throws.
std::expected<Message, ReadError> ReadBroadcast(const zmq::multipart_t& message);
// Session data: exactly three frames, 4-byte interface id and command frames.
// The interface id is passed on as it is, also when it is not a listed value
// (nobody is registered for it then). Never throws.
std::expected<SessionData, ReadError> ReadSessionData(const zmq::multipart_t& message);

// The results point into the message, so it must outlive them: temporaries are refused.
std::expected<Message, ReadError> ReadRequest(zmq::multipart_t&&) = delete;
std::expected<Message, ReadError> ReadReply(zmq::multipart_t&&) = delete;
std::expected<Message, ReadError> ReadBroadcast(zmq::multipart_t&&) = delete;
std::expected<SessionData, ReadError> ReadSessionData(zmq::multipart_t&&) = delete;

// The root table of bytes received from a peer, or nullptr when the bytes do
// not pass the FlatBuffers verifier for Table. The result points into bytes.
template <typename Table>
const Table* ReadTable(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return nullptr;
  }
  flatbuffers::Verifier verifier(bytes.data(), bytes.size());
  if (!verifier.VerifyBuffer<Table>(nullptr)) {
    return nullptr;
  }
  return flatbuffers::GetRoot<Table>(bytes.data());
}

}  // namespace kestrel::transport
