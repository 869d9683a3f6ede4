/*
 * Frames the commands of the classifiers, checks the shape of their replies and looks up a
 * calibrator for them. Sending ends in the classifier's SendData, which adds the interface;
 * failures while reading are logged through the client behind the classifier's session.
 */
#include "client/classification_wire.h"

#include <stdexcept>

#include "client/client_private.h"
#include "client/nfb_calibrator.h"
#include "client/nfb_calibrator_private.h"
#include "client/session_private.h"

namespace kestrel::client {

namespace {

spdlog::logger& LoggerOf(const ClassificationPrivate& classifier) {
  return classifier.GetSession().GetClient().GetLogger();
}

}  // namespace

std::optional<std::int32_t> ReadReplyCode(const ClassificationPrivate& classifier, const zmq::multipart_t& reply) {
  // The size is tested first, so an empty reply is never indexed. A code returned from here
  // therefore also promises ReadReplyTable its second frame.
  const auto code = reply.size() == 2 ? transport::ReadInt32Frame(reply[0]) : std::nullopt;
  if (!code) {
    LoggerOf(classifier)
        .error("Dropped a malformed reply of interface {} ({} frames)", static_cast<std::int32_t>(classifier.GetID()),
               reply.size());
  }
  return code;
}

void LogDroppedReply(const ClassificationPrivate& classifier, std::int32_t code, std::size_t bytes) {
  LoggerOf(classifier)
      .error("Dropped reply {} of interface {}: its table failed verification ({} bytes)", code,
             static_cast<std::int32_t>(classifier.GetID()), bytes);
}

// The builder must already be finished, since its buffer becomes the second frame.
bool SendCommand(ClassificationPrivate& classifier, std::int32_t command,
                 const flatbuffers::FlatBufferBuilder& builder) {
  zmq::multipart_t message;
  message.add(transport::MakeInt32Frame(command));
  message.add(transport::MakeTableFrame(builder));
  return classifier.SendData(std::move(message));
}

bool SendEmptyCommand(ClassificationPrivate& classifier, std::int32_t command) {
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  // An empty command still carries a finished table, so the message keeps its two-part form.
  builder.Finish(transport::CreateEmptyData(builder));
  return SendCommand(classifier, command, builder);
}

SessionPrivate& CalibratorSession(const NFBCalibrator& calibrator) {
  auto* impl = calibrator.GetImpl();
  if (impl == nullptr) {
    throw std::runtime_error("NFB Calibrator has been detached");
  }
  return impl->GetSession();
}

// A detached calibrator counts as not calibrated and gives the same error.
void RequireCalibrated(const NFBCalibrator& calibrator) {
  auto* impl = calibrator.GetImpl();
  if (impl == nullptr || !impl->IsCalibrated()) {
    throw std::runtime_error("NFB has not been calibrated");
  }
}

}  // namespace kestrel::client
