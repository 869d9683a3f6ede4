#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>
#include <spdlog/logger.h>
#include <gsl/pointers>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "Include/Core/export.h"
#include "Source/Session/curve_keys.h"
#include "Source/Session/message_types.h"
#include "Source/Session/server_services.h"
#include "client/client.h"
#include "client/client_types.h"
#include "client/core_private.h"

namespace kestrel::session {
class Server;
}

namespace kestrel::client {

class DeviceLocatorPrivate;
class DevicePrivate;
class SessionPrivate;

// The services the in-process server is built with: the library's own unless a
// test installs others for the life of a ScopedServerServices.
session::ServerServices InProcessServerServices();
class ScopedServerServices {
 public:
  explicit ScopedServerServices(std::function<session::ServerServices()> make);
  ~ScopedServerServices();
  ScopedServerServices(const ScopedServerServices&) = delete;
  ScopedServerServices& operator=(const ScopedServerServices&) = delete;
};

// The implementation of Client. Single-threaded: every call, and every event,
// on the thread that calls Update.
class KESTREL_EXPORT ClientPrivate : public CorePrivate<Client> {
 public:
  // The request queue holds at most this many requests while a reply is awaited.
  static constexpr std::size_t kMaxQueuedRequests = 100;

  ClientPrivate(Client* handle, std::filesystem::path dataDirectory,
                std::optional<spdlog::level::level_enum> level = std::nullopt, std::string clientName = "unknown");
  ~ClientPrivate() override;

  // Deletes `client`. Inside its own Update (a callback of it destroying it)
  // the client only detaches from its handle and is deleted when that Update
  // ends; the Update stops at its next step.
  static void Destroy(ClientPrivate* client);

  void Connect(std::string address, std::string accessToken, std::string platformAddress);
  void Disconnect(DisconnectReason reason);
  void Update();
  // A descriptor that becomes readable when Update has something to do: a
  // reply, a broadcast, a session's message, a job of the in-process server, or
  // what one Update left for the next. Made at the first call and owned by the
  // client (closed with it); -1 when it cannot be made. The caller only waits
  // on it; Update takes what made it readable. Update keeps working for callers
  // that never ask for it.
  int GetEventDescriptor();
  // Called after a send outside Update: the send may have taken in the news of
  // input that then fires no descriptor, so the descriptor is made readable.
  void WakeAfterSend();

  // Sends [type][table] now when no reply is awaited, else queues it (at most
  // kMaxQueuedRequests; a further one is dropped and logged). A request that
  // cannot go out right now (a non-blocking send that would block) stays queued
  // and goes out on a later Update. Clears the builder.
  void SendRequest(KestrelMessageType type, flatbuffers::FlatBufferBuilder& builder, bool blocking);

  DeviceLocatorPrivate& ChooseDeviceType(device::DeviceType type, DeviceLocator* handle);
  SessionPrivate& AddSession(DevicePrivate& device, Session* handle, bool bipolarMode, bool filterEEG);
  // Destroys the session; inside Update the destruction waits for the end of that call.
  void RemoveSession(SessionPrivate& session);
  void CloseSessions();
  void StopSessions();
  SessionPrivate* FindSessionByClientSessionID(std::int64_t id) const;
  SessionPrivate* FindSessionByServerSessionID(std::int64_t id) const;

  DeviceLocatorPrivate* GetDeviceLocator() const { return locator_.get(); }
  DevicePrivate* GetDevice() const { return device_.get(); }
  DevicePrivate& EmplaceDevice(std::unique_ptr<DevicePrivate> device);
  // Destroy the locator, respectively the device; deferred like RemoveSession.
  void ReleaseDeviceLocator();
  void ReleaseDevice();

  void RefreshToken(std::string accessToken);
  std::string GetKestrelVersion() const;
  std::string GetClientName() const;
  void SetClientAppVersion(std::string version) { appVersion_ = std::move(version); }
  void ClearClientAppVersion() { appVersion_.reset(); }
  const std::optional<std::string>& GetClientAppVersion() const { return appVersion_; }
  const std::filesystem::path& GetDataDirectory() const { return dataDirectory_; }
  bool IsConnected() const { return state_ == ClientState::Connected; }
  bool IsConnecting() const { return state_ == ClientState::Connecting; }
  ClientState GetState() const { return state_; }
  spdlog::logger& GetLogger() { return logger_; }
  spdlog::logger& GetServerLogger();
  // The in-process server while one runs, else null.
  session::Server* GetServer() const { return server_.get(); }
  const gsl::not_null<std::shared_ptr<zmq::context_t>>& GetContext() const { return context_; }
  // The CURVE keys of a stand-alone connection; nullopt in process.
  const std::optional<session::CurveKeys>& GetCurveKeys() const { return curveKeys_; }
  std::size_t GetQueuedRequestCount() const { return queue_.size(); }
  bool IsAwaitingReply() const { return awaitingReply_; }
  const std::vector<std::unique_ptr<SessionPrivate>>& GetSessions() const { return sessions_; }
  // The broadcast endpoint of a stand-alone server (tests move it off the fixed port).
  void SetExternalBroadcastEndpoint(std::string endpoint) { externalBroadcastEndpoint_ = std::move(endpoint); }

  Delegate<void(Client&)> onConnected;
  Delegate<void(Client&, DisconnectReason)> onDisconnected;
  Delegate<void(Client&, Error)> onError;
  Delegate<void(Client&)> onRefreshAccessTokenRequested;
  Delegate<void(ClientPrivate&)> onConnectedPrivate;
  Delegate<void(ClientPrivate&, DisconnectReason)> onDisconnectedPrivate;
  Delegate<void(ClientPrivate&, Error)> onErrorPrivate;
  Delegate<void(ClientPrivate&)> onRefreshAccessTokenRequestedPrivate;

 private:
  struct QueuedRequest {
    zmq::multipart_t message;
    bool blocking;
  };
  enum class SendResult { Sent, WouldBlock, Failed };

  SendResult SendRequestWithoutChecking(zmq::multipart_t& message, bool blocking);
  // Sends queued requests while no reply is awaited.
  void ReleaseQueued();
  // The next broadcast, without waiting; nullopt when none is there.
  std::optional<zmq::multipart_t> ReceiveBroadcast();
  void ReadReply();
  void ReadBroadcasts();
  void HandleConnectionInit(std::span<const std::uint8_t> table);
  void HandleSessionStart(std::span<const std::uint8_t> table);
  void HandleSessionStop(std::span<const std::uint8_t> table);
  void HandleBroadcast(KestrelMessageType type, std::span<const std::uint8_t> table);
  void HandleStopReport(std::span<const std::uint8_t> table);
  void OnUserActivityChanged(std::span<const std::uint8_t> table);
  void InternalDisconnect();
  void Fail(Error error);
  // Destroys what was released during the current Update.
  void DestroyReleased();
  // The event descriptor's parts: takes what made it readable (Update's start);
  // watches the sockets there are now and makes it readable again when input
  // is left (Update's end).
  void TakeWakeUps();
  void RearmWakeUps();
  void Wake();
  // Has the in-process server's jobs for this thread make the descriptor readable.
  void WakeOnServerJobs();
  bool IsReleased(const SessionPrivate* session) const;

  spdlog::logger logger_;
  std::optional<zmq::socket_t> requestSocket_;
  std::optional<zmq::socket_t> broadcastSocket_;
  bool awaitingReply_ = false;
  std::string requestEndpoint_;
  std::string broadcastEndpoint_;
  std::string externalBroadcastEndpoint_;
  ClientState state_ = ClientState::Disconnected;
  DisconnectReason disconnectReason_ = DisconnectReason::None;
  std::vector<std::unique_ptr<SessionPrivate>> sessions_;
  std::unique_ptr<DeviceLocatorPrivate> locator_;
  std::unique_ptr<DevicePrivate> device_;
  gsl::not_null<std::shared_ptr<zmq::context_t>> context_;
  std::unique_ptr<session::Server> server_;
  std::optional<session::CurveKeys> curveKeys_;
  std::filesystem::path dataDirectory_;
  std::string serverVersion_;
  std::string protocolVersion_;
  std::string clientName_;
  std::optional<std::string> appVersion_;
  std::deque<QueuedRequest> queue_;
  std::string accessToken_;
  // Objects released inside Update, destroyed when it ends.
  int updateDepth_ = 0;
  std::vector<std::unique_ptr<SessionPrivate>> releasedSessions_;
  std::unique_ptr<DeviceLocatorPrivate> releasedLocator_;
  std::unique_ptr<DevicePrivate> releasedDevice_;
  bool destroyed_ = false;
  // The event descriptor (an epoll set) and its own event counter, -1 until
  // asked for, and the socket descriptors in the set.
  int epollFd_ = -1;
  int wakeFd_ = -1;
  std::vector<int> watched_;
};

}  // namespace kestrel::client
