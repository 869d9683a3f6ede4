/*
 * Turns the session server's cardio replies into events on the public handle. OnDataReceived reads
 * the reply code, copies the table's values into a plain record and fires a private event. The
 * public events are reached through forwarders, which the getters install when a caller asks for
 * an event. Calls on a detached handle throw, except for GetImpl.
 */
#include "client/classification_cardio.h"

#include "cardio_generated.h"
#include "client/classification_cardio_private.h"
#include "client/classification_wire.h"

namespace kestrel::client {

namespace {

namespace cardio_wire = transport::cardio;

enum CardioReply : std::int32_t { kCardioIndexes = 1, kCardioMetrics = 2, kCardioCalibrated = 3 };

}  // namespace

ClassificationCardioPrivate::ClassificationCardioPrivate(SessionPrivate& session, ClassificationCardio* handle)
    : ClassificationPrivate(session, handle) {}

void ClassificationCardioPrivate::OnDataReceived(const zmq::multipart_t& reply) {
  // Without a readable code there is nothing to dispatch on, so the reply ends here.
  const auto code = ReadReplyCode(*this, reply);
  if (!code) {
    return;
  }
  switch (*code) {
    case kCardioIndexes: {
      const auto* table = ReadReplyTable<cardio_wire::Data>(*this, reply, *code);
      if (table == nullptr) {
        return;
      }
      // The record lives only for this call and listeners get a reference to it, so one that needs
      // the values later must copy them.
      const cardio::CardioData data{table->heartRate(), table->stressIndex(), table->kaplanIndex(),
                                    table->artifacted()};
      onIndexesUpdatePrivate(*this, data);
      return;
    }
    case kCardioMetrics: {
      const auto* table = ReadReplyTable<cardio_wire::Metrics>(*this, reply, *code);
      if (table == nullptr) {
        return;
      }
      // The values are matched to the record's fields by position alone. A change in the order of
      // either side must be made here too, since two swapped values of the same type would still
      // compile.
      const cardio::CardioMetrics metrics{table->heartRate(),
                                          table->stressIndex(),
                                          table->kaplanIndex(),
                                          table->histogramMeanRR(),
                                          table->sdnn(),
                                          table->modeRR(),
                                          table->modeAmplitude(),
                                          table->variationRange(),
                                          table->variationCoefficient(),
                                          table->pnn50(),
                                          table->totalVariationRange(),
                                          table->sessionPnn50(),
                                          table->artifacted()};
      onMetricsUpdatePrivate(*this, metrics);
      return;
    }
    case kCardioCalibrated: onCalibratedPrivate(*this); return;
    default: return;
  }
}

// SessionOf runs before the base constructor's body, so a detached session throws before anything
// is registered. The handle is passed on while still under construction and must only be stored at
// that point.
ClassificationCardio::ClassificationCardio(Session& session)
    : Classification(std::make_unique<ClassificationCardioPrivate>(SessionOf(session), this)) {}

ClassificationCardio::ClassificationCardio(NFBCalibrator& calibrator)
    : Classification(std::make_unique<ClassificationCardioPrivate>(CalibratorSession(calibrator), this)) {}

// Gives null for a detached handle, where getImpl throws. The downcast holds because both
// constructors create a ClassificationCardioPrivate.
ClassificationCardioPrivate* ClassificationCardio::GetImpl() const {
  return static_cast<ClassificationCardioPrivate*>(impl_);
}

ClassificationCardioPrivate& ClassificationCardio::getImpl() {
  CheckValid();
  return static_cast<ClassificationCardioPrivate&>(*impl_);
}

// The namespace is spelled out because this member's name hides the free function, which sends
// command 0.
void ClassificationCardio::Initialize() { client::Initialize(getImpl()); }

Delegate<void(ClassificationCardio&, const cardio::CardioData&)>& ClassificationCardio::GetOnIndexesUpdateEvent() {
  auto& impl = getImpl();
  // OnDataReceived fires only the private event, so the forwarder has to be in place before a
  // listener on the public one can hear anything.
  InstallForwarder(impl, &ClassificationCardioPrivate::onIndexesUpdatePrivate,
                   &ClassificationCardioPrivate::onIndexesUpdate);
  return impl.onIndexesUpdate;
}

Delegate<void(ClassificationCardio&, const cardio::CardioMetrics&)>& ClassificationCardio::GetOnMetricsUpdateEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationCardioPrivate::onMetricsUpdatePrivate,
                   &ClassificationCardioPrivate::onMetricsUpdate);
  return impl.onMetricsUpdate;
}

Delegate<void(ClassificationCardio&)>& ClassificationCardio::GetOnCalibratedEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationCardioPrivate::onCalibratedPrivate, &ClassificationCardioPrivate::onCalibrated);
  return impl.onCalibrated;
}

}  // namespace kestrel::client
