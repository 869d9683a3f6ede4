/*
 * Sends commands as two frames, a number and an empty table, and collects the number from each
 * two-frame reply. The handle class reaches its private half through getImpl.
 */
#include "support/test_classifier.h"

#include "Source/Session/protocol.h"
#include "client/session.h"

namespace lumaro::test {

// Replies with another frame count, or whose first frame does not read as a number, are ignored.
// The second frame is not looked at.
void TestClassificationPrivate::OnDataReceived(const zmq::multipart_t& reply) {
  if (reply.size() != 2) {
    return;
  }
  if (const auto code = kestrel::transport::ReadInt32Frame(reply[0])) {
    codes.push_back(*code);
  }
}

TestClassification::TestClassification(kestrel::client::Session& session, kestrel::transport::InterfaceID id)
    : Classification(std::make_unique<TestClassificationPrivate>(SessionOf(session), this, id)) {}

bool TestClassification::Send(std::int32_t command) {
  CheckValid();
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(kestrel::transport::CreateEmptyData(builder));
  zmq::multipart_t message;
  message.add(kestrel::transport::MakeInt32Frame(command));
  message.add(kestrel::transport::MakeTableFrame(builder));
  return getImpl().SendData(std::move(message));
}

const std::vector<std::int32_t>& TestClassification::Codes() const {
  CheckValid();
  return getImpl().codes;
}

TestClassificationPrivate& TestClassification::getImpl() const {
  // The cast holds because the constructor gives the base a TestClassificationPrivate.
  return static_cast<TestClassificationPrivate&>(*impl_);
}

}  // namespace lumaro::test
