/*
 * Ties a processor's registrations to its lifetime and frames what it sends. Register and
 * Subscribe record what they added so that Detach can undo it, and SendTable passes through
 * SendData, which puts the command frame before the payload.
 */
#include "Source/Processors/data_proxy.h"

#include <spdlog/spdlog.h>

#include "Source/Session/protocol.h"
#include "Source/Session/session_data_provider.h"

namespace kestrel::core::processor {

DataProxy::DataProxy(ProcessorSession& session, session::SessionDataProvider& provider, event::Queue& queue)
    : session_(session), provider_(provider), queue_(queue) {}

DataProxy::~DataProxy() { Detach(); }

void DataProxy::Detach() {
  alive_.reset();
  for (const auto& unsubscribe : unsubscribers_) {
    unsubscribe();
  }
  // Clearing both lists lets the base destructor run Detach again after a derived one without
  // undoing anything twice.
  unsubscribers_.clear();
  for (const auto id : registered_) {
    provider_.Unregister(this, id);
  }
  registered_.clear();
}

spdlog::logger& DataProxy::GetLogger() {
  if (auto* logger = session_.GetLogger()) {
    return *logger;
  }
  return *spdlog::default_logger_raw();
}

void DataProxy::Register(transport::InterfaceID id) {
  provider_.Register(this, id);
  // Recorded only after the provider call returns, so Detach never unregisters an id whose
  // registration threw.
  registered_.push_back(id);
}

void DataProxy::SendData(transport::InterfaceID id, std::int32_t command, std::span<const std::uint8_t> payload) {
  zmq::multipart_t message;
  message.add(transport::MakeInt32Frame(command));
  // The message copies the bytes, so the payload need only outlive this call.
  message.add(payload.empty() ? zmq::message_t() : zmq::message_t(payload.data(), payload.size()));
  provider_.SendData(id, message);
}

void DataProxy::SendTable(transport::InterfaceID id, std::int32_t command,
                          const flatbuffers::FlatBufferBuilder& table) {
  SendData(id, command, std::span<const std::uint8_t>(table.GetBufferPointer(), table.GetSize()));
}

}  // namespace kestrel::core::processor
