/*
 * Turns the session server's motion replies into plain records and raises them as events. A
 * reply's code is checked first, then its table, and the samples and time points are copied out
 * before the private event fires. The public event is fed from the private one by a forwarder that
 * its getter installs.
 */
#include "client/classification_mems.h"

#include "client/classification_mems_private.h"
#include "client/classification_wire.h"
#include "mems_generated.h"

namespace kestrel::client {

namespace {

namespace mems_wire = transport::MEMS;

constexpr std::int32_t kMEMSMotionBlock = 1;

// A vector missing from the table reads as a value-initialised Vector3, so the sample around it is
// still kept.
mems::Vector3 Read(const mems_wire::Vector3Data* vector) {
  return vector != nullptr ? mems::Vector3{vector->x(), vector->y(), vector->z()} : mems::Vector3{};
}

}  // namespace

ClassificationMEMSPrivate::ClassificationMEMSPrivate(SessionPrivate& session, ClassificationMEMS* handle)
    : ClassificationPrivate(session, handle) {}

void ClassificationMEMSPrivate::OnDataReceived(const zmq::multipart_t& reply) {
  const auto code = ReadReplyCode(*this, reply);
  if (!code || *code != kMEMSMotionBlock) {
    return;
  }
  const auto* table = ReadReplyTable<mems_wire::MEMSTimedData>(*this, reply, *code);
  if (table == nullptr) {
    return;
  }
  mems::MEMSTimedData data;
  if (const auto* samples = table->samples()) {
    data.samples.reserve(samples->size());
    for (const auto* sample : *samples) {
      // One entry is pushed per wire sample, whatever it lacks, so index i here is sample i of the
      // block.
      data.samples.push_back({Read(sample->accelerometer()), Read(sample->gyroscope())});
    }
  }
  if (const auto* timePoints = table->timePoints()) {
    // Copied independently of the samples: either list may be empty, and their lengths are not
    // compared here.
    data.timePoints.assign(timePoints->begin(), timePoints->end());
  }
  // The record is a local of this call, so a handler that needs it later must copy it.
  onMEMSDataUpdatePrivate(*this, data);
}

ClassificationMEMS::ClassificationMEMS(Session& session)
    : Classification(std::make_unique<ClassificationMEMSPrivate>(SessionOf(session), this)) {}

ClassificationMEMS::ClassificationMEMS(NFBCalibrator& calibrator)
    : Classification(std::make_unique<ClassificationMEMSPrivate>(CalibratorSession(calibrator), this)) {}

// Hands out the stored pointer without the CheckValid call that getImpl makes first.
ClassificationMEMSPrivate* ClassificationMEMS::GetImpl() const {
  return static_cast<ClassificationMEMSPrivate*>(impl_);
}

ClassificationMEMSPrivate& ClassificationMEMS::getImpl() {
  CheckValid();
  return static_cast<ClassificationMEMSPrivate&>(*impl_);
}

// The namespace qualifier is needed: inside the class, the member Initialize hides the free
// function of that name.
void ClassificationMEMS::Initialize() { client::Initialize(getImpl()); }

Delegate<void(ClassificationMEMS&, const mems::MEMSTimedData&)>& ClassificationMEMS::GetOnMEMSDataUpdateEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationMEMSPrivate::onMEMSDataUpdatePrivate,
                   &ClassificationMEMSPrivate::onMEMSDataUpdate);
  return impl.onMEMSDataUpdate;
}

}  // namespace kestrel::client
