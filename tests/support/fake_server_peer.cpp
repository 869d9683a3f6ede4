/*
 * Plays the server's end of the ZeroMQ connection, so that a client can be tested over real
 * encrypted sockets. FakeServerPeer answers requests on one socket and broadcasts on another,
 * while FakeSessionPeer exchanges messages with the client of one session. The test drives both by
 * hand: it takes a message within a time limit, then sends a table, usually one built by
 * processor_replies. AnswerLikeProcessors can choose the reply to common commands itself, keeping
 * only the trained state between calls.
 */
#include "support/fake_server_peer.h"

#include "Source/Session/mems_timed_data.h"
#include "Source/Session/protocol.h"
#include "Source/Utils/environment.h"
#include "cardio_generated.h"
#include "emotions_generated.h"
#include "nfb_generated.h"
#include "physiological_states_generated.h"
#include "productivity_generated.h"

namespace lumaro::test {

namespace transport = kestrel::transport;

namespace {

// Both sides are converted before dividing, which keeps the fraction: ticks worth one and a half
// seconds give 1.5, not 1.
double Seconds(kestrel::utils::TimePoint time) {
  return static_cast<double>(kestrel::utils::ToTicks(time)) / static_cast<double>(kestrel::utils::kTicksPerSecond);
}

// Returns as soon as a message is waiting and leaves it in the socket. A limit of zero only looks.
bool WaitReadable(zmq::socket_t& socket, std::chrono::milliseconds limit) {
  zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
  return zmq::poll(&item, 1, limit) > 0;
}

}  // namespace

// The authenticator is made before the body binds the sockets, so it is there when the first
// client connects.
FakeServerPeer::FakeServerPeer(const std::filesystem::path& dataDirectory)
    : context_(std::make_shared<zmq::context_t>()),
      keys_(kestrel::session::LoadOrCreateCurveKeys(dataDirectory)),
      logger_(kestrel::utils::CreateLogger("FakeServerPeer")),
      authenticator_(std::make_unique<kestrel::session::CurveAuthenticator>(context_, keys_.client.publicKey, logger_)),
      reply_(*context_, zmq::socket_type::rep),
      publish_(*context_, zmq::socket_type::pub) {
  for (auto* socket : {&reply_, &publish_}) {
    socket->set(zmq::sockopt::linger, 0);
    // ZeroMQ applies security options only to later binds, so the keys must be set before bind.
    // Linger 0 drops unsent messages on close, so that ending the context does not wait for a
    // client that has gone.
    kestrel::session::ApplyCurveServer(*socket, keys_);
    socket->bind("tcp://127.0.0.1:*");
  }
  // The bind left the choice of port to the system, and only the socket knows the address it got.
  requestEndpoint_ = reply_.get(zmq::sockopt::last_endpoint);
  broadcastEndpoint_ = publish_.get(zmq::sockopt::last_endpoint);
}

// The sockets close while the authenticator still exists. The context is shared and lives until
// its last holder lets go.
FakeServerPeer::~FakeServerPeer() {
  reply_.close();
  publish_.close();
  authenticator_.reset();
}

// A rep socket takes strict turns: after a request has been returned here, a reply must be sent
// before the next one can be received.
std::optional<zmq::multipart_t> FakeServerPeer::NextRequest(std::chrono::milliseconds limit) {
  if (!WaitReadable(reply_, limit)) {
    return std::nullopt;
  }
  zmq::multipart_t message;
  message.recv(reply_);
  return message;
}

// The request stays queued, so a following NextRequest returns it.
bool FakeServerPeer::HasRequest(std::chrono::milliseconds limit) { return WaitReadable(reply_, limit); }

// The builder must hold a finished table. It is cleared after sending and can be used for the next
// one.
void FakeServerPeer::Reply(kestrel::KestrelMessageType type, flatbuffers::FlatBufferBuilder& builder) {
  ReplyRaw(transport::MakeReply(type, transport::MakeTableFrame(builder)));
  builder.Clear();
}

void FakeServerPeer::ReplyRaw(zmq::multipart_t message) { message.send(reply_); }

void FakeServerPeer::Broadcast(kestrel::KestrelMessageType type, flatbuffers::FlatBufferBuilder& builder) {
  BroadcastRaw(transport::MakeBroadcast(type, transport::MakeTableFrame(builder)));
  builder.Clear();
}

// A pub socket drops what it sends while nobody is subscribed, so the client's subscription must
// have arrived before a broadcast that the test counts on.
void FakeServerPeer::BroadcastRaw(zmq::multipart_t message) { message.send(publish_); }

// No authenticator is made here. ZeroMQ looks for one inside the socket's own context, so it
// matters which context the caller passes.
FakeSessionPeer::FakeSessionPeer(std::shared_ptr<zmq::context_t> context, const kestrel::session::CurveKeys& keys)
    : router_(*context, zmq::socket_type::router) {
  router_.set(zmq::sockopt::linger, 0);
  kestrel::session::ApplyCurveServer(router_, keys);
  router_.bind("tcp://127.0.0.1:*");
  endpoint_ = router_.get(zmq::sockopt::last_endpoint);
}

FakeSessionPeer::~FakeSessionPeer() { router_.close(); }

std::optional<zmq::multipart_t> FakeSessionPeer::NextMessage(std::chrono::milliseconds limit) {
  if (!WaitReadable(router_, limit)) {
    return std::nullopt;
  }
  zmq::multipart_t message;
  message.recv(router_);
  // A router socket puts the sender's identity in front: frames [id, a, b] become the message [a,
  // b], and id is kept as the address for Send. The latest sender replaces the one before; a
  // time-out changes nothing.
  peer_.emplace(message.pop());
  return message;
}

bool FakeSessionPeer::Send(transport::InterfaceID id, std::int32_t code, flatbuffers::FlatBufferBuilder& builder) {
  auto message = transport::MakeSessionData(id, code, transport::MakeTableFrame(builder));
  // Cleared before the outcome is known, so the table is gone even when no client has written yet
  // and SendRaw returns false.
  builder.Clear();
  return SendRaw(std::move(message));
}

bool FakeSessionPeer::SendRaw(zmq::multipart_t message) {
  if (!peer_) {
    return false;
  }
  zmq::message_t id;
  // A copy, because the message takes the frame with it and peer_ is needed for later sends. As
  // the first frame it tells the router where to deliver.
  id.copy(*peer_);
  message.push(std::move(id));
  return message.send(router_);
}

// Returns true only when a reply was sent. False means the message was not session data, the
// command has no answer here or the send failed, so the caller can deal with it.
bool FakeSessionPeer::AnswerLikeProcessors(const zmq::multipart_t& command) {
  const auto data = transport::ReadSessionData(command);
  if (!data) {
    return false;
  }
  using transport::InterfaceID;
  switch (data->id) {
    case InterfaceID::NFB:
      switch (data->command) {
        case 5: nfbTrained_ = false; return Send(data->id, 6, processor_replies::NFBInitialized());
        case 2:
          // Sending command 2 twice gives a plain trained state first and then the same state with
          // this message.
          if (nfbTrained_) {
            return Send(data->id, 1, processor_replies::NFBState(true, "Model is already trained"));
          }
          nfbTrained_ = true;
          return Send(data->id, 1, processor_replies::NFBState(true));
        case 3: {
          const auto* reset = transport::ReadTable<transport::nfb::ResetRequestData>(data->payload);
          // Only a readable table with its reset flag set clears the state; otherwise the reply
          // repeats the state as it was.
          nfbTrained_ = nfbTrained_ && !(reset != nullptr && reset->reset());
          return Send(data->id, 1, processor_replies::NFBState(nfbTrained_));
        }
        case 7: {
          const auto* request = transport::ReadTable<transport::nfb::AddFeedbackRequestData>(data->payload);
          const auto* function = request != nullptr ? request->function() : nullptr;
          // A missing request, function or expression counts as an empty formula, which passes
          // without an error.
          const auto formula =
              function != nullptr && function->expression() != nullptr ? function->expression()->str() : std::string();
          // A dollar sign stands for a syntax error: "a$b" brings back the parse message with the
          // formula quoted, "a+b" an empty one. The trained state is the same in both cases.
          const auto message = formula.find('$') == std::string::npos
                                   ? std::string()
                                   : "Failed to parse expression \"" + formula + "\".";
          return Send(data->id, 1, processor_replies::NFBState(nfbTrained_, message));
        }
        default: return false;
      }
    case InterfaceID::Productivity:
    // The test on the command comes first, so nothing is sent for a command other than 0.
    case InterfaceID::Emotions: return data->command == 0 && Send(data->id, 1, processor_replies::Empty());
    case InterfaceID::PhysiologicalStates: {
      if (data->command != 0) {
        return false;
      }
      flatbuffers::FlatBufferBuilder builder;
      builder.Finish(transport::physiological_states::CreateInitializeRepData(builder));
      return Send(data->id, 1, builder);
    }
    default: return false;
  }
}

namespace processor_replies {

namespace nfb = kestrel::transport::nfb;
namespace productivity = kestrel::transport::productivity;

// Like the other functions here, it returns a builder that is already finished and can go straight
// to a send method.
flatbuffers::FlatBufferBuilder Empty() {
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(transport::CreateEmptyData(builder));
  return builder;
}

flatbuffers::FlatBufferBuilder NFBInitialized(const std::string& message) {
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(nfb::CreateInitializeRepDataDirect(builder, message.c_str()));
  return builder;
}

flatbuffers::FlatBufferBuilder NFBState(bool trained, const std::string& message) {
  flatbuffers::FlatBufferBuilder builder;
  // An empty message becomes null, which leaves the field out of the table, so the reader finds no
  // string rather than an empty one.
  builder.Finish(nfb::CreateStateUpdateDataDirect(builder, trained, message.empty() ? nullptr : message.c_str()));
  return builder;
}

flatbuffers::FlatBufferBuilder NFBUserState(const kestrel::NFBValue& value) {
  flatbuffers::FlatBufferBuilder builder;
  // Time goes out in microseconds here, but in seconds in the productivity tables: two seconds are
  // 2000000 here and 2.0 there.
  builder.Finish(nfb::CreateUserStateDataDirect(builder, &value.values, kestrel::utils::ToMicroseconds(value.time),
                                                &value.artifacts, &value.quality));
  return builder;
}

flatbuffers::FlatBufferBuilder ProductivityUserState(const kestrel::productivity::ProductivityValue& v) {
  flatbuffers::FlatBufferBuilder builder;
  // The generated function takes its values by position, so their order must follow the schema and
  // not the struct.
  builder.Finish(productivity::CreateUserStateDataDirect(builder, Seconds(v.time), v.fatigue, v.reverseFatigue,
                                                         v.alphaGravity, v.relaxation, v.concentration,
                                                         v.productivityInput, v.productivity, v.alpha, v.reserved,
                                                         v.accumulatedFatigue, v.concentrationLevel, &v.artifacts));
  return builder;
}

flatbuffers::FlatBufferBuilder ProductivityIndexesState(const kestrel::productivity::IndexesState& state) {
  const auto& b = state.baselines;
  flatbuffers::FlatBufferBuilder builder;
  // The baselines are laid flat into the same table, in the order ProductivityBaselines uses, and
  // both states travel as plain numbers.
  builder.Finish(productivity::CreateIndexesState(builder, Seconds(state.time), static_cast<std::int32_t>(state.state),
                                                  static_cast<std::int32_t>(state.stressState), b.gravity,
                                                  b.productivity, b.fatigue, b.reverseFatigue, b.relaxation,
                                                  b.concentration, state.artifacts));
  return builder;
}

flatbuffers::FlatBufferBuilder ProductivityBaselines(const kestrel::productivity::ProductivityBaselineState& b) {
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(productivity::CreateBaselineCalibrationFinished(builder, b.gravity, b.productivity, b.fatigue,
                                                                 b.reverseFatigue, b.relaxation, b.concentration));
  return builder;
}

flatbuffers::FlatBufferBuilder EmotionValue(std::int32_t emotion, float value) {
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(transport::emotions::CreateEmotionsValue(builder, emotion, value));
  return builder;
}

flatbuffers::FlatBufferBuilder EmotionalStates(const kestrel::emotions::EmotionalStates& s) {
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(
      transport::emotions::CreateEmotionsUpdate(builder, s.focus, s.chill, s.stress, s.anger, s.selfControl));
  return builder;
}

flatbuffers::FlatBufferBuilder EmotionsError(const std::string& message) {
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(transport::emotions::CreateErrorDirect(builder, message.c_str()));
  return builder;
}

flatbuffers::FlatBufferBuilder CardioIndexes(const kestrel::cardio::CardioData& d) {
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(transport::cardio::CreateData(builder, d.heartRate, d.stressIndex, d.kaplanIndex, d.artifacted));
  return builder;
}

flatbuffers::FlatBufferBuilder CardioMetrics(const kestrel::cardio::CardioMetrics& m) {
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(transport::cardio::CreateMetrics(
      builder, m.heartRate, m.stressIndex, m.kaplanIndex, m.histogramMeanRR, m.sdnn, m.modeRR, m.modeAmplitude,
      m.variationRange, m.variationCoefficient, m.pnn50, m.totalVariationRange, m.sessionPnn50, m.artifacted));
  return builder;
}

flatbuffers::FlatBufferBuilder MotionBlock(const kestrel::event::MEMSTimeData& block) {
  flatbuffers::FlatBufferBuilder builder;
  // Encoding is left to the session code's own function, so a change to the block's layout reaches
  // the tests without an edit here.
  builder.Finish(transport::BuildMEMSTimedData(builder, block));
  return builder;
}

flatbuffers::FlatBufferBuilder PhysiologicalStates(const kestrel::physiological_states::PhysiologicalStates& s) {
  flatbuffers::FlatBufferBuilder builder;
  // Also by position: the five state values come first, then the cardio stress value and the two
  // artifact values.
  builder.Finish(transport::physiological_states::CreatePhysiologicalStates(
      builder, s.raisedAlpha, s.raisedAlphaMixed, s.neutral, s.raisedBetaAlpha, s.highBetaAlpha, s.cardioStress,
      s.eegArtifacts, s.cardioArtifacts));
  return builder;
}

flatbuffers::FlatBufferBuilder PhysiologicalBaselines(const kestrel::physiological_states::Baselines& b) {
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(transport::physiological_states::CreateBaselines(builder, b.alpha, b.beta, b.alphaSubBandRatio,
                                                                  b.betaSubBandRatio, b.betaAlphaRatio));
  return builder;
}

}  // namespace processor_replies

}  // namespace lumaro::test
