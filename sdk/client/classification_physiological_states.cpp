/*
 * Sends the two commands of the physiological states processor and turns its replies into records
 * and events. No state is kept between calls, so neither command depends on an earlier one here. A
 * reply is sorted by its code, its table is copied field by field into a plain record, and the
 * private event fires with it. The public getters link each private event to the public one that
 * the application subscribes to.
 */
#include "client/classification_physiological_states.h"

#include "client/classification_physiological_states_private.h"
#include "client/classification_wire.h"
#include "physiological_states_generated.h"

namespace kestrel::client {

namespace {

namespace states_wire = transport::physiological_states;

// Commands and replies use different numbers, so no code appears in both lists. They are wire
// protocol: changing one here breaks the exchange with the processor.
enum StatesCommand : std::int32_t { kStatesInitialize = 0, kStatesStartCalibration = 3 };
enum StatesReply : std::int32_t { kStatesInitialized = 1, kStatesStates = 2, kStatesBaselines = 4 };

}  // namespace

ClassificationPhysiologicalStatesPrivate::ClassificationPhysiologicalStatesPrivate(
    SessionPrivate& session, ClassificationPhysiologicalStates* handle)
    : ClassificationPrivate(session, handle) {}

// Every call sends a request, as there is no record of an earlier one. The period goes out as
// given, without a range check.
ClassificationPhysiologicalStatesPrivate::CallResult ClassificationPhysiologicalStatesPrivate::Initialize(
    float calculationPeriod) {
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(states_wire::CreateInitializeRequestData(builder, calculationPeriod));
  return SendCommand(*this, kStatesInitialize, builder) ? CallResult::success : CallResult::failedToSendData;
}

// Success means only that the command was sent. The baselines come later as reply 4, which raises
// the calibrated event.
ClassificationPhysiologicalStatesPrivate::CallResult ClassificationPhysiologicalStatesPrivate::StartCalibration() {
  return SendEmptyCommand(*this, kStatesStartCalibration) ? CallResult::success : CallResult::failedToSendData;
}

void ClassificationPhysiologicalStatesPrivate::OnDataReceived(const zmq::multipart_t& reply) {
  const auto code = ReadReplyCode(*this, reply);
  if (!code) {
    return;
  }
  switch (*code) {
    // The code alone carries the news, so no table is read for this reply.
    case kStatesInitialized: onInitializedPrivate(*this); return;
    case kStatesStates: {
      const auto* table = ReadReplyTable<states_wire::PhysiologicalStates>(*this, reply, *code);
      if (table == nullptr) {
        return;
      }
      // The values are matched by position, so this order must follow the field order of the
      // record. Swapping two values of the same type would still compile and would silently
      // mislabel the states.
      const physiological_states::PhysiologicalStates states{
          table->raisedAlpha(),   table->raisedAlphaMixed(), table->neutral(),      table->raisedBetaAlpha(),
          table->highBetaAlpha(), table->cardioStress(),     table->eegArtifacts(), table->cardioArtifacts()};
      // The record lives only for this call; a handler must copy what it wants to keep.
      onPhysiologicalStatesUpdatePrivate(*this, states);
      return;
    }
    case kStatesBaselines: {
      const auto* table = ReadReplyTable<states_wire::Baselines>(*this, reply, *code);
      if (table == nullptr) {
        return;
      }
      // Positional as well: alpha and beta first, then the two sub-band ratios, then the beta to
      // alpha ratio. A field added to the record or moved in it needs the same change here.
      const physiological_states::Baselines baselines{table->alpha(), table->beta(), table->alphaSubBandRatio(),
                                                      table->betaSubBandRatio(), table->betaAlphaRatio()};
      onCalibratedPrivate(*this, baselines);
      return;
    }
    default: return;
  }
}

ClassificationPhysiologicalStates::ClassificationPhysiologicalStates(Session& session)
    : Classification(std::make_unique<ClassificationPhysiologicalStatesPrivate>(SessionOf(session), this)) {}

// May be used without the validity check, which only getImpl makes; the pointer is returned as
// stored.
ClassificationPhysiologicalStatesPrivate* ClassificationPhysiologicalStates::GetImpl() const {
  return static_cast<ClassificationPhysiologicalStatesPrivate*>(impl_);
}

ClassificationPhysiologicalStatesPrivate& ClassificationPhysiologicalStates::getImpl() {
  // Checked before impl_ is dereferenced, so the order of these two lines matters.
  CheckValid();
  return static_cast<ClassificationPhysiologicalStatesPrivate&>(*impl_);
}

ClassificationPhysiologicalStates::CallResult ClassificationPhysiologicalStates::Initialize(float calculationPeriod) {
  return getImpl().Initialize(calculationPeriod);
}

ClassificationPhysiologicalStates::CallResult ClassificationPhysiologicalStates::StartCalibration() {
  return getImpl().StartCalibration();
}

// Installs the link from private to public event before returning the latter; without it, a
// handler added here would not be reached by OnDataReceived.
Delegate<void(ClassificationPhysiologicalStates&)>& ClassificationPhysiologicalStates::GetOnInitializedEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationPhysiologicalStatesPrivate::onInitializedPrivate,
                   &ClassificationPhysiologicalStatesPrivate::onInitialized);
  return impl.onInitialized;
}

Delegate<void(ClassificationPhysiologicalStates&, const physiological_states::PhysiologicalStates&)>&
ClassificationPhysiologicalStates::GetOnPhysiologicalStatesUpdateEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationPhysiologicalStatesPrivate::onPhysiologicalStatesUpdatePrivate,
                   &ClassificationPhysiologicalStatesPrivate::onPhysiologicalStatesUpdate);
  return impl.onPhysiologicalStatesUpdate;
}

// The baselines travel as the event's argument and are not stored in this class, so a handler that
// needs them afterwards has to keep its own copy.
Delegate<void(ClassificationPhysiologicalStates&, const physiological_states::Baselines&)>&
ClassificationPhysiologicalStates::GetOnCalibratedEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationPhysiologicalStatesPrivate::onCalibratedPrivate,
                   &ClassificationPhysiologicalStatesPrivate::onCalibrated);
  return impl.onCalibrated;
}

}  // namespace kestrel::client
