/*
 * Builds and reads the multipart messages exchanged between client and server. The makers put
 * integer frames in front of a payload, and the readers check the frame count, then the integer
 * frames, and, for typed messages, the table. Requests, replies and broadcasts share one reading
 * routine and differ in the function that picks the table for a type. Results refer to bytes
 * inside the received message, so that message has to outlive them.
 */
#include "Source/Session/protocol.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

namespace kestrel::transport {
namespace {

// MakeInt32Frame and ReadInt32Frame copy an integer's memory without swapping bytes, so a
// big-endian build would put the wrong order on the wire; it stops here instead.
static_assert(std::endian::native == std::endian::little, "integer frames are little-endian and copied as they are");

using Verify = bool (*)(std::span<const std::uint8_t>);

// Gives the check for each table type the same plain signature, so the selectors below can return
// it as a function pointer.
template <typename Table>
bool Verifies(std::span<const std::uint8_t> bytes) {
  return ReadTable<Table>(bytes) != nullptr;
}

// The table each request type carries; nullptr for a type that is never a request.
Verify RequestTable(KestrelMessageType type) {
  using enum KestrelMessageType;
  switch (type) {
    case ConnectionInit: return Verifies<server::ConnectionInitReqData>;
    case SessionStart: return Verifies<session::StartReqData>;
    case SessionStop: return Verifies<session::StopReqData>;
    case RequestDevices: return Verifies<device::RequestDevicesReqData>;
    case ChooseDeviceType: return Verifies<device::ChooseDeviceTypeReqData>;
    case ConnectDevice: return Verifies<device::ConnectDeviceReqData>;
    case DisconnectDevice: return Verifies<device::DisconnectDeviceReqData>;
    case RefreshAccessToken: return Verifies<server::RefreshAccessTokenReqData>;
    case ChangeDeviceMode: return Verifies<device::ChangeDeviceModeReqData>;
    case SessionExtra: return Verifies<session::ExtraReqData>;
    case UserActivity: return Verifies<session::UserActivityReqData>;
    case SessionConfig: return Verifies<session::ConfigReqData>;
    case EEGRequest:
    case PPGRequest:
    case MEMSRequest: return Verifies<device::StreamReqData>;
    default: return nullptr;
  }
}

// Four types have a reply table of their own. Any other type that can be requested is answered
// with EmptyData, so ConnectDevice gets EmptyData here, while DeviceError, which is no request,
// gives nullptr. A new request type is therefore accepted with an empty reply until it gets a case
// here.
Verify ReplyTable(KestrelMessageType type) {
  using enum KestrelMessageType;
  switch (type) {
    case ConnectionInit: return Verifies<server::ConnectionInitRepData>;
    case SessionStart: return Verifies<session::StartRepData>;
    case SessionStop: return Verifies<session::StopRepData>;
    case SessionExtra: return Verifies<session::ExtraRepData>;
    default: return RequestTable(type) != nullptr ? Verifies<EmptyData> : nullptr;
  }
}

// The same type number can carry another table when broadcast: SessionStop brings a
// UserActivityReport here but StopReqData as a request. The direction has to be known before a
// table is read.
Verify BroadcastTable(KestrelMessageType type) {
  using enum KestrelMessageType;
  switch (type) {
    case SessionStop: return Verifies<session::UserActivityReport>;
    case RequestDevices: return Verifies<device::DeviceList>;
    case ConnectDevice:
    case DisconnectDevice: return Verifies<device::ConnectionStateDeviceRepData>;
    case RefreshAccessToken: return Verifies<EmptyData>;
    case ChangeDeviceMode: return Verifies<device::ChangeDeviceModeRepData>;
    case DeviceStateUpdate: return Verifies<device::DeviceState>;
    case DeviceError: return Verifies<device::DeviceError>;
    case UserActivity: return Verifies<session::MarkerRepData>;
    case EEGDataUpdate: return Verifies<device::EEGTimedData>;
    case PPGDataUpdate: return Verifies<cardio::PPGTimedData>;
    case MEMSDataUpdate: return Verifies<MEMS::MEMSTimedData>;
    default: return nullptr;
  }
}

// [type][table] starting at frame `first`, with the table chosen by `tableOf`.
std::expected<Message, ReadError> ReadTyped(const zmq::multipart_t& message, std::size_t frames,
                                            Verify (*tableOf)(KestrelMessageType)) {
  // The count is checked first because the indexing below relies on it.
  if (message.size() != frames) {
    return std::unexpected(ReadError::FrameCount);
  }
  // Type and table are the last two frames: with 2 frames the type is at 0, with 3 it is at 1,
  // behind the topic. `frames` must be at least 2, or the unsigned subtraction wraps.
  const std::size_t first = frames - 2;
  const auto type = ReadInt32Frame(message[first]);
  if (!type) {
    return std::unexpected(ReadError::FrameSize);
  }
  const auto messageType = static_cast<KestrelMessageType>(*type);
  const Verify verify = tableOf(messageType);
  // The cast above accepts any number, so this is where a type that is unlisted, or not used in
  // this direction, is turned away.
  if (verify == nullptr) {
    return std::unexpected(ReadError::UnknownType);
  }
  const auto table = FrameBytes(message[first + 1]);
  if (!verify(table)) {
    return std::unexpected(ReadError::InvalidTable);
  }
  return Message{messageType, table};
}

zmq::message_t TextFrame(std::string_view text) { return zmq::message_t(text.data(), text.size()); }

}  // namespace

std::string SessionEndpointInProcess(std::int64_t sessionId) {
  return fmt::format("inproc://kestrel_session_{}", sessionId);
}

std::string SessionBindEndpoint(std::string_view requestEndpoint, std::int64_t sessionId) {
  if (requestEndpoint == kRequestEndpointInProcess) {
    return SessionEndpointInProcess(sessionId);
  }
  return std::string(kSessionEndpointTcp);
}

zmq::message_t MakeInt32Frame(std::int32_t value) { return zmq::message_t(&value, sizeof value); }

std::optional<std::int32_t> ReadInt32Frame(const zmq::message_t& frame) {
  // The exact size is required, so a shorter frame is never read past its end and a longer one is
  // not cut down to its first four bytes.
  if (frame.size() != sizeof(std::int32_t)) {
    return std::nullopt;
  }
  std::int32_t value = 0;
  std::memcpy(&value, frame.data(), sizeof value);
  return value;
}

// The builder must be finished before this call. The bytes are copied, so it may be cleared or
// destroyed afterwards.
zmq::message_t MakeTableFrame(const flatbuffers::FlatBufferBuilder& builder) {
  return zmq::message_t(builder.GetBufferPointer(), builder.GetSize());
}

// A view, not a copy: it is valid only while the frame lives and keeps its storage.
std::span<const std::uint8_t> FrameBytes(const zmq::message_t& frame) {
  return {static_cast<const std::uint8_t*>(frame.data()), frame.size()};
}

// Puts each frame's data on an 8-byte boundary, so that table fields up to that width can be read
// in place. Call it before taking views of the frames, since a replaced frame's old bytes are
// freed at the end of its loop step. Data at address 20 is copied (20 % 8 is 4); data at 24 stays
// where it is.
void AlignFrames(zmq::multipart_t& message) {
  constexpr std::uintptr_t kWidest = 8;
  for (zmq::message_t& frame : message) {
    if (reinterpret_cast<std::uintptr_t>(frame.data()) % kWidest != 0) {
      // A fresh message's bytes sit behind its header in one allocation, on the boundary.
      zmq::message_t copy(frame.data(), frame.size());
      frame.swap(copy);
    }
  }
}

zmq::multipart_t MakeRequest(KestrelMessageType type, zmq::message_t table) {
  zmq::multipart_t message;
  message.add(MakeInt32Frame(static_cast<std::int32_t>(type)));
  message.add(std::move(table));
  return message;
}

// A reply has the same two frames as a request, so the receiver must know from context whether to
// call ReadReply or ReadRequest.
zmq::multipart_t MakeReply(KestrelMessageType type, zmq::message_t table) {
  return MakeRequest(type, std::move(table));
}

zmq::multipart_t MakeBroadcast(KestrelMessageType type, zmq::message_t table) {
  zmq::multipart_t message;
  // The topic goes first because a ZeroMQ subscription matches the leading bytes of a message's
  // first frame.
  message.add(TextFrame(kBroadcastTopic));
  message.add(MakeInt32Frame(static_cast<std::int32_t>(type)));
  message.add(std::move(table));
  return message;
}

zmq::multipart_t MakeSessionData(InterfaceID id, std::int32_t command, zmq::message_t payload) {
  zmq::multipart_t message;
  message.add(MakeInt32Frame(static_cast<std::int32_t>(id)));
  message.add(MakeInt32Frame(command));
  message.add(std::move(payload));
  return message;
}

// A single text frame, so ReadRequest, ReadReply, ReadBroadcast and ReadSessionData would all
// answer FrameCount; it has to be recognized before them.
zmq::multipart_t MakeHeartbeat() {
  zmq::multipart_t message;
  message.add(TextFrame(kHeartbeat));
  return message;
}

std::string_view Describe(ReadError error) {
  switch (error) {
    case ReadError::FrameCount: return "wrong frame count";
    case ReadError::FrameSize: return "integer frame is not 4 bytes";
    case ReadError::UnknownType: return "unknown message type";
    case ReadError::InvalidTable: return "table failed verification";
  }
  return "unknown error";
}

std::expected<Message, ReadError> ReadRequest(const zmq::multipart_t& message) {
  return ReadTyped(message, 2, RequestTable);
}

std::expected<Message, ReadError> ReadReply(const zmq::multipart_t& message) {
  return ReadTyped(message, 2, ReplyTable);
}

std::expected<Message, ReadError> ReadBroadcast(const zmq::multipart_t& message) {
  return ReadTyped(message, 3, BroadcastTable);
}

// Checks only the shape of the message. The id is cast without being matched to an enumerator and
// the payload is handed on as raw bytes, so the caller handles unknown ids and verifies the
// payload.
std::expected<SessionData, ReadError> ReadSessionData(const zmq::multipart_t& message) {
  if (message.size() != 3) {
    return std::unexpected(ReadError::FrameCount);
  }
  const auto id = ReadInt32Frame(message[0]);
  const auto command = ReadInt32Frame(message[1]);
  if (!id || !command) {
    return std::unexpected(ReadError::FrameSize);
  }
  return SessionData{static_cast<InterfaceID>(*id), *command, FrameBytes(message[2])};
}

}  // namespace kestrel::transport
