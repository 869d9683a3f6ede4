#pragma once

#include <memory>

#include "Source/Processors/data_proxy.h"

namespace kestrel::core::processor {

// The session's motion processor on InterfaceID 5: once the client has sent
// command 0 (start streaming; repeating it changes nothing, nothing switches it
// off), every motion block of the session (event 9, any device) goes to the
// client as command 1 with a MEMSTimedData table (time points in microseconds).
// Before that, blocks are dropped. Other commands are logged and ignored.
// Runs on the session queue's thread (see DataProxy).
class MEMSDataProxy : public DataProxy {
 public:
  static constexpr auto kInterface = transport::InterfaceID::MEMS;
  static constexpr std::int32_t kStartStreaming = 0;
  static constexpr std::int32_t kMotionBlock = 1;

  MEMSDataProxy(ProcessorSession& session, session::SessionDataProvider& provider, event::Queue& queue);
  ~MEMSDataProxy() override;

  void OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) override;
  void OnMEMSData(const event::MEMSTimeData& data);

  bool IsStreaming() const { return streaming_; }

 private:
  bool streaming_ = false;
};

}  // namespace kestrel::core::processor
