#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <flatbuffers/flatbuffers.h>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "Include/Core/cardio_records.h"
#include "Include/Core/device_payloads.h"
#include "Include/Core/emotions_records.h"
#include "Include/Core/nfb_value.h"
#include "Include/Core/physiological_states_records.h"
#include "Include/Core/productivity_records.h"
#include "Source/Session/curve_keys.h"
#include "Source/Session/message_types.h"

namespace lumaro::test {

// The stand-alone server's side of the request channel and the broadcasts,
// played by the test: a REP and a PUB socket on loopback TCP (operating-system
// ports) behind CURVE with the keys of `dataDirectory` (made when missing), so
// a client with that data directory gets in. Replies and broadcasts are
// scripted by the test; nothing is answered on its own. Test thread only.
class FakeServerPeer {
 public:
  explicit FakeServerPeer(const std::filesystem::path& dataDirectory);
  ~FakeServerPeer();
  FakeServerPeer(const FakeServerPeer&) = delete;
  FakeServerPeer& operator=(const FakeServerPeer&) = delete;

  const std::string& RequestEndpoint() const { return requestEndpoint_; }
  const std::string& BroadcastEndpoint() const { return broadcastEndpoint_; }
  const kestrel::session::CurveKeys& Keys() const { return keys_; }
  const std::shared_ptr<zmq::context_t>& Context() const { return context_; }

  // The next request, waiting at most `limit` for it to arrive.
  std::optional<zmq::multipart_t> NextRequest(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Whether a request is waiting, after at most `limit`.
  bool HasRequest(std::chrono::milliseconds limit);
  // [type][finished table]; clears the builder.
  void Reply(kestrel::KestrelMessageType type, flatbuffers::FlatBufferBuilder& builder);
  void ReplyRaw(zmq::multipart_t message);
  // [topic][type][finished table]; clears the builder.
  void Broadcast(kestrel::KestrelMessageType type, flatbuffers::FlatBufferBuilder& builder);
  void BroadcastRaw(zmq::multipart_t message);

 private:
  std::shared_ptr<zmq::context_t> context_;
  kestrel::session::CurveKeys keys_;
  spdlog::logger logger_;
  std::unique_ptr<kestrel::session::CurveAuthenticator> authenticator_;
  zmq::socket_t reply_;
  zmq::socket_t publish_;
  std::string requestEndpoint_;
  std::string broadcastEndpoint_;
};

// The server session's end of a session channel, played by the test: a ROUTER
// on loopback TCP behind CURVE with the same keys. It learns the client's
// routing id from the first message the client sends.
class FakeSessionPeer {
 public:
  FakeSessionPeer(std::shared_ptr<zmq::context_t> context, const kestrel::session::CurveKeys& keys);
  ~FakeSessionPeer();
  FakeSessionPeer(const FakeSessionPeer&) = delete;
  FakeSessionPeer& operator=(const FakeSessionPeer&) = delete;

  const std::string& Endpoint() const { return endpoint_; }
  // The next message from the client without its routing id (heartbeats included).
  std::optional<zmq::multipart_t> NextMessage(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // [interface id][code][finished table] to the client; clears the builder. False before
  // the client's first message.
  bool Send(kestrel::transport::InterfaceID id, std::int32_t code, flatbuffers::FlatBufferBuilder& builder);
  bool SendRaw(zmq::multipart_t message);

  // Answers a client's command [interface id][command][table] the way the
  // session's processors answer it at once: NFB 5 with 6, NFB 2, 3 and 7 with 1
  // (trained after 2, untrained after a reset, a formula with "$" refused with
  // the processor's text); productivity, emotions and physiological states 0
  // with 1. False (nothing sent) for commands the processors answer later or never.
  bool AnswerLikeProcessors(const zmq::multipart_t& command);
  // Sends a scripted processor reply (see processor_replies).
  bool Send(kestrel::transport::InterfaceID id, std::int32_t code, flatbuffers::FlatBufferBuilder&& builder) {
    return Send(id, code, builder);
  }

 private:
  bool nfbTrained_ = false;
  zmq::socket_t router_;
  std::string endpoint_;
  std::optional<zmq::message_t> peer_;
};

// The tables the session's processors send, built as they build them, so the
// client's classifiers run without the processors (and cardio and motion
// without a PPG or motion device). Scalars equal to their default are left out,
// as every sender does.
namespace processor_replies {
flatbuffers::FlatBufferBuilder Empty();
// NFB 6 (initialised; a message is an error) and 1 (trained flag and message).
flatbuffers::FlatBufferBuilder NFBInitialized(const std::string& message = {});
flatbuffers::FlatBufferBuilder NFBState(bool trained, const std::string& message = {});
// NFB 4: time in microseconds since 1970 (the time point's ticks / 10).
flatbuffers::FlatBufferBuilder NFBUserState(const kestrel::NFBValue& value);
// Productivity 2, 4 and 6; times in seconds since 1970.
flatbuffers::FlatBufferBuilder ProductivityUserState(const kestrel::productivity::ProductivityValue& value);
flatbuffers::FlatBufferBuilder ProductivityIndexesState(const kestrel::productivity::IndexesState& state);
flatbuffers::FlatBufferBuilder ProductivityBaselines(const kestrel::productivity::ProductivityBaselineState& state);
// Emotions 2, 3 and 6.
flatbuffers::FlatBufferBuilder EmotionValue(std::int32_t emotion, float value);
flatbuffers::FlatBufferBuilder EmotionalStates(const kestrel::emotions::EmotionalStates& states);
flatbuffers::FlatBufferBuilder EmotionsError(const std::string& message);
// Cardio 1 and 2.
flatbuffers::FlatBufferBuilder CardioIndexes(const kestrel::cardio::CardioData& data);
flatbuffers::FlatBufferBuilder CardioMetrics(const kestrel::cardio::CardioMetrics& metrics);
// Motion 1: a block with 100-ns ticks, sent in microseconds (ticks / 10).
flatbuffers::FlatBufferBuilder MotionBlock(const kestrel::event::MEMSTimeData& block);
// Physiological states 2 and 4.
flatbuffers::FlatBufferBuilder PhysiologicalStates(const kestrel::physiological_states::PhysiologicalStates& states);
flatbuffers::FlatBufferBuilder PhysiologicalBaselines(const kestrel::physiological_states::Baselines& baselines);
}  // namespace processor_replies

}  // namespace lumaro::test
