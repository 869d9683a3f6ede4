#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <flatbuffers/flatbuffers.h>
#include <spdlog/logger.h>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "Include/Core/event_bus.h"
#include "Include/Utils/exception.h"
#include "Source/Core/descriptor_watch.h"
#include "Source/Network/request_method.h"
#include "Source/Session/activity_tracker.h"
#include "Source/Session/curve_keys.h"
#include "Source/Session/interrupted_sessions.h"
#include "Source/Session/message_types.h"
#include "Source/Session/server_services.h"
#include "Source/Session/session_connection.h"
#include "device_generated.h"

namespace kestrel::session {

class ServerSession;

// How a failure of a request's handling or a server event handler is logged.
inline constexpr ExceptionLogTexts kServerExceptionTexts{
    .kestrel = "Kestrel error: {}",
    .standard = "Encountered exception while running Kestrel: {}",
    .unknown = "Encountered exception while running Kestrel: unknown exception"};

// The session server: answers the client's requests on a REP socket, keeps
// every subscriber informed about the device and the sessions on a PUB socket,
// and owns the event bus, the device manager, the upload queue, the uploader
// and the running sessions.
//
// Threads: the constructing thread (the client's pump in process) runs the
// constructor, Start, Stop, Update and the destructor. Everything else (request
// handling, event handlers, broadcasts) runs on the server's worker queue
// "ServerQueue", which exists between Start and the end of a stop. Upload
// results and the session-folder clean-up run on the uploader's context.
//
// In process (request endpoint "inproc://kestrel") the sockets are plain. Any
// other endpoint is the stand-alone mode over loopback TCP: both sockets are
// CURVE servers and only the user's client (keys in the data directory's
// "Keys", readable by the user only) is let in, before any request.
class Server {
 public:
  enum class ServerState : std::int32_t {
    Uninitialized = 0,
    Initialized = 1,
    Stopped = 2,
    Stopping = 3,
    Starting = 4,
    Running = 5,
  };

  // Creates the data directory and its "Sessions", sets up the logs, reads the
  // configuration "server" (creating it when missing) and builds the owned
  // subsystems through `services`. Empty endpoints keep "tcp://127.0.0.1:5666"
  // and "tcp://127.0.0.1:5667". Throws std::filesystem::filesystem_error or
  // kestrel::Exception when the folders cannot be made, and
  // std::invalid_argument when a factory of `services` is missing.
  Server(std::filesystem::path dataDirectory, std::string_view requestEndpoint, std::string_view publishEndpoint,
         bool uploadQueueFlag, std::shared_ptr<zmq::context_t> context, ServerServices services);
  // Stops like an immediate Stop (also while still starting), then releases
  // everything; the uploader finishes its running work first.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // At process exit, before the library's statics go: stops the queue, the
  // sessions and the device manager (a device thread still connecting ends
  // here). Runs from the exit handler for every server still alive.
  void ShutDownAtExit();

  // Creates and starts the ServerQueue; true when it was started. Refused
  // (false, logged) unless the server is Initialized.
  bool Start();
  // Immediate: stops the queue and destroys every session before returning.
  // Deferred: only requests the stop; a job on the server's queue stops the
  // sessions at once and the next Update on this thread stops the queue.
  // Ignored unless Running.
  void Stop(bool immediate);
  // Runs the jobs the bus has collected for the constructing thread.
  void Update();

  // Hands a JSON request, respectively a file, to the uploader; the result is
  // logged when the uploader reports it. Any thread.
  void Upload(std::string url, const std::string& body, network::RequestMethod type);
  void UploadFile(std::string url, const std::filesystem::path& file);

  ServerState GetState() const { return state_.load(); }
  spdlog::logger& GetLogger() { return logger_; }
  const std::filesystem::path& GetDataDirectory() const { return dataDirectory_; }
  event::Bus& GetBus() { return *bus_; }
  event::ThreadId GetServerThreadId() const { return serverThreadId_.load(); }
  const std::shared_ptr<event::Queue>& GetServerQueue() const { return queue_; }
  const std::shared_ptr<zmq::context_t>& GetContext() const { return context_; }
  ServerDeviceManager& GetDeviceManager() { return *deviceManager_; }
  bool GetIgnoreClientDeviceType() const { return ignoreClientDeviceType_; }
  const std::string& GetRequestEndpoint() const { return requestEndpoint_; }
  const std::string& GetPublishEndpoint() const { return publishEndpoint_; }
  const std::string& GetClientName() const { return clientName_; }
  const std::optional<std::string>& GetAppVersion() const { return appVersion_; }
  const std::string& GetClientVersion() const { return clientVersion_; }
  std::int64_t GetClientProcessId() const { return clientProcessId_; }
  const SessionConnection::HeartbeatSettings& GetHeartbeatSettings() const { return heartbeat_; }
  const std::optional<std::string>& GetPlatformAddress() const { return platformAddress_; }
  // Whether the server runs inside the client's process.
  bool IsInProcess() const;
  // A new recorder for a session, in the data directory's "Sessions".
  std::unique_ptr<utils::SessionRecorderService> MakeSessionRecorder();
  // Makes a session channel that is about to bind over TCP admit only the
  // user's client, as the server's own sockets do (CURVE with the server's
  // keys). Throws kestrel::Exception when the server's sockets are not bound
  // in the stand-alone mode (no keys).
  void SecureChannel(SessionConnection& connection) const;

  // The running sessions by id; on the ServerQueue only.
  const std::unordered_map<std::int64_t, std::unique_ptr<ServerSession>>& GetSessions() const { return sessions_; }

  // Ready once the sessions a killed process left have been finished (on a
  // thread of the server's own, started by the first Start).
  std::shared_future<void> InterruptedSessionsFinished() const { return recoveryFinished_; }

  // Runs the job on the ServerQueue (dropped when the queue is not running). Any thread.
  void PostToServerQueue(event::Queue::Job job);

 private:
  friend class ServerSession;

  // Queue steps (ServerQueue worker).
  void InitQueue();
  // The request socket is watched from the start step on; each read answers
  // what waits (a few at a time, the rest in a read of its own).
  void WatchRequests();
  void ReadRequests();
  bool RequestWaits();
  // The deferred stop's job: stops the sessions and hands the queue's stop to Update.
  void StopSessionsForStop();
  void OnQueueStopped();
  // Stops and releases the ServerQueue; never on its own worker.
  void StopQueue();
  void BindSockets();
  void HandleSessionData();

  // Request dispatch and handlers (server_requests.cpp). Every request read
  // gets exactly one reply, also when it is malformed, unknown or its handler
  // fails, so the client's REQ socket never hangs.
  bool HandleMessage(zmq::multipart_t& message);
  bool HandleConnectionInit(std::span<const std::uint8_t> table);
  bool HandleSessionStart(std::span<const std::uint8_t> table);
  bool HandleSessionStop(std::span<const std::uint8_t> table);
  bool HandleRequestDevices(std::span<const std::uint8_t> table);
  bool HandleChooseDeviceType(std::span<const std::uint8_t> table);
  bool HandleConnectDevice(std::span<const std::uint8_t> table);
  bool HandleDisconnectDevice(std::span<const std::uint8_t> table);
  bool HandleRefreshAccessToken(std::span<const std::uint8_t> table);
  bool HandleChangeDeviceMode(std::span<const std::uint8_t> table);
  bool HandleSessionExtra(std::span<const std::uint8_t> table);
  bool HandleUserActivity(std::span<const std::uint8_t> table);
  bool HandleSessionConfig(std::span<const std::uint8_t> table);
  bool HandleEEGRequest(std::span<const std::uint8_t> table);
  bool HandlePPGRequest(std::span<const std::uint8_t> table);
  bool HandleMEMSRequest(std::span<const std::uint8_t> table);
  // Switches the broadcast of event E's blocks on or off (requests 17 to 19).
  template <event::Event E>
  bool SwitchStream(std::span<const std::uint8_t> table, KestrelMessageType type,
                    void (Server::*broadcast)(const event::PayloadOf<E>&));
  // Finishes the builder's table and sends [type][table] on the REP socket
  // (blocking); clears the builder.
  template <class T>
  bool SendReply(KestrelMessageType type, flatbuffers::Offset<T> table);
  bool SendEmptyReply(KestrelMessageType type);
  // The reply for a request no handler answered.
  void SendFallbackReply(const zmq::multipart_t& request);
  ServerSession& FindSession(std::int64_t sessionId);

  // Event handlers and broadcasts (server_broadcasts.cpp), on the ServerQueue.
  void SubscribeToEvents(event::Queue& queue);
  void UnsubscribeFromEvents(event::ThreadId threadId);
  template <class T>
  void Broadcast(KestrelMessageType type, flatbuffers::Offset<T> table);
  void OnSessionStopped(const event::SessionStopData& data);
  void OnDeviceModeChanged(const device::DeviceModeEvent& data);
  void OnDeviceStateChanged(const device::DeviceStateData& data);
  void OnConnectionStateChanged(const device::DeviceConnectionState& data);
  void OnDeviceListReady(const device::DeviceListResult& data);
  void OnEEGData(const event::EEGTimeData& data);
  void OnPPGData(const event::EEGTimeData& data);
  void OnMotionData(const event::MEMSTimeData& data);
  void RequestAccessTokenRefresh();
  void BroadcastActivityMark(std::int64_t sessionId, ActivityMarker activity);
  // At construction: finishes the sessions a killed process left and queues
  // their uploads, for those that had an upload address.
  // The recovery thread: waits until the upload queue is open (it may be
  // locked by another program), then finishes the interrupted sessions.
  void FinishInterruptedSessions(std::stop_token stop);
  bool QueueInterruptedUploads(const InterruptedSession& session);
  // Whether requests handed to the uploader now are stored (the upload queue
  // is open, not held by another program). Any thread; may wait briefly.
  bool CanStoreUploads();
  std::optional<std::string> FindUploadAddress(const std::string& uuid);
  void StopRecovery();
  // Tells the clients that a session's recording stopped or failed, or that it
  // falls behind (broadcast 11, which a client reports as an error of that kind
  // and logs with the text).
  void BroadcastRecordingError(const std::string& text, transport::device::DeviceErrorKind kind =
                                                            transport::device::DeviceErrorKind::RecordingStopped);
  // Stops the session with that id when it still exists (heartbeat loss, failed start).
  void StopSessionById(std::int64_t sessionId);
  std::string VendorName() const;

  ServerServices services_;
  std::filesystem::path dataDirectory_;
  std::unique_ptr<event::Bus> bus_;
  std::atomic<event::ThreadId> serverThreadId_{0};
  std::shared_ptr<event::Queue> queue_;
  std::shared_ptr<zmq::context_t> context_;
  std::optional<zmq::socket_t> replySocket_;
  std::optional<zmq::socket_t> publishSocket_;
  // Wakes the server's queue for requests; ended in the stop step, before the
  // socket it watches closes.
  std::optional<event::DescriptorWatch> requestWatch_;
  std::optional<CurveKeys> curveKeys_;
  std::unique_ptr<CurveAuthenticator> authenticator_;
  std::atomic<ServerState> state_{ServerState::Uninitialized};
  bool ignoreClientDeviceType_ = false;
  spdlog::logger logger_;
  std::string requestEndpoint_;
  std::string publishEndpoint_;
  std::string clientName_ = "unknown";
  std::optional<std::string> appVersion_;
  std::string clientVersion_;
  std::int64_t clientProcessId_ = 0;
  std::unordered_map<std::int64_t, std::unique_ptr<ServerSession>> sessions_;
  std::unique_ptr<ServerDeviceManager> deviceManager_;
  std::int64_t nextSessionId_ = 0;
  SessionConnection::HeartbeatSettings heartbeat_;
  std::mutex tokenMutex_;
  std::string accessToken_;
  std::optional<std::string> platformAddress_;
  std::unique_ptr<storage::UploadQueueService> uploadQueue_;
  std::unique_ptr<concurrency::UploaderService> uploader_;
  flatbuffers::FlatBufferBuilder builder_{1024};
  bool replied_ = false;
  // Set while the upload queue waits for another program's lock; a connecting
  // client is told.
  std::atomic<bool> uploadQueueWaiting_{false};
  std::mutex recoveryMutex_;
  std::condition_variable recoveryWake_;
  std::promise<void> recoveryDone_;
  std::shared_future<void> recoveryFinished_{recoveryDone_.get_future().share()};
  bool recoveryStarted_ = false;
  // Last: it uses the members above, and goes first.
  std::jthread recovery_;
};

}  // namespace kestrel::session
