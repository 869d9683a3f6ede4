#include "Source/Session/server.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <spdlog/spdlog.h>

#include "Include/Core/queue_clock.h"
#include "Include/Utils/exception.h"
#include "Source/Collector/upload_url_builder.h"
#include "Source/Devices/device_manager_factory.h"
#include "Source/Network/upload_address.h"
#include "Source/Session/curve_keys.h"
#include "Source/Session/interrupted_sessions.h"
#include "Source/Session/protocol.h"
#include "Source/Session/server_config.h"
#include "Source/Session/server_session.h"
#include "Source/Session/upload_hooks.h"
#include "Source/Utils/configs.h"
#include "Source/Utils/environment.h"
#include "Source/Utils/session_cleanup.h"
#include "Source/Utils/version.h"

namespace kestrel::session {
namespace {

// Without a watch on the request socket's descriptor (its thread could not be
// made) the server looks for requests this often instead.
constexpr auto kRequestPollPeriod = std::chrono::milliseconds(40);
// The requests one wake-up answers at most before the server's other jobs.
constexpr int kRequestsPerRead = 8;

void CheckServices(const ServerServices& services) {
  if (!services.makeUploadQueue || !services.makeUploader || !services.makeDeviceManager || !services.makeRecorder) {
    throw std::invalid_argument("Every server service must be given");
  }
}

std::filesystem::path PrepareDataDirectory(std::filesystem::path dataDirectory) {
  if (!std::filesystem::exists(dataDirectory)) {
    try {
      utils::CreatePrivateDirectories(dataDirectory);
    } catch (const std::filesystem::filesystem_error&) {
      throw Exception("Supplied data directory does not exist!");
    }
  }
  // Every file the library writes for this client goes under its folder.
  utils::SetLibraryDataDirectory(dataDirectory);
  // The library's own folders are the user's alone, also those an earlier
  // version left readable to others.
  std::error_code error;
  if (std::filesystem::equivalent(dataDirectory, utils::GetApplicationDataDirectory(), error)) {
    utils::RestrictToUser(dataDirectory);
  }
  for (const char* folder : {"Logs", "Configs", "Sessions"}) {
    utils::RestrictToUser(dataDirectory / folder);
  }
  return dataDirectory;
}

// Gives the socket's address (for TCP, its port) back before returning, so a
// restart binds it again at once (see UnbindAndClose).
void CloseSocket(zmq::context_t& context, std::optional<zmq::socket_t>& socket, const std::string& endpoint,
                 spdlog::logger& logger) {
  if (socket) {
    if (!UnbindAndClose(context, *socket)) {
      logger.warn(
          "The listener on {} did not report its close in time; a start right away "
          "may find the port still taken",
          endpoint);
    }
    socket.reset();
  }
}

// The servers alive in the process. A program may end (return from main, or
// exit) with its client and in-process server still alive and the device
// thread still connecting; the exit handler stops them before static objects
// they use (loggers, configuration) are destroyed. The handler is registered
// after the list exists, so the list outlives it.
struct LiveServers {
  std::mutex mutex;
  std::vector<Server*> servers;
};

LiveServers& Live() {
  static LiveServers live;
  return live;
}

void ShutDownLiveServers() {
  std::vector<Server*> servers;
  {
    std::lock_guard lock(Live().mutex);
    servers = Live().servers;
  }
  for (auto* server : servers) {
    try {
      server->ShutDownAtExit();
    } catch (...) {
      // The process is ending; nothing more can be done for this server.
    }
  }
}

void AddLiveServer(Server* server) {
  static const bool registered = [] {
    Live();
    return std::atexit(&ShutDownLiveServers) == 0;
  }();
  (void)registered;
  std::lock_guard lock(Live().mutex);
  Live().servers.push_back(server);
}

void RemoveLiveServer(Server* server) {
  std::lock_guard lock(Live().mutex);
  std::erase(Live().servers, server);
}

}  // namespace

std::unique_ptr<ServerDeviceManager> MakeLibraryDeviceManager(Server& server, event::Bus& bus) {
  return device::MakeDeviceManager(server.GetDataDirectory(), bus,
                                   [&server](event::Queue::Job job) { server.PostToServerQueue(std::move(job)); });
}

Server::Server(std::filesystem::path dataDirectory, std::string_view requestEndpoint, std::string_view publishEndpoint,
               bool uploadQueueFlag, std::shared_ptr<zmq::context_t> context, ServerServices services)
    : services_((CheckServices(services), std::move(services))),
      dataDirectory_(PrepareDataDirectory(std::move(dataDirectory))),
      context_(std::move(context)),
      logger_(utils::CreateLogger("Server", dataDirectory_, std::nullopt, "Logs")),
      requestEndpoint_(requestEndpoint.empty() ? std::string(transport::kRequestEndpointTcp)
                                               : std::string(requestEndpoint)),
      publishEndpoint_(publishEndpoint.empty() ? std::string(transport::kBroadcastEndpointTcp)
                                               : std::string(publishEndpoint)) {
  utils::InstallCrashHandler();
  try {
    utils::CreatePrivateDirectories(dataDirectory_ / utils::GetSessionsFolderName());
    utils::SetupDefaultLogger(dataDirectory_);
    bus_ = std::make_unique<event::Bus>(dataDirectory_);
    uploadQueue_ = services_.makeUploadQueue(dataDirectory_, uploadQueueFlag);
    // SQLite gives its journal files the mode of the database.
    utils::RestrictToUser(dataDirectory_ / "kestrel_local_db_v1.db");
    uploader_ = services_.makeUploader(*uploadQueue_, dataDirectory_);
    deviceManager_ = services_.makeDeviceManager(*this, *bus_);

    ServerConfig config;
    try {
      config = LoadServerConfig(utils::Configs::For(dataDirectory_), logger_);
    } catch (const std::exception& e) {
      spdlog::default_logger_raw()->error("Failed to load server config: {}", e.what());
    }
    heartbeat_.enabled = config.heartbeatEnabled;
    heartbeat_.interval = config.heartbeatIntervalSec;
    heartbeat_.maxLost = config.maxLostHeartbeats;
    ignoreClientDeviceType_ = config.ignoreClientDeviceType;
    if (config.logLevel) {
      utils::SetLogLevelOverride(*config.logLevel);
    }

    uploader_->SetTokenProvider([this] {
      std::lock_guard lock(tokenMutex_);
      return accessToken_;
    });
  } catch (...) {
    uploader_.reset();
    deviceManager_.reset();
    uploadQueue_.reset();
    bus_.reset();
    utils::RemoveCrashHandler();
    throw;
  }

  const auto version = utils::VersionString();
  logger_.info("Initializing Kestrel {}", version);
  state_ = ServerState::Initialized;
  AddLiveServer(this);
  logger_.debug(
      "Kestrel server has been initialized\n# Kestrel\n\tVersion: {}\n# Heartbeat settings:\n\tEnabled: "
      "{}\n\tInterval: {}\n\tMaximum lost heartbeats: {}\n",
      version, heartbeat_.enabled, heartbeat_.interval, heartbeat_.maxLost);
}

Server::~Server() {
  RemoveLiveServer(this);
  StopRecovery();
  logger_.debug("Stop was requested");
  if (queue_) {
    // Also while still starting or half-way through a deferred stop: the
    // worker must end before the members its steps use are released.
    logger_.debug("Stopping server...");
    StopQueue();
  }
  sessions_.clear();
  utils::RemoveCrashHandler();
  uploader_.reset();
  uploadQueue_.reset();
  deviceManager_.reset();
  bus_.reset();
}

bool Server::IsInProcess() const { return requestEndpoint_ == transport::kRequestEndpointInProcess; }

bool Server::Start() {
  switch (state_.load()) {
    case ServerState::Initialized: {
      logger_.debug("Starting Kestrel...");
      if (!recoveryStarted_) {
        recoveryStarted_ = true;
        // Once, off the caller's thread (in process, the application's): the
        // files of earlier sessions may be many, large or damaged, and the
        // queue held by another program.
        recovery_ = std::jthread([this](std::stop_token stop) { FinishInterruptedSessions(stop); });
      }
      state_ = ServerState::Starting;
      queue_ = std::make_shared<event::Queue>(
          *bus_, "ServerQueue", dataDirectory_, [this] { InitQueue(); }, nullptr, std::chrono::nanoseconds::zero(),
          [this] { OnQueueStopped(); });
      queue_->Start();
      logger_.info("Kestrel has started");
      return true;
    }
    case ServerState::Running: logger_.warn("Start is ignored, Kestrel is running"); return false;
    case ServerState::Uninitialized:
      spdlog::default_logger_raw()->error("Start is ignored, Kestrel is not initialized");
      return false;
    default: logger_.warn("Kestrel in an invalid state"); return false;
  }
}

void Server::InitQueue() {
  serverThreadId_ = event::CurrentThreadId();
  logger_.debug("Server thread started...");
  state_ = ServerState::Running;
  SubscribeToEvents(*queue_);
  uploader_->UploadPendingJson([this](concurrency::UploadResult result) {
    HandleUploadResult(UploadHook::PendingJson, std::move(result), logger_,
                       [this] { PostToServerQueue([this] { RequestAccessTokenRefresh(); }); });
  });
  uploader_->UploadPendingFiles([this](concurrency::UploadResult result) {
    HandleUploadResult(UploadHook::PendingFile, std::move(result), logger_,
                       [this] { PostToServerQueue([this] { RequestAccessTokenRefresh(); }); });
  });
  try {
    BindSockets();
  } catch (const zmq::error_t& e) {
    logger_.error("Kestrel internal error: {} ({})", e.what(), e.num());
    bus_->GetPendingQueue()->Post([this] { StopQueue(); });
    return;
  } catch (const std::exception& e) {
    // The keys of the stand-alone mode could not be read or made: no socket
    // may serve requests without them.
    logger_.error("Kestrel internal error: {} ({})", e.what(), 0);
    bus_->GetPendingQueue()->Post([this] { StopQueue(); });
    return;
  }
  WatchRequests();
  HandleSessionData();
}

void Server::WatchRequests() {
  // The queue sleeps until a request comes: the watch posts a read when the
  // request socket's descriptor fires, and the read answers what waits.
  try {
    const int descriptor = replySocket_->get(zmq::sockopt::fd);
    requestWatch_.emplace("ServerWatch", descriptor,
                          [this, queue = queue_.get()] { queue->Post([this] { ReadRequests(); }); });
    // A client that connected in process before the bind may have sent its
    // request already; the socket took it in while binding, with no edge.
    ReadRequests();
  } catch (const std::exception& e) {
    logger_.error("Requests are looked for every {} ms: {}", kRequestPollPeriod.count(), e.what());
    queue_->PostTimed([this] { ReadRequests(); }, kRequestPollPeriod);
  }
}

void Server::BindSockets() {
  auto& keys = curveKeys_;
  if (!IsInProcess()) {
    keys = LoadOrCreateCurveKeys(dataDirectory_);
    authenticator_ = std::make_unique<CurveAuthenticator>(context_, keys->client.publicKey, logger_);
  }
  replySocket_.emplace(*context_, zmq::socket_type::rep);
  replySocket_->set(zmq::sockopt::linger, 0);
  if (keys) {
    ApplyCurveServer(*replySocket_, *keys);
  }
  BindLogged(*replySocket_, requestEndpoint_, logger_);
  publishSocket_.emplace(*context_, zmq::socket_type::pub);
  publishSocket_->set(zmq::sockopt::linger, 0);
  if (keys) {
    ApplyCurveServer(*publishSocket_, *keys);
  }
  BindLogged(*publishSocket_, publishEndpoint_, logger_);
}

void Server::StopRecovery() {
  if (recovery_.joinable()) {
    {
      // Under the thread's mutex: it is waiting, or sees the stop before it waits.
      std::lock_guard lock(recoveryMutex_);
      recovery_.request_stop();
    }
    recoveryWake_.notify_all();
    recovery_.join();
  }
}

void Server::FinishInterruptedSessions(std::stop_token stop) {
  const auto& clock = event::GetQueueClock();
  clock.AddWaiter(recoveryMutex_, recoveryWake_);
  try {
    // A queue that another program holds is tried again (the queue keeps
    // what it is given meanwhile); the sessions are finished once their
    // uploads can be stored with them.
    while (!stop.stop_requested() && !uploadQueue_->IsOpen()) {
      if (!uploadQueueWaiting_.exchange(true)) {
        logger_.warn("The upload queue is locked by another program; earlier sessions are finished once it is free");
      }
      std::unique_lock lock(recoveryMutex_);
      const auto due = clock.MonotonicNow() + std::chrono::seconds(1);
      while (!stop.stop_requested() && clock.MonotonicNow() < due) {
        clock.WaitUntil(recoveryWake_, lock, due);
      }
    }
    if (uploadQueueWaiting_.exchange(false)) {
      logger_.info("The upload queue is free again");
    }
    if (!stop.stop_requested()) {
      FinalizeInterruptedSessions(
          dataDirectory_ / utils::GetSessionsFolderName(), logger_,
          InterruptedSessionUploads{
              [this](const std::string& uuid) { return FindUploadAddress(uuid); },
              [this](const InterruptedSession& session) { return QueueInterruptedUploads(session); }},
          stop);
    }
  } catch (const std::exception& e) {
    // The server goes on all the same; the sessions wait for the next start.
    logger_.error("Interrupted sessions could not be finished: {}", e.what());
  }
  clock.RemoveWaiter(recoveryWake_);
  recoveryDone_.set_value();
}

std::optional<std::string> Server::FindUploadAddress(const std::string& uuid) {
  // The description sent at the session's start went to <base>/upload/<uuid>/meta/.
  const std::string path = "/upload/" + uuid + "/meta/";
  const auto url = uploadQueue_->FindUrl(path);
  if (!url) {
    return std::nullopt;
  }
  auto base = url->substr(0, url->find(path));
  if (!network::IsAcceptedUploadBase(base)) {
    return std::nullopt;
  }
  return base;
}

bool Server::QueueInterruptedUploads(const InterruptedSession& session) {
  const auto& base = session.marker.platformAddress;
  if (base.empty() || !network::IsAcceptedUploadBase(base)) {
    return true;  // nothing to upload
  }
  // The uploads its stop would have queued, in the same order, as one chain.
  std::vector<storage::ChainRequest> requests;
  storage::UploadUrlBuilder files;
  files.SetBaseAddress(base)
      .SetSessionId(session.uuid)
      .SetDeviceTypeNumber(session.marker.deviceType)
      .SetFirmwareVersion(session.marker.firmware)
      .SetSerialNumber(session.marker.serialNumber);
  const auto pathText = [](const std::filesystem::path& file) {
    return std::string(reinterpret_cast<const char*>(file.u8string().c_str()));
  };
  if (session.recordingReadable) {
    requests.push_back({files.SetDataType(storage::UploadUrlBuilder::Eeg).Build(),
                        pathText(session.folder / "session_eeg.h5"), network::RequestMethod::Post,
                        storage::UploadDataType::File});
  }
  if (!session.description.empty()) {
    requests.push_back({storage::UploadUrlBuilder()
                            .SetBaseAddress(base)
                            .SetSessionId(session.uuid)
                            .SetDataType(storage::UploadUrlBuilder::Meta)
                            .Build(),
                        session.description, network::RequestMethod::Post, storage::UploadDataType::Json});
  }
  requests.push_back({files.SetDataType(storage::UploadUrlBuilder::Markdown).Build(),
                      pathText(session.folder / "user_activity.json"), network::RequestMethod::Post,
                      storage::UploadDataType::File});
  try {
    return uploadQueue_->EnqueueChain(requests);
  } catch (const std::exception& e) {
    logger_.error("Uploads of interrupted session {} could not be stored: {}", session.uuid, e.what());
    return false;
  }
}

bool Server::CanStoreUploads() {
  try {
    return uploadQueue_->IsOpen();
  } catch (const std::exception& e) {
    logger_.error("The upload queue cannot be reached: {}", e.what());
    return false;
  }
}

void Server::HandleSessionData() {
  uploader_->SchedulePeriodic(utils::kSessionCleanupPeriodSec, [this] {
    utils::RemoveOutdatedSessions(dataDirectory_ / utils::GetSessionsFolderName(), logger_);
  });
}

bool Server::RequestWaits() {
  // A reply sent may have taken in the news of the next request, for which the
  // descriptor then fires no edge: the socket is asked as it stands.
  try {
    return replySocket_ && (replySocket_->get(zmq::sockopt::events) & ZMQ_POLLIN) != 0;
  } catch (const zmq::error_t&) {
    return false;  // a socket that fails here is left to the watch
  }
}

void Server::ReadRequests() {
  try {
    for (int read = 0; replySocket_ && read < kRequestsPerRead; ++read) {
      zmq::multipart_t message;
      if (!message.recv(*replySocket_, static_cast<int>(zmq::recv_flags::dontwait))) {
        break;
      }
      logger_.debug("Handle messages");
      transport::AlignFrames(message);
      HandleMessage(message);
    }
  } catch (const zmq::error_t& e) {
    if (e.num() == ETERM) {
      logger_.error("Termination was requested, shutting down Kestrel: {} ({})", e.what(), e.num());
    } else {
      logger_.error("Encountered ZMQ exception while running Kestrel: {} ({})", e.what(), e.num());
    }
  } catch (...) {
    LogCurrentException(logger_, kServerExceptionTexts);
  }
  if (requestWatch_ && RequestWaits()) {
    queue_->Post([this] { ReadRequests(); });  // after the jobs that came meanwhile
  }
}

void Server::StopSessionsForStop() {
  logger_.debug("Stopping sessions...");
  for (auto& [id, session] : sessions_) {
    session->Stop();
  }
  state_ = ServerState::Stopped;
  bus_->GetPendingQueue()->Post([this] { StopQueue(); });
}

void Server::ShutDownAtExit() {
  StopRecovery();
  if (queue_) {
    StopQueue();
  }
  sessions_.clear();
  deviceManager_.reset();
}

void Server::StopQueue() {
  if (queue_ && queue_->IsWorker()) {
    queue_->Stop();
  }
  queue_.reset();
}

void Server::OnQueueStopped() {
  // Nothing watches the request socket or posts reads of it from here on.
  requestWatch_.reset();
  logger_.debug("Close EEG device");
  deviceManager_->ReleaseCurrentDevice();
  UnsubscribeFromEvents(serverThreadId_.load());
  // Jobs for the ServerQueue are dropped from now on, not sent to a thread id
  // that the system may give to another thread.
  serverThreadId_ = 0;
  CloseSocket(*context_, publishSocket_, publishEndpoint_, logger_);
  CloseSocket(*context_, replySocket_, requestEndpoint_, logger_);
  authenticator_.reset();  // after the sockets whose peers it answers
  curveKeys_.reset();
  logger_.info("Server is now stopped");
  logger_.debug("Server thread stopped running");
  state_ = ServerState::Initialized;
}

void Server::Stop(bool immediate) {
  logger_.debug("Stop was requested");
  if (state_.load() != ServerState::Running) {
    logger_.warn("Kestrel is not running, nothing to stop");
    return;
  }
  logger_.debug("Stopping server...");
  if (!immediate) {
    state_ = ServerState::Stopping;
    queue_->Post([this] { StopSessionsForStop(); });
    return;
  }
  StopQueue();
  sessions_.clear();
}

std::unique_ptr<utils::SessionRecorderService> Server::MakeSessionRecorder() {
  return services_.makeRecorder(dataDirectory_ / utils::GetSessionsFolderName());
}

void Server::SecureChannel(SessionConnection& connection) const {
  if (!curveKeys_) {
    throw Exception("The session channel cannot be secured: the server has no keys");
  }
  connection.UseCurveServer(curveKeys_->server.secretKey);
}

void Server::Update() { bus_->GetPendingQueue()->RunPending(); }

void Server::PostToServerQueue(event::Queue::Job job) {
  const auto threadId = serverThreadId_.load();
  if (threadId != 0) {
    bus_->PostCallback(threadId, std::move(job));
  }
}

void Server::Upload(std::string url, const std::string& body, network::RequestMethod type) {
  uploader_->UploadJson(std::move(url), body, type, [this](concurrency::UploadResult result) {
    HandleUploadResult(UploadHook::Json, std::move(result), logger_, {});
  });
}

void Server::UploadFile(std::string url, const std::filesystem::path& file) {
  uploader_->UploadFile(std::move(url), file, [this](concurrency::UploadResult result) {
    HandleUploadResult(UploadHook::File, std::move(result), logger_, {});
  });
}

}  // namespace kestrel::session
