#include "Source/Session/server_session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "Include/Utils/exception.h"
#include "Source/Collector/upload_url_builder.h"
#include "Source/Network/upload_address.h"
#include "Source/Processors/cardio_data_proxy.h"
#include "Source/Processors/emotions_data_proxy.h"
#include "Source/Processors/mems_data_proxy.h"
#include "Source/Processors/nfb_data_proxy.h"
#include "Source/Processors/physiological_states_data_proxy.h"
#include "Source/Processors/productivity_data_proxy.h"
#include "Source/Session/interrupted_sessions.h"
#include "Source/Session/protocol.h"
#include "Source/Session/server.h"
#include "Source/Utils/bounded_json.h"
#include "Source/Utils/environment.h"
#include "Source/Utils/kestrel_description.h"
#include "Source/Utils/version.h"

namespace kestrel::session {
namespace {

// The session's thread sleeps until a message of the client or a job is due; its
// periodic step sends the heartbeats and judges the client's silence, at half the
// heartbeat interval, and at least this often (for the activity file's flushes).
constexpr auto kLongestTickPeriod = std::chrono::milliseconds(500);

std::chrono::nanoseconds TickPeriod(const SessionConnection::HeartbeatSettings& heartbeat) {
  if (!heartbeat.enabled || !(heartbeat.interval > 0.0F)) {
    return kLongestTickPeriod;
  }
  const auto half = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(static_cast<double>(heartbeat.interval) / 2.0));
  return std::clamp<std::chrono::nanoseconds>(half, std::chrono::milliseconds(1), kLongestTickPeriod);
}
// The longest a change of the user's activities waits before it is in
// "user_activity.json", as the recording's time-bound flush: a session that is
// killed keeps them.
constexpr std::int64_t kActivityFlushIntervalTicks = 3 * 10'000'000;
// What the client is told when the recording could not be made and the
// recorder gives no reason of its own.
constexpr const char* kRecordingNotMade = "Recording stopped: the recording file could not be written";
// What the client is told, once, when blocks are left out of the recording
// because the disk takes them more slowly than the device sends them.
constexpr const char* kRecordingFellBehind =
    "Recording falls behind: the disk cannot keep up, some samples are not recorded";
using event::Event;

}  // namespace

// ---- Lifecycle: construction, start, the queue's start, tick and stop steps.

ServerSession::ServerSession(Server& server, std::int64_t id, std::string uuid, std::string platformAddress)
    : server_(server),
      connection_(server.GetContext(), uuid),
      id_(id),
      uuid_(std::move(uuid)),
      recorder_(server.MakeSessionRecorder()),
      platformAddress_(std::move(platformAddress)),
      clientProcessId_(server.GetClientProcessId()),
      // The application version given at connection wins over the client library's.
      clientVersion_(server.GetAppVersion().value_or(server.GetClientVersion())),
      clientName_(server.GetClientName()) {}

ServerSession::~ServerSession() {
  Stop();
  ReleaseFolder();
}

void ServerSession::ReleaseFolder() {
  if (folderLock_ >= 0) {
    ::close(folderLock_);
    folderLock_ = -1;
  }
}

void ServerSession::Start(const SessionConnection::HeartbeatSettings& heartbeat, bool inProcess, bool bipolar,
                          bool filterEEG, std::optional<std::int32_t> spectralPeriodMs) {
  auto& log = server_.GetLogger();
  log.info("Start session issued.");
  if (running_.load()) {
    log.warn("Session is already running.");
    return;
  }
  connection_.SetHeartbeatSettings(heartbeat);
  if (inProcess) {
    endpoint_ = transport::SessionEndpointInProcess(id_);
    connection_.Bind(endpoint_);
  } else {
    // Over TCP the channel admits only the user's client, like the server's sockets.
    server_.SecureChannel(connection_);
    connection_.Bind(std::string(transport::kSessionEndpointTcp));
  }
  sessionPath_ = server_.GetDataDirectory() / utils::GetSessionsFolderName() / uuid_;
  const bool created = !std::filesystem::exists(sessionPath_);
  utils::CreatePrivateDirectories(sessionPath_);
  log.debug("Session path created ({}) - {}", created, uuid_);
  // Held until the stop: a start-up (of this process or another) that finishes
  // interrupted sessions leaves the folder of a running one alone, even before
  // its marker is written.
  ReleaseFolder();
  folderLock_ = ::open(sessionPath_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderLock_ >= 0 && ::flock(folderLock_, LOCK_SH) != 0) {
    ReleaseFolder();
  }

  bipolar_ = bipolar;
  filterEEG_ = filterEEG;
  spectralPeriodMs_ = spectralPeriodMs;
  device_ = server_.GetDeviceManager().GetCurrentDevice();
  running_ = true;
  queue_ = std::make_shared<event::Queue>(
      server_.GetBus(), "SessionQueue", server_.GetDataDirectory(), [this] { Init(); }, [this] { Tick(); },
      TickPeriod(heartbeat), [this] { Finalize(); });
  if (queue_->IsWorker()) {
    queue_->Start();
  }
  log.debug("Session {} is now running.", uuid_);
}

void ServerSession::Init() {
  auto& log = server_.GetLogger();
  log.info("Session #{} thread is running...", id_);
  try {
    startTime_ = utils::Now();
    MakeWriter();
    server_.GetBus().FireEvent<Event::SessionStarted>(std::make_shared<const std::string>(uuid_));
    logger_.emplace(utils::CreateSessionLogger("ServerSession", uuid_));
    {
      // Lets the next start finish the session and queue its uploads, should
      // the process be killed before the stop.
      const auto [firmware, serialNumber] = DeviceStrings();
      uploadMarkerLock_ = WriteSessionUploadMarker(
          sessionPath_, {platformAddress_, static_cast<std::int32_t>(Device().type), firmware, serialNumber}, *logger_);
    }
    UploadSessionInfo(WriteDescription());
    dataProvider_.emplace(connection_, uuid_);
    WatchClient();

    const auto device = Device();
    StartSpectralSource(device);
    LogStartBanner(device);

    // In the order of the client's classifiers: productivity, NFB, emotions,
    // cardio, motion, physiological states.
    processors_.push_back(std::make_unique<core::processor::ProductivityDataProxy>(*this, *dataProvider_, *queue_));
    processors_.push_back(std::make_unique<core::processor::NFBDataProxy>(*this, *dataProvider_, *queue_));
    processors_.push_back(std::make_unique<core::processor::EmotionsDataProxy>(*this, *dataProvider_, *queue_));
    processors_.push_back(std::make_unique<core::processor::CardioDataProxy>(*this, *dataProvider_, *queue_));
    processors_.push_back(std::make_unique<core::processor::MEMSDataProxy>(*this, *dataProvider_, *queue_));
    processors_.push_back(
        std::make_unique<core::processor::PhysiologicalStatesDataProxy>(*this, *dataProvider_, *queue_));

    OpenRecording(device);
  } catch (const std::exception& e) {
    // A session that cannot record is ended at once, so the client still gets
    // its report and the folder its files.
    log.error("Session {} failed to start: {}", uuid_, e.what());
    ReportRecordingError();
    if (!stopPosted_) {
      stopPosted_ = true;
      server_.PostToServerQueue([&server = server_, id = id_] { server.StopSessionById(id); });
    }
  }
}

void ServerSession::OpenRecording(const CurrentDevice& device) {
  // The file is made on the writer's thread, so that a slow disk keeps no
  // live value waiting; the blocks that come meanwhile wait behind it.
  writer_->Post([this, channelNames = device.channelNames, type = static_cast<std::int32_t>(device.type)] {
    try {
      recorder_->Open(sessionPath_, channelNames, type);
    } catch (const std::exception& e) {
      // No recording (a disk without room for the file): the session goes on
      // with its live values and processors, and the client is told once.
      logger_->error("The session's recording could not be made: {}", e.what());
      ReportRecordingError(kRecordingNotMade);
      return;
    }
    recordingOpened_ = true;
  });
  writer_->Subscribe(device.id);
}

void ServerSession::StartSpectralSource(const CurrentDevice& device) {
  dataSource_ = server_.GetDeviceManager().GetCurrentDataSource();
  if (!dataSource_) {
    return;
  }
  psdSource_.emplace(server_.GetBus(), *queue_, *dataSource_, device.id,
                     core::PSDSessionLink{id_, uuid_,
                                          [this](utils::TimePoint at, std::uint8_t marker) {
                                            ApplyMark(at, static_cast<ActivityMarker>(marker));
                                          }},
                     *dataProvider_, std::make_shared<spdlog::logger>(*logger_));
  psdSource_->SetSignalQualityParams(dataSource_->GetSignalQualityParams());
  if (spectralPeriodMs_) {
    psdSource_->AddConsumer(*spectralPeriodMs_);
  }
  psdSource_->SetBipolarMode(bipolar_);
  psdSource_->SetFilterEEG(filterEEG_);
}

void ServerSession::LogStartBanner(const CurrentDevice& device) {
  logger_->trace(
      "Session started #{} ({})\n# Kestrel\n\tVersion: {}\n# Client\n\tVersion: {}\n\tApp name: {}\n\tApp "
      "version: {}\n\tProcess id: {}\n\tClient name: {}\n# EEG Device: {}\n\t{}\n",
      id_, uuid_, utils::VersionString(), clientVersion_, "", "", clientProcessId_, clientName_,
      device::GetDeviceVendorName(device.type),
      device.description.dump(1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void ServerSession::MakeWriter() {
  // Only the session's device's data reach the recorder, and only once it is open.
  writer_.emplace(server_.GetBus(), server_.GetDataDirectory(),
                  SessionWriter::Handlers{[this](const event::EEGTimeData& data) {
                                            if (recordingOpened_) recorder_->WriteEEG(data.samples, data.timestamps);
                                          },
                                          [this](const event::MEMSTimeData& data) {
                                            if (recordingOpened_) recorder_->WriteMEMS(data.samples, data.timePoints);
                                          },
                                          [this](const event::EEGTimeData& data) {
                                            if (recordingOpened_) recorder_->WritePPG(data.samples, data.timestamps);
                                          },
                                          [this] { ReportRecordingError(); },
                                          [this] {
                                            if (logger_) {
                                              logger_->error("{}", kRecordingFellBehind);
                                            }
                                            server_.PostToServerQueue([&server = server_] {
                                              server.BroadcastRecordingError(
                                                  kRecordingFellBehind,
                                                  transport::device::DeviceErrorKind::RecordingFallsBehind);
                                            });
                                          }});
}

const std::shared_ptr<event::Queue>& ServerSession::GetWriterQueue() const {
  static const std::shared_ptr<event::Queue> none;
  return writer_ ? writer_->Queue() : none;
}

void ServerSession::ReportRecordingError(std::optional<std::string> fallback) {
  if (recordingErrorReported_.load()) {
    return;
  }
  auto error = recorder_->GetError();
  if (!error) {
    error = std::move(fallback);
  }
  if (!error || recordingErrorReported_.exchange(true)) {
    return;
  }
  if (logger_) {
    logger_->error("{}; the session goes on without recording", *error);
  }
  server_.PostToServerQueue([&server = server_, text = std::move(*error)] { server.BroadcastRecordingError(text); });
}

void ServerSession::FlushActivitiesWhenDue() {
  const auto now = utils::Now();
  const std::size_t marks = activity_.Transitions().size() + activity_.ArtifactMarks().size();
  const bool running = activity_.GetCurrent() != ActivityMarker::None;
  if (marks == activityMarksFlushed_ && !running) {
    return;
  }
  const std::int64_t since = utils::ToTicks(now) - activityFlushedAt_;
  if (since < kActivityFlushIntervalTicks) {
    // The thread may sleep past the moment the write falls due: a job of its own wakes it then.
    if (!flushPosted_) {
      flushPosted_ = true;
      queue_->PostDelayed(
          [this] {
            flushPosted_ = false;
            FlushActivitiesWhenDue();
          },
          static_cast<double>(kActivityFlushIntervalTicks - since) / 1e7);
    }
    return;
  }
  activityFlushedAt_ = utils::ToTicks(now);
  activityMarksFlushed_ = marks;
  if (logger_ && writer_) {
    // A copy of the marks so far, written on the writer's thread (the write
    // waits for the disk to have it).
    writer_->Post(
        [this, now, snapshot = activity_] { WriteUserActivitySnapshot(sessionPath_, now, snapshot, *logger_); });
  }
}

void ServerSession::WatchClient() {
  // A message of the client wakes the session's thread: the watch posts a read
  // when the channel's descriptor fires, and so does a send of this thread that
  // took in the news of a message (the descriptor then fires no edge for it).
  connection_.SetOnInputNoticed([this] { PostReadClient(); });
  const int descriptor = connection_.GetDescriptor();
  if (descriptor < 0) {
    return;  // the periodic step reads the channel
  }
  try {
    clientWatch_.emplace("SessionWatch", descriptor, [this, queue = queue_] { queue->Post([this] { ReadClient(); }); });
  } catch (const std::exception& e) {
    logger_->error("The client's messages are read on the periodic step only: {}", e.what());
  }
}

void ServerSession::PostReadClient() {
  if (!readPosted_) {
    readPosted_ = true;
    queue_->Post([this] {
      readPosted_ = false;
      ReadClient();
    });
  }
}

void ServerSession::ReadClient() {
  if (!dataProvider_) {
    return;
  }
  dataProvider_->Update();
  // More than one read's worth waits: the rest after the jobs due meanwhile.
  if (connection_.HasInput()) {
    PostReadClient();
  }
}

void ServerSession::Tick() {
  try {
    FlushActivitiesWhenDue();
    connection_.SendHeartbeat();
    // What the client sent while this thread was kept waiting is read before
    // its silence is judged: a starved session must not call a talking client lost.
    ReadClient();
    if (!connection_.HasReceived() || connection_.IsAlive()) {
      return;
    }
    if (!stopPosted_) {
      // Posted once: the stop arrives through the server's queue, never from here.
      stopPosted_ = true;
      if (logger_) {
        logger_->warn("Lost connection to a client, stopping session");
      }
      const auto& heartbeat = connection_.GetHeartbeatSettings();
      server_.GetLogger().warn(
          "Session {} is stopped: the client sent nothing for {} heartbeat intervals of {} s "
          "(\"maxLostHeartbeats\", \"heartbeatIntervalSec\")",
          uuid_, heartbeat.maxLost, heartbeat.interval);
      server_.PostToServerQueue([&server = server_, id = id_] { server.StopSessionById(id); });
    }
  } catch (const zmq::error_t& e) {
    if (!logger_) {
      return;
    }
    if (e.num() == ETERM) {
      logger_->error("Termination was requested, shutting down session: {} ({})", e.what(), e.num());
    } else {
      logger_->error("Encountered exception while running session {}: {} ({})", id_, e.what(), e.num());
    }
  } catch (...) {
    if (logger_) {
      LogCurrentException(*logger_);
    }
  }
}

void ServerSession::Stop() {
  auto& log = server_.GetLogger();
  log.debug("Stop session requested.");
  if (!running_.load()) {
    log.warn("Session is not running.");
    return;
  }
  log.debug("Stopping session...");
  if (queue_ && queue_->IsWorker()) {
    queue_->Stop();
  }
  queue_.reset();
}

void ServerSession::Finalize() {
  // Nothing watches the channel or posts reads of it from here on.
  clientWatch_.reset();
  connection_.SetOnInputNoticed(nullptr);
  const auto device = Device();
  const auto [firmware, serialNumber] = DeviceStrings();
  // What reads the channel goes before the provider it is registered with.
  psdSource_.reset();
  for (auto& processor : processors_) {
    processor.reset();
  }
  processors_.clear();
  dataProvider_.reset();
  dataSource_.reset();
  connection_.Close();
  if (writer_) {
    // Every block handed over so far is written, in order, before the
    // recorder is used from this thread: the writer's running write ends, and
    // what it had not taken is written here.
    writer_->Finish();
  }
  recorder_->SetDeviceInfo(static_cast<std::int32_t>(device.type), firmware, serialNumber);
  recorder_->Flush();
  ReportRecordingError();
  recordingKept_ = recorder_->KeepRecording();
  recordingEmpty_ = recorder_->HasNoRecords();
  endTime_ = utils::Now();

  // Requests handed over while another program holds the upload queue would
  // only be kept in memory: the marker stays instead (unlocked), so that the
  // start that finds the queue free queues the session's uploads, once.
  const bool uploadsStored = !CanUpload() || server_.CanStoreUploads();
  if (uploadsStored) {
    const auto files = FileUploadAddress(device, firmware, serialNumber);
    UploadRecording(files);
    UploadSessionInfo(WriteDescription());
  } else {
    WriteDescription();
  }
  const auto transitions = WriteActivityFile();
  if (uploadsStored) {
    UploadActivityFile(FileUploadAddress(device, firmware, serialNumber));
    RemoveSessionUploadMarker(sessionPath_, uploadMarkerLock_);
  } else {
    server_.GetLogger().warn("Session {} ended while the upload queue is locked by another program; its uploads wait",
                             uuid_);
    if (uploadMarkerLock_ >= 0) {
      ::close(uploadMarkerLock_);
    }
  }
  uploadMarkerLock_ = -1;
  ReleaseFolder();
  running_ = false;

  auto stopped = std::make_shared<event::SessionStopData>();
  stopped->sessionUuid = uuid_;
  stopped->sessionId = id_;
  stopped->activities.reserve(transitions.size());
  for (const auto& [time, marker] : transitions) {
    stopped->activities.push_back({utils::ToTicks(time), static_cast<client::UserActivity>(marker)});
  }
  server_.GetBus().FireEvent<Event::SessionStopped>(std::move(stopped));
  logger_.reset();
  server_.GetLogger().info("Session {} has stopped.", uuid_);
}

// ---- Client requests (server's queue), each handed to the session's queue.

void ServerSession::MarkActivity(utils::TimePoint time, ActivityMarker marker) {
  if (!queue_) {
    server_.GetLogger().error("Mark activity on a disconnected session");
    return;
  }
  queue_->Post([this, time, marker] { ApplyMark(time, marker); });
}

void ServerSession::ApplyMark(utils::TimePoint time, ActivityMarker marker) {
  const auto previous = activity_.GetCurrent();
  activity_.Mark(time, marker);
  if (activity_.GetCurrent() != previous) {
    server_.PostToServerQueue([&server = server_, id = id_, marker] { server.BroadcastActivityMark(id, marker); });
  }
}

bool ServerSession::PostExtra(std::string_view extra) {
  if (!queue_) {
    server_.GetLogger().error("Sending extra on a disconnected session");
    return true;
  }
  // Parsed here, so that an extra beyond the limits is refused in the reply;
  // malformed text is only reported on the session's queue, as before.
  std::expected<nlohmann::json, utils::JsonError> parsed;
  if (!extra.empty()) {
    parsed = utils::ParseBoundedJson(extra, utils::kSessionExtraLimits);
    if (!parsed && parsed.error().reason != utils::JsonRefusal::Malformed) {
      server_.GetLogger().error("Session extra of session {} refused: {}", id_, parsed.error().message);
      return false;
    }
  }
  queue_->Post([this, text = std::string(extra), parsed = std::move(parsed)]() mutable {
    if (logger_) {
      logger_->trace("Sending extra: {}", text);
    }
    if (text.empty()) {
      return;
    }
    if (parsed) {
      extra_ = std::move(*parsed);
    } else if (logger_) {
      logger_->error("Failed to parse session extra: {}", parsed.error().message);
    }
    UploadSessionInfo(WriteDescription());
  });
  return true;
}

void ServerSession::SetConfig(bool bipolar, bool filterEEG) {
  if (!queue_) {
    server_.GetLogger().error("Set config on a disconnected session");
    return;
  }
  queue_->Post([this, bipolar, filterEEG] {
    bipolar_ = bipolar;
    filterEEG_ = filterEEG;
    if (psdSource_) {
      psdSource_->SetBipolarMode(bipolar);
      psdSource_->SetFilterEEG(filterEEG);
    }
  });
}

void ServerSession::SetDeviceStrings(std::string firmware, std::string serialNumber) {
  bool changed = false;
  {
    std::lock_guard lock(deviceStringsMutex_);
    changed = firmware_ != firmware || serialNumber_ != serialNumber;
    firmware_ = std::move(firmware);
    serialNumber_ = std::move(serialNumber);
  }
  if (changed && queue_) {
    // The device is often identified after the session's start wrote its
    // marker: what a later start uploads must carry the texts known now.
    queue_->Post([this] { UpdateUploadMarker(); });
  }
}

void ServerSession::UpdateUploadMarker() {
  if (uploadMarkerLock_ < 0 || !logger_) {
    return;  // not written (yet), or the session has stopped
  }
  const auto [firmware, serialNumber] = DeviceStrings();
  uploadMarkerLock_ = RewriteSessionUploadMarker(
      sessionPath_, {platformAddress_, static_cast<std::int32_t>(Device().type), firmware, serialNumber},
      uploadMarkerLock_, *logger_);
}

std::pair<std::string, std::string> ServerSession::DeviceStrings() const {
  std::lock_guard lock(deviceStringsMutex_);
  return {firmware_, serialNumber_};
}

std::string ServerSession::GetEndpoint() const { return endpoint_.empty() ? connection_.GetLastEndpoint() : endpoint_; }

// ---- Services for the processors and the spectral source (session's queue).

ServerDeviceManager& ServerSession::GetDeviceManager() { return server_.GetDeviceManager(); }

std::filesystem::path ServerSession::GetDataDirectory() const { return server_.GetDataDirectory(); }

CurrentDevice ServerSession::Device() {
  if (auto current = server_.GetDeviceManager().GetCurrentDevice()) {
    device_ = std::move(current);
  }
  return device_.value_or(CurrentDevice{});
}

void ServerSession::RequestPSDCalculation(std::int64_t periodMs) {
  if (!psdSource_) {
    throw Exception("Spectra requested from a session without a spectral source");
  }
  psdSource_->AddConsumer(periodMs);
}

void ServerSession::AddNFBFunction(nlohmann::json functions) {
  if (functions.is_null() || ((functions.is_object() || functions.is_array()) && functions.empty())) {
    return;
  }
  nfbFunctions_ = std::move(functions);
  UploadSessionInfo(WriteDescription());
}

// ---- Files of the session folder: "session.dat" and "user_activity.json".

std::string ServerSession::WriteDescription() {
  const auto device = Device();
  nlohmann::json appInfo = {{"processId", clientProcessId_},
                            {"clientVersion", clientVersion_},
                            {"operatingSystem", utils::GetOSName()},
                            {"clientName", clientName_}};
  nlohmann::json sessionInfo = {{"kestrelSessionId", uuid_},
                                {"startUTCUnixTimestamp", utils::ToMicroseconds(startTime_)},
                                {"endUTCUnixTimestamp", utils::ToMicroseconds(endTime_)}};
  if (nfbFunctions_) {
    sessionInfo["nfbFunctions"] = *nfbFunctions_;
  }
  if (recordingEmpty_) {
    // Kept in the folder, never uploaded.
    sessionInfo["emptyRecording"] = true;
  }
  nlohmann::json deviceInfo = {{"deviceType", static_cast<std::int32_t>(device.type)},
                               {"description", device.description},
                               {"numChannels", device.channelCount},
                               {"channelNames", device.channelNames},
                               {"sampleRate", device.sampleRate}};
  nlohmann::json kestrelInfo = {{"version", utils::VersionString()}};

  nlohmann::json document = {
      {"appInfo", appInfo}, {"deviceInfo", deviceInfo}, {"kestrelInfo", kestrelInfo}, {"sessionInfo", sessionInfo}};
  if (extra_) {
    document["extra"] = *extra_;
    if (logger_) {
      logger_->trace("Session EXTRA: {}", extra_->dump());
    }
  }

  const auto critical = [this](std::string_view text) {
    if (logger_) {
      logger_->critical("Error writing {}", text);
    } else {
      server_.GetLogger().critical("Error writing {}", text);
    }
  };
  try {
    std::optional<utils::KestrelDescription> description;
    try {
      description.emplace(sessionPath_);
    } catch (const std::exception& e) {
      // Every section is written anew, so an unreadable earlier file is replaced.
      critical(e.what());
      std::filesystem::remove(sessionPath_ / "session.dat");
      description.emplace(sessionPath_);
    }
    description->SetAppInfo(std::move(appInfo));
    description->SetSessionInfo(std::move(sessionInfo));
    description->SetDeviceInfo(std::move(deviceInfo));
    description->SetKestrelInfo(std::move(kestrelInfo));
    if (extra_) {
      description->SetExtra(*extra_);
    }
    try {
      description->Flush();
    } catch (const std::exception& e) {
      critical(e.what());
    }
    if (!description->IsFlushed() && logger_) {
      logger_->critical("Error writing session.dat");
    }
  } catch (const std::exception& e) {
    critical(e.what());
  }
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<ActivityTransition> ServerSession::WriteActivityFile() {
  // A logger is needed for the file's error line even when Init failed early.
  if (!logger_) {
    logger_.emplace(utils::CreateLogger("ServerSession"));
  }
  return WriteUserActivity(sessionPath_, endTime_, activity_, *logger_);
}

// ---- Uploads to the data collector.

bool ServerSession::CanUpload() {
  if (!platformAddress_.empty()) {
    return true;
  }
  if (!uploadSkipLogged_) {
    uploadSkipLogged_ = true;
    server_.GetLogger().info("Session {} has no platform address; its uploads are skipped", uuid_);
  }
  return false;
}

void ServerSession::UploadSessionInfo(const std::string& description) {
  if (!CanUpload()) {
    return;
  }
  const auto url = storage::UploadUrlBuilder()
                       .SetBaseAddress(platformAddress_)
                       .SetSessionId(uuid_)
                       .SetDataType(storage::UploadUrlBuilder::Meta)
                       .Build();
  auto& log = server_.GetLogger();
  log.debug("Upload to platform {}", url);
  log.trace("Upload session info: {}", description);
  server_.Upload(url, description, network::RequestMethod::Post);
}

void ServerSession::PostToPlatform(const std::string& base, const std::string& body, const std::string& path,
                                   network::RequestMethod type, std::string_view label) {
  if (base.empty()) {
    return;
  }
  auto& log = server_.GetLogger();
  if (!network::IsAcceptedUploadBase(base)) {
    log.warn("{} request refused, uploads need an https address", label);
    return;
  }
  const auto url = fmt::format("{}/{}", base, path);
  log.debug("{} request: {}", label, url);
  log.trace("{} data: {}", label, body);
  server_.Upload(url, body, type);
}

storage::UploadUrlBuilder ServerSession::FileUploadAddress(const CurrentDevice& device, const std::string& firmware,
                                                           const std::string& serialNumber) const {
  storage::UploadUrlBuilder url;
  url.SetBaseAddress(platformAddress_)
      .SetSessionId(uuid_)
      .SetDeviceTypeNumber(static_cast<std::int32_t>(device.type))
      .SetFirmwareVersion(firmware)
      .SetSerialNumber(serialNumber);
  return url;
}

void ServerSession::UploadRecording(storage::UploadUrlBuilder url) {
  if (!CanUpload()) {
    return;
  }
  // A recording that was never made, that lacks its EEG dataset (set aside
  // by the recorder) or that holds no record is not uploaded.
  if (!recordingKept_) {
    server_.GetLogger().info("Session {} has no recording to upload", uuid_);
    return;
  }
  server_.GetLogger().debug("Upload EEG to platform");
  server_.UploadFile(url.SetDataType(storage::UploadUrlBuilder::Eeg).Build(), recorder_->GetFilePath());
}

void ServerSession::UploadActivityFile(storage::UploadUrlBuilder url) {
  if (!CanUpload()) {
    return;
  }
  const auto activityUrl = url.SetDataType(storage::UploadUrlBuilder::Markdown).Build();
  server_.GetLogger().debug("Upload user activity to platform {}", activityUrl);
  const auto activityFile = recorder_->GetUserActivityFilePath();
  server_.UploadFile(activityUrl, activityFile.empty() ? sessionPath_ / "user_activity.json" : activityFile);
}

}  // namespace kestrel::session
