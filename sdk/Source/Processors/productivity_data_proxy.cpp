/*
 * Carries each spectrum from the NFB handler's three band values through the productivity handler
 * to client messages and platform uploads. Commands and session events set the flags, powers and
 * address that the next spectrum finds, so results depend on what came before. A step ends early
 * while the first calibration runs; later steps send a finished state, if there is one, then the
 * user's values, and add to the open minute. Closed minutes wait in a list until an upload takes
 * them.
 */
#include "Source/Processors/productivity_data_proxy.h"

#include <algorithm>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "Include/Utils/exception.h"
#include "Source/Session/activity_tracker.h"
#include "Source/Session/protocol.h"
#include "nfb_generated.h"
#include "productivity_generated.h"

namespace kestrel::core::processor {
namespace {

namespace productivity_wire = transport::productivity;
using network::RequestMethod;

double ToSeconds(utils::TimePoint time) {
  return static_cast<double>(utils::ToTicks(time)) / static_cast<double>(utils::kTicksPerSecond);
}

// std::all_of is true for an empty range, so emptiness is tested first: {1, 1} gives true, {1, 0}
// and {} give false.
bool AllNonZero(const std::vector<std::uint8_t>& flags) {
  return !flags.empty() && std::all_of(flags.begin(), flags.end(), [](std::uint8_t flag) { return flag != 0; });
}

}  // namespace

ProductivityDataProxy::ProductivityDataProxy(ProcessorSession& session, session::SessionDataProvider& provider,
                                             event::Queue& queue)
    : DataProxy(session, provider, queue),
      nfb_(std::make_unique<NFBDataHandler>(this)),
      productivity_(std::make_unique<ProductivityDataHandler>(this, session.GetDataDirectory())) {
  // The initializer list has built both handlers by now, so a message or event that follows
  // registration finds them. The device id is read once, here.
  Register(kInterface);
  Subscribe<event::Event::PSDReady>([this](const auto& psd) { OnPSD(psd); }, session.GetCurrentDeviceId());
  Subscribe<event::Event::IndividualAlphaReady>([this](const auto& alpha) { OnIndividualAlpha(alpha); },
                                                session.GetUUID());
  Subscribe<event::Event::IndividualNFBReady>([this](const auto& outcome) { OnIndividualNFB(outcome); },
                                              session.GetUUID());
}

ProductivityDataProxy::~ProductivityDataProxy() {
  // An exception leaving a destructor would end the process, so a failed post is logged and the
  // teardown below still runs.
  try {
    if (platformAddress_) {
      Post(productivity::EndTimeBody(GetSession().GetUUID(), utils::Now()), "sessions/update/", RequestMethod::Put,
           "Update session end time");
      UploadScores();
    }
  } catch (...) {
    LogCurrentException(GetLogger());
  }
  // The subscriptions capture `this` and reach both handlers, so the proxy must leave the bus
  // before the handlers are destroyed.
  Detach();
  productivity_.reset();
  nfb_.reset();
}

// ---- Requests of the client.

void ProductivityDataProxy::OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) {
  if (id != kInterface) {
    // The provider hands each receiver only the ids it registered for.
    GetLogger().critical("Productivity Data Proxy was handed a message of interface {}", static_cast<std::int32_t>(id));
    std::abort();
  }
  // Two frames are required even for a command that ignores its payload, such as kRequestState.
  const auto command = message.size() == 2 ? transport::ReadInt32Frame(message[0]) : std::nullopt;
  if (!command) {
    GetLogger().warn("Productivity Data Proxy dropped a message without command and payload");
    return;
  }
  switch (*command) {
    case kInitialize: Initialize(message[1]); break;
    case kRequestState: productivity_->RequestState(); break;
    case kStartBaselineCalibration:
      GetSession().MarkActivity(utils::Now(), session::ActivityMarker::CalibrationBaseline);
      baselineCalibrationStarted_ = true;
      break;
    case kResetAccumulatedFatigue: productivity_->ResetAccumulatedFatigue(); break;
    default: break;
  }
}

void ProductivityDataProxy::Initialize(const zmq::message_t& payload) {
  const auto bytes = transport::FrameBytes(payload);
  const auto* request = transport::ReadTable<productivity_wire::InitializeRequestData>(bytes);
  flatbuffers::FlatBufferBuilder reply(transport::kBuilderInitialSize);
  reply.Finish(transport::nfb::CreateInitializeRepDataDirect(reply, ""));
  if (request == nullptr) {
    GetLogger().warn("Productivity Data Proxy dropped a malformed initialize request ({} bytes)", bytes.size());
    SendTable(kInterface, kInitializeReply, reply);
    return;
  }
  // No address means an empty one: no uploads.
  platformAddress_ = request->platformAddress() != nullptr ? request->platformAddress()->str() : std::string();
  nfb_->Initialize(static_cast<float>(kPSDPeriodMs) / 1000.0F);
  // OnPSD reads the values by position as alpha, beta and theta, so this order must match the
  // indices 0, 1 and 2 there.
  for (const char* band : {"alpha", "beta", "theta"}) {
    nfb_->AddFeedback(band);
  }
  nfb_->Train();
  initialized_ = true;
  SendTable(kInterface, kInitializeReply, reply);
  AddSession();
  // Outcomes that arrived earlier were just stored in the handler and travel in the body of
  // AddSession; from here on OnIndividualNFB posts them itself.
  sessionAdded_ = true;
}

// ---- Events.

void ProductivityDataProxy::OnIndividualAlpha(const std::shared_ptr<const event::IndividualAlphaEvent>& alpha) {
  alphaLowerPower_ = alpha->lower;
  alphaUpperPower_ = alpha->upper;
  // Powers of 0.2 (lower) and 0.3 (upper) give 1.5. A lower power not above 0 gives 0 instead of a
  // division by zero.
  alphaGravity_ = alphaLowerPower_ > 0.0F ? alphaUpperPower_ / alphaLowerPower_ : 0.0F;
}

void ProductivityDataProxy::OnIndividualNFB(const std::shared_ptr<const event::IndividualNFBEvent>& outcome) {
  productivity_->SetIndividualNFB(outcome->outcome);
  if (platformAddress_ && sessionAdded_) {
    Post(productivity::CalibrationStatusBody(GetSession().GetUUID(), outcome->outcome), "sessions/update/",
         RequestMethod::Put, "Update calibration status");
  }
}

void ProductivityDataProxy::OnPSD(const std::shared_ptr<const event::PSDEvent>& psd) {
  // The NFB handler is given the spectrum even before commands 0 and 5 have come; the check below
  // then drops its result.
  auto result = nfb_->ProcessPSD(psd);
  auto* bands = std::get_if<NFBValue>(&result);
  if (!initialized_ || !baselineCalibrationStarted_ || bands == nullptr || bands->values.size() < 3) {
    return;
  }
  const float alpha = bands->values[0];
  const float beta = bands->values[1];
  const float theta = bands->values[2];
  // Worked out before SetData is handed the flags: after the std::move the list in `bands` can no
  // longer be relied on.
  const bool allArtifacts = AllNonZero(bands->artifacts);
  auto& handler = *productivity_;
  handler.SetData(bands->time, alpha, beta, theta, alphaGravity_, std::move(bands->artifacts));

  // This call also carries out a reset asked for by RequestState, so it has to come before
  // UpdateBaselines, which would otherwise feed the old baselines.
  if (handler.IsCalibrating()) {
    if (initialCalibrationPending_) {
      // Nothing is sent during the first calibration.
      if (!allArtifacts) {
        handler.UpdateBaselines();
      }
      // The step that fills the baselines returns here as well, so the first results come with a
      // later spectrum.
      return;
    }
    // Recalibrating after a state request: results keep flowing.
    handler.UpdateBaselines();
  }
  initialCalibrationPending_ = false;

  if (!initialBaselinesSent_) {
    const auto baselines = handler.GetBaselines();
    flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
    table.Finish(productivity_wire::CreateBaselineCalibrationFinished(table, baselines.gravity, baselines.productivity,
                                                                      baselines.fatigue, baselines.reverseFatigue,
                                                                      baselines.relaxation, baselines.concentration));
    SendTable(kInterface, kBaselineCalibrationFinished, table);
    initialBaselinesSent_ = true;
    GetSession().MarkActivity(utils::Now(), session::ActivityMarker::None);
  }

  handler.CalculateState();
  if (const auto state = handler.GetState()) {
    // A state flagged with artifacts still goes to the client, but not to the platform.
    if (!state->artifacts) {
      UploadStates(*state);
    }
    const auto& b = state->baselines;
    flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
    table.Finish(productivity_wire::CreateIndexesState(
        table, ToSeconds(state->time), static_cast<std::int32_t>(state->state),
        static_cast<std::int32_t>(state->stressState), b.gravity, b.productivity, b.fatigue, b.reverseFatigue,
        b.relaxation, b.concentration, state->artifacts));
    SendTable(kInterface, kIndexesState, table);
  }

  // The score moves before the values are read, so the message and the minute hold this step's
  // score.
  handler.UpdateProductivityScore(allArtifacts);
  const auto& v = handler.GetValue();
  flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
  table.Finish(productivity_wire::CreateUserStateDataDirect(table, ToSeconds(v.time), v.fatigue, v.reverseFatigue,
                                                            v.alphaGravity, v.relaxation, v.concentration,
                                                            v.productivityInput, v.productivity, v.alpha, v.reserved,
                                                            v.accumulatedFatigue, v.concentrationLevel, &v.artifacts));
  AccumulateMinute(v, beta, theta);
  SendTable(kInterface, kUserState, table);
}

// ---- Minutes and uploads.

void ProductivityDataProxy::AccumulateMinute(const productivity::ProductivityValue& value, float beta, float theta) {
  if (!minuteTimer_.IsRunning()) {
    minuteTimer_.Start(kMinuteSec);
  }
  // A step counts when some channel is clean (an empty list has none).
  const bool clean = std::find(value.artifacts.begin(), value.artifacts.end(), 0) != value.artifacts.end();
  if (clean) {
    if (openMinute_) {
      auto& m = *openMinute_;
      m.scoreSum += value.productivity;
      m.betaSum += beta;
      m.thetaSum += theta;
      m.fatigueSum += value.accumulatedFatigue;
      m.lowerPowerSum += alphaLowerPower_;
      m.upperPowerSum += alphaUpperPower_;
      ++m.bandRangeCount;
      ++m.bandCount;
      ++m.stepCount;
    } else {
      // The first clean step opens the record with counts of 1, so the divisions in ScoresBody
      // never meet a zero count from here.
      openMinute_ = productivity::MinuteRecord{
          value.productivity, beta, theta, value.accumulatedFatigue, alphaLowerPower_, alphaUpperPower_, 1, 1, 1};
    }
  }
  // Expiry is noticed when a step arrives, and that step, if clean, is already in the sums. A
  // minute without a clean step leaves no record.
  if (minuteTimer_.Expired()) {
    if (openMinute_) {
      openMinute_->closedAt = utils::Now();
      openMinute_->lastStepTime = value.time;
      closedMinutes_.push_back(*openMinute_);
      openMinute_.reset();
    }
    minuteTimer_.Restart();
  }
  if (!uploadTimer_.IsRunning()) {
    uploadTimer_.Start(kUploadPeriodSec);
    UploadScores();
  }
  // Minutes are closed above before this check, so one that ends on the same step goes along; 300
  // s hold about five of them.
  if (uploadTimer_.Expired()) {
    // The open minute stays open and goes with the next upload.
    UploadScores();
    uploadTimer_.Restart();
  }
}

void ProductivityDataProxy::AddSession() {
  if (!platformAddress_) {
    return;
  }
  auto& session = GetSession();
  Post(productivity::AddSessionBody(session.GetUUID(), session.GetStartTime(), productivity::StandardTimeZoneOffset(),
                                    productivity_->GetIndividualNFB()),
       "sessions/add/", RequestMethod::Post, "Add session");
}

void ProductivityDataProxy::UploadStates(const productivity::IndexesState& state) {
  const auto body = productivity::StatesBody(GetSession().GetUUID(), state, utils::Now());
  if (body && platformAddress_) {
    Post(*body, "sessions-states/add/", RequestMethod::Post, "Upload states");
  }
}

void ProductivityDataProxy::UploadScores() {
  if (!platformAddress_ || closedMinutes_.empty()) {
    return;
  }
  Post(productivity::ScoresBody(GetSession().GetUUID(), closedMinutes_), "sessions-nfbs/add/", RequestMethod::Post,
       "Upload productivity scores");
  // Cleared after the call, so that no minute is sent twice and, if Post throws, the minutes stay
  // in the list.
  closedMinutes_.clear();
}

void ProductivityDataProxy::Post(const std::string& body, const char* path, network::RequestMethod type,
                                 const char* label) {
  // The caller must have tested platformAddress_, as each one here does, because dereferencing an
  // empty optional is undefined.
  GetSession().PostToPlatform(*platformAddress_, body, path, type, label);
}

}  // namespace kestrel::core::processor
