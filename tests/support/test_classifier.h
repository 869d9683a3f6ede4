#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/classification.h"
#include "client/classification_private.h"

namespace lumaro::test {

// A small classifier over the classifier base: it sends commands with an empty
// table under the InterfaceID it was given and keeps the reply codes it receives.
class TestClassificationPrivate final : public kestrel::client::ClassificationPrivate {
 public:
  TestClassificationPrivate(kestrel::client::SessionPrivate& session, kestrel::client::Classification* handle,
                            kestrel::transport::InterfaceID id)
      : ClassificationPrivate(session, handle), id_(id) {}

  kestrel::transport::InterfaceID GetID() const override { return id_; }
  void OnDataReceived(const zmq::multipart_t& reply) override;

  std::vector<std::int32_t> codes;

 private:
  kestrel::transport::InterfaceID id_;
};

class TestClassification final : public kestrel::client::Classification {
 public:
  TestClassification(kestrel::client::Session& session, kestrel::transport::InterfaceID id);
  // Command with an empty table; false when it was not handed to the channel.
  bool Send(std::int32_t command);
  const std::vector<std::int32_t>& Codes() const;

 private:
  TestClassificationPrivate& getImpl() const;
};

}  // namespace lumaro::test
