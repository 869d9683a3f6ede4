/*
 * Forwards the session's motion blocks to the client as serialised tables, but only after the
 * client has asked for them: the interface handler sets streaming_, and the event handler tests it
 * for each block.
 */
#include "Source/Processors/mems_data_proxy.h"

#include <cstdlib>

#include <spdlog/spdlog.h>

#include "Source/Session/mems_timed_data.h"
#include "Source/Session/protocol.h"

namespace kestrel::core::processor {

MEMSDataProxy::MEMSDataProxy(ProcessorSession& session, session::SessionDataProvider& provider, event::Queue& queue)
    : DataProxy(session, provider, queue) {
  Register(kInterface);
  Subscribe<event::Event::MotionData>([this](const auto& data) { OnMEMSData(*data); });
}

// Detaches while this object is still whole, since the subscribed lambda calls OnMEMSData through
// this.
MEMSDataProxy::~MEMSDataProxy() { Detach(); }

void MEMSDataProxy::OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) {
  if (id != kInterface) {
    // The provider hands each receiver only the ids it registered for.
    GetLogger().critical("MEMS Data Proxy was handed a message of interface {}", static_cast<std::int32_t>(id));
    std::abort();
  }
  // A message needs exactly two frames, the first holding the command. Otherwise command is empty,
  // equals no number and ends in the error log.
  const auto command = message.size() == 2 ? transport::ReadInt32Frame(message[0]) : std::nullopt;
  if (command == kStartStreaming) {
    streaming_ = true;
    return;
  }
  GetLogger().error("MEMS Data Proxy received unknown message type!");
}

void MEMSDataProxy::OnMEMSData(const event::MEMSTimeData& data) {
  if (!streaming_) {
    return;
  }
  flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
  table.Finish(transport::BuildMEMSTimedData(table, data));
  SendTable(kInterface, kMotionBlock, table);
}

}  // namespace kestrel::core::processor
