/*
 * Drives a session's NFB calibration as a small state machine fed by messages. Constructing the
 * private object sends command 0; code 4 then sets ready_, without which no stage can be sent.
 * Each stage goes out as command 1, code 2 reports a finished stage, and code 3 stores the final
 * data or the fail reason. Public handles only point at the session's one calibrator and check its
 * liveness token before use. Events go from a private delegate to a public one through a forwarder
 * that the event getters install.
 */
#include "client/nfb_calibrator.h"

#include <array>
#include <stdexcept>

#include "Source/Session/protocol.h"
#include "client/client_exceptions.h"
#include "client/nfb_calibrator_private.h"
#include "client/session.h"
#include "client/session_private.h"
#include "nfb_calibrator_generated.h"

namespace kestrel::client {

namespace {

using nfb::IndividualNFBStageInfo;
using nfb::IndividualNFBType;

// Indexed by stage number, so the order of the entries is the order of the run: 4 × 20 s = 80 s of
// stages. Only the last entry sets isLast.
const std::array<IndividualNFBStageInfo, 4>& FixedStages() {
  static const std::array<IndividualNFBStageInfo, 4> stages{{
      {IndividualNFBType::Type1, 20.0F, {{7.0F, 12.0F}, {13.0F, 18.0F}}, false},
      {IndividualNFBType::Type0, 20.0F, {{3.0F, 8.0F}}, false},
      {IndividualNFBType::Type1, 20.0F, {{7.0F, 12.0F}, {13.0F, 18.0F}}, false},
      {IndividualNFBType::Type0, 20.0F, {{3.0F, 8.0F}}, true},
  }};
  return stages;
}

const IndividualNFBStageInfo& QuickStage() {
  // isLast is true because this single stage is the whole calibration.
  static const IndividualNFBStageInfo stage{IndividualNFBType::Type1, 30.0F, {{2.0F, 30.0F}}, true};
  return stage;
}

}  // namespace

NFBCalibratorPrivate::NFBCalibratorPrivate(SessionPrivate& session, NFBCalibrator* handle)
    : CorePrivate<NFBCalibrator>(handle), session_(session) {
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  // The spectrum request: one more consumer of spectra every 0.05 s.
  const auto start = builder.StartTable();
  // 4 is the vtable offset of a table's first field. The last argument is the field's default: the
  // builder leaves out a value equal to it, which 0.05 is not.
  builder.AddElement<float>(4, 0.05F, 0.0F);
  builder.Finish(flatbuffers::Offset<flatbuffers::Table>(builder.EndTable(start)));
  SendData(0, builder);
}

// Both the spectrum request and the stages leave through here, so the activity check lives in one
// place. The builder must already be finished, as both callers in this class see to.
void NFBCalibratorPrivate::SendData(std::int32_t command, flatbuffers::FlatBufferBuilder& builder) {
  if (!session_.IsActive()) {
    throw std::runtime_error("Session is inactive");
  }
  auto message =
      transport::MakeSessionData(transport::InterfaceID::NFBCalibrator, command, transport::MakeTableFrame(builder));
  session_.SendOnChannel(message);
}

void NFBCalibratorPrivate::CalibrateIndividualNFB(const IndividualNFBStageInfo& stage) {
  // Only success closes the calibrator. After Status::Failed a described stage can be sent again.
  if (status_ == Status::Calibrated) {
    throw std::runtime_error("Calibration has already succeeded");
  }
  if (!ready_) {
    throw std::runtime_error("Calibrator is not ready to calibrate");
  }
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  std::vector<flatbuffers::Offset<transport::nfb::TimeRange>> ranges;
  ranges.reserve(stage.ranges.size());
  // FlatBuffers cannot nest tables under construction, so each range is completed, and its offset
  // kept, before the stage table is begun.
  for (const auto& range : stage.ranges) {
    ranges.push_back(transport::nfb::CreateTimeRange(builder, range.start, range.end));
  }
  builder.Finish(transport::nfb::CreateIndividualNFBStageDirect(builder, static_cast<std::int32_t>(stage.type),
                                                                stage.duration, &ranges, stage.isLast));
  SendData(1, builder);
}

void NFBCalibratorPrivate::CalibrateIndividualNFB(NFBCalibrator::Stage stage) {
  const auto k = static_cast<std::int32_t>(stage);
  if (k == 0 && stageRunStarted_) {
    throw std::runtime_error("Calibration has already been started");
  }
  // Only the direct successor passes. After Stage1 currentStage_ is 1, so Stage2 is accepted,
  // while Stage1 (1 != 2) and Stage3 (3 != 2) throw. Before Stage0 has started, every other stage
  // throws.
  if (k < 0 || k > 3 || (k > 0 && (!stageRunStarted_ || k != currentStage_ + 1))) {
    throw std::runtime_error("Invalid calibration stage");
  }
  // The stage counts as started only once its request has passed the checks.
  CalibrateIndividualNFB(FixedStages()[static_cast<std::size_t>(k)]);
  currentStage_ = k;
  stageRunStarted_ = true;
}

void NFBCalibratorPrivate::OnDataReceived(std::int32_t code, std::span<const std::uint8_t> table) {
  switch (code) {
    // Changes no state: currentStage_ moves when a stage is requested, not when it finishes. The
    // listener uses this event to ask for the next one.
    case 2: onStageFinishedPrivate(*this); return;
    case 3: {
      const auto* reply = transport::ReadTable<transport::nfb::IndividualNFB>(table);
      if (reply == nullptr) {
        return;  // dropped: not an individual NFB table
      }
      // A fail reason of 0 means success. Status and result are both stored before the event is
      // raised, so a listener that asks IsCalibrated already sees the outcome.
      if (reply->failReason() != 0) {
        status_ = Status::Failed;
        result_ = static_cast<nfb::CalibrationFailReason>(reply->failReason());
      } else {
        status_ = Status::Calibrated;
        result_ = nfb::IndividualNFBData{reply->individualFrequency(),
                                         reply->individualPeakFrequency(),
                                         reply->individualPeakFrequencyPower(),
                                         reply->individualPeakFrequencySuppression(),
                                         reply->individualBandwidth(),
                                         reply->individualNormalizedPower(),
                                         reply->lowerFrequency(),
                                         reply->upperFrequency()};
      }
      onCalibratedPrivate(*this, result_);
      return;
    }
    case 4:
      // Set before the event so that a listener can start calibrating from inside its callback.
      ready_ = true;
      onReadyPrivate(*this);
      return;
    default: return;
  }
}

NFBCalibrator::NFBCalibrator(Session& session) : impl_(nullptr) {
  if (session.GetImpl() == nullptr) {
    throw InvalidApiException("Session has been detached", "Session");
  }
  auto& owner = *session.GetImpl();
  if (owner.GetCalibrator() == nullptr) {
    // The calibrator gets no handle of its own because many handles share it; the forwarders below
    // build one for each event.
    owner.SetCalibrator(std::make_unique<NFBCalibratorPrivate>(owner, nullptr));
  }
  impl_ = owner.GetCalibrator();
  alive_ = impl_->GetLivenessToken();
}

NFBCalibrator::NFBCalibrator(NFBCalibratorPrivate& impl) : impl_(&impl), alive_(impl.GetLivenessToken()) {}

// impl_ is a raw pointer and keeps its old address after the calibrator is gone. Only the token,
// which expires with the calibrator, tells the difference.
bool NFBCalibrator::IsValid() const { return impl_ != nullptr && !alive_.expired(); }

NFBCalibratorPrivate& NFBCalibrator::CheckValid() const {
  if (!IsValid()) {
    throw std::runtime_error("NFB Calibrator has been detached");
  }
  return *impl_;
}

void NFBCalibrator::CalibrateIndividualNFB(const nfb::IndividualNFBStageInfo& stage) {
  auto& impl = CheckValid();
  // Checked here and not in the private overload, because the fixed stages go through that
  // overload too and would be refused from Stage1 on.
  if (impl.IsStageRunStarted()) {
    throw std::runtime_error("Calibrator is being calibrated via easy API");
  }
  impl.CalibrateIndividualNFB(stage);
}

void NFBCalibrator::CalibrateIndividualNFB(Stage stage) { CheckValid().CalibrateIndividualNFB(stage); }
void NFBCalibratorPrivate::CalibrateIndividualNFBQuick() { CalibrateIndividualNFB(QuickStage()); }

void NFBCalibrator::CalibrateIndividualNFBQuick() { CheckValid().CalibrateIndividualNFBQuick(); }
bool NFBCalibrator::IsCalibrated() const { return CheckValid().IsCalibrated(); }

Delegate<void(NFBCalibrator&)>& NFBCalibrator::GetOnIndividualNFBStageFinishedEvent() {
  auto& impl = CheckValid();
  // Handles are copies that may be gone by the time the event fires: it gets a fresh one.
  impl.onStageFinishedPrivate.Set([](NFBCalibratorPrivate& object, auto&&... args) {
    NFBCalibrator handle(object);
    object.onStageFinished(handle, args...);
  });
  // The public delegate lives in the shared calibrator, not in the handle, so it outlasts the
  // handle it was asked through.
  return impl.onStageFinished;
}

Delegate<void(NFBCalibrator&, const NFBCalibrator::Result&)>& NFBCalibrator::GetOnIndividualNFBCalibratedEvent() {
  auto& impl = CheckValid();
  // Handles are copies that may be gone by the time the event fires: it gets a fresh one.
  impl.onCalibratedPrivate.Set([](NFBCalibratorPrivate& object, auto&&... args) {
    NFBCalibrator handle(object);
    object.onCalibrated(handle, args...);
  });
  return impl.onCalibrated;
}

// ready_ is set whether or not this was called. Asking for the event after the ready message has
// arrived does not replay it.
Delegate<void(NFBCalibrator&)>& NFBCalibrator::GetOnCalibratorReadyEvent() {
  auto& impl = CheckValid();
  // Handles are copies that may be gone by the time the event fires: it gets a fresh one.
  impl.onReadyPrivate.Set([](NFBCalibratorPrivate& object, auto&&... args) {
    NFBCalibrator handle(object);
    object.onReady(handle, args...);
  });
  return impl.onReady;
}

}  // namespace kestrel::client
