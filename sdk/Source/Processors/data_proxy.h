#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "Include/Core/event_bus.h"
#include "Source/Processors/processor_session.h"
#include "Source/Session/session_data_receiver.h"

namespace kestrel::session {
class SessionDataProvider;
}

namespace kestrel::core::processor {

// The base of every processor of a server session. A processor joins the
// session channel (the client's requests for its InterfaceID come in through
// OnInterfaceDataReceived, its results go out through SendData), the event bus
// of the session queue (its events arrive as jobs on that queue) and the
// handlers that compute its results, which it owns.
//
// It owns none of session, provider and queue; they outlive it. Everything runs
// on the session queue's thread, including construction and destruction: no
// locks. An event job still waiting in the queue when the proxy is destroyed is
// dropped there and never reaches it.
class DataProxy : public session::SessionDataReceiver {
 public:
  DataProxy(ProcessorSession& session, session::SessionDataProvider& provider, event::Queue& queue);
  // Unsubscribes what Subscribe added and unregisters what Register added.
  ~DataProxy() override;
  DataProxy(const DataProxy&) = delete;
  DataProxy& operator=(const DataProxy&) = delete;

  // The session's logger (falls back to the default logger when the session has none).
  spdlog::logger& GetLogger();
  session::SessionDataProvider& GetDataProvider() { return provider_; }
  ProcessorSession& GetSession() { return session_; }

  // Sends [command][payload] on the session channel for `id`; an empty payload
  // travels as an empty frame. Whether it was sent is not reported (a failed send
  // is logged by the connection). Throws zmq::error_t when a frame cannot be made.
  void SendData(transport::InterfaceID id, std::int32_t command, std::span<const std::uint8_t> payload);
  // The same with a finished table.
  void SendTable(transport::InterfaceID id, std::int32_t command, const flatbuffers::FlatBufferBuilder& table);

 protected:
  // Registers this proxy with the provider for `id`.
  void Register(transport::InterfaceID id);
  // Subscribes event E on the session queue's thread with `filter` (empty: any
  // device). `handler` is called with the shared payload as a job on the queue,
  // only while this proxy lives.
  template <event::Event E>
  void Subscribe(std::function<void(const std::shared_ptr<const event::PayloadOf<E>>&)> handler,
                 std::string filter = {});
  // Unsubscribes, unregisters and cuts off queued event jobs; a concrete proxy
  // calls it first in its destructor, before its handlers go. Idempotent.
  void Detach();

 private:
  ProcessorSession& session_;
  session::SessionDataProvider& provider_;
  event::Queue& queue_;
  // Event jobs hold a weak reference; once it is gone they return at once.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  std::vector<transport::InterfaceID> registered_;
  std::vector<std::function<void()>> unsubscribers_;
};

// The base of the computation handlers a proxy owns.
class DataHandler {
 public:
  explicit DataHandler(DataProxy* proxy) : proxy_(proxy) {}
  virtual ~DataHandler() = default;
  DataHandler(const DataHandler&) = delete;
  DataHandler& operator=(const DataHandler&) = delete;

 protected:
  DataProxy* proxy_;
};

template <event::Event E>
void DataProxy::Subscribe(std::function<void(const std::shared_ptr<const event::PayloadOf<E>>&)> handler,
                          std::string filter) {
  auto& bus = queue_.GetBus();
  const auto threadId = queue_.GetThreadId();
  bus.template Subscribe<E>(
      threadId, this,
      [alive = std::weak_ptr<const bool>(alive_),
       handler = std::move(handler)](std::shared_ptr<const event::PayloadOf<E>> payload) {
        if (alive.lock()) {
          handler(payload);
        }
      },
      std::move(filter));
  unsubscribers_.push_back([&bus, threadId, this] { bus.template Unsubscribe<E>(threadId, this); });
}

}  // namespace kestrel::core::processor
