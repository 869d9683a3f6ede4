#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <nlohmann/json.hpp>

#include "Include/Core/event_bus.h"
#include "Include/Utils/time.h"
#include "Source/Collector/session_recorder_service.h"
#include "Source/Collector/upload_url_builder.h"
#include "Source/Core/descriptor_watch.h"
#include "Source/Devices/server_device_manager.h"
#include "Source/Network/request_method.h"
#include "Source/Processors/data_proxy.h"
#include "Source/Processors/processor_session.h"
#include "Source/Processors/psd_data_source.h"
#include "Source/Session/activity_tracker.h"
#include "Source/Session/session_connection.h"
#include "Source/Session/session_data_provider.h"
#include "Source/Session/session_writer.h"

namespace kestrel::session {

class Server;

// One recording session inside the server: its channel to the client, its own
// queue "SessionQueue" on which everything it computes runs (its thread sleeps
// until a job is due or the client's message comes, which a watch of the channel
// ("SessionWatch") hands to it; its periodic step at half the heartbeat interval,
// at most 500 ms, sends the heartbeats and judges the client's silence), its
// recorder, its description "session.dat", its activity file
// "user_activity.json" and its uploads to the data collector.
//
// Start, Stop, MarkActivity, PostExtra, SetConfig, SetDeviceStrings,
// GetEndpoint and IsRunning are called on the server's queue (Stop also from
// the destructor on the thread that destroys the server); each request only
// posts a job to the session's queue. Every other operation runs on the
// session's queue, apart from the writes to the disk while it runs: the
// recording's creation, its blocks (which come from the bus straight to the
// writer, never waiting behind the session's work) and the activity
// snapshots go in order to the session's writer thread ("SessionWriter",
// SessionWriter), so that no live value waits for the disk. The recorder is
// used only by that thread until the stop step has finished the writer; the
// stop step then writes what was left and the device texts, and flushes.
// Neither copied nor moved.
//
// Its processors (productivity, NFB, motion) are made in the start step after the spectral
// source and destroyed in the stop step after it, before the data provider.
class ServerSession : public core::processor::ProcessorSession {
 public:
  ServerSession(Server& server, std::int64_t id, std::string uuid, std::string platformAddress);
  // Stops the session when it still runs.
  ~ServerSession() override;
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  // Binds the channel ("inproc://kestrel_session_{id}" in process, an
  // operating-system port on 127.0.0.1 otherwise), creates the session folder
  // and starts the queue. Throws when the channel cannot be bound or the folder
  // made; the session then is not running and has no queue. A second call
  // while running is logged and ignored.
  void Start(const SessionConnection::HeartbeatSettings& heartbeat, bool inProcess, bool bipolar, bool filterEEG,
             std::optional<std::int32_t> spectralPeriodMs);
  // Stops the queue, which finishes the session on its own thread (files,
  // uploads, event "session stopped"), and waits for it. Logged and ignored
  // when not running.
  void Stop();

  // The endpoint the client connects to (with the real port over TCP).
  std::string GetEndpoint() const;
  bool IsRunning() const { return running_.load(); }

  // Client requests. Without a queue they are logged and dropped; a job still
  // pending when the session stops is discarded with the queue.
  void MarkActivity(utils::TimePoint time, ActivityMarker marker) override;
  // The client's extra (JSON text). Returns false, with a log line and nothing
  // posted, when it exceeds utils::kSessionExtraLimits; malformed text is logged
  // on the session's queue and keeps the previous extra.
  bool PostExtra(std::string_view extra);
  void SetConfig(bool bipolar, bool filterEEG);
  // The current device's firmware and serial number texts, for the uploads.
  // Taken over at once (also while a stop is pending), under a lock of their own.
  void SetDeviceStrings(std::string firmware, std::string serialNumber);

  // Services for the processors and the spectral source, on the session's queue.
  std::int64_t GetId() const override { return id_; }
  const std::string& GetUUID() const override { return uuid_; }
  utils::TimePoint GetStartTime() const override { return startTime_; }
  // The session's logger; present from the queue's start to the end of the session.
  spdlog::logger* GetLogger() override { return logger_ ? &*logger_ : nullptr; }
  ActivityTracker& GetActivityTracker() override { return activity_; }
  std::filesystem::path GetDataDirectory() const override;
  std::string GetCurrentDeviceId() override { return Device().id; }
  ServerDeviceManager& GetDeviceManager();
  SessionDataProvider* GetDataProvider() { return dataProvider_ ? &*dataProvider_ : nullptr; }
  const std::shared_ptr<event::Queue>& GetQueue() const { return queue_; }
  // The thread the session's recording is written on (for tests that read
  // what it wrote); present from the start step to the end of the session.
  const std::shared_ptr<event::Queue>& GetWriterQueue() const;
  bool IsBipolar() const { return bipolar_; }
  bool IsFilterEEG() const { return filterEEG_; }
  // One more consumer of spectra at that period (milliseconds). Throws
  // kestrel::Exception when the session has no spectral source (no device data source).
  void RequestPSDCalculation(std::int64_t periodMs) override;
  core::PSDDataSource* GetPSDSource() { return psdSource_ ? &*psdSource_ : nullptr; }
  // Replaces the recorded neurofeedback functions (null, {} and [] are ignored)
  // and rewrites the description.
  void AddNFBFunction(nlohmann::json functions) override;
  // Uploads a processor's record to "{base}/{path}". Nothing is sent when the
  // base is empty, or when it is not an https address (logged).
  void PostToPlatform(const std::string& base, const std::string& body, const std::string& path,
                      network::RequestMethod type, std::string_view label) override;

 private:
  friend class Server;

  // Lifecycle: the queue's start, tick and stop steps and their parts.
  void Init();
  // Builds the spectral source over the device's EEG source (none without one).
  void StartSpectralSource(const CurrentDevice& device);
  void LogStartBanner(const CurrentDevice& device);
  // Makes the writer, whose blocks go to the recorder.
  void MakeWriter();
  // Tells the client once why the recording stopped: the recorder's reason, or
  // `fallback` when it gives none; the session's live values go on. On the
  // writer's thread while it runs, on the session's otherwise.
  void ReportRecordingError(std::optional<std::string> fallback = std::nullopt);
  // Has the writer open the recording and take the device's blocks; without a
  // recording (no room for the file) the session goes on.
  void OpenRecording(const CurrentDevice& device);
  // Writes the activities as they stand when they changed (or a mark runs)
  // and the last write is a few seconds old.
  void FlushActivitiesWhenDue();
  // The client's messages: watched from the start step on, read when they come
  // (each edge of its descriptor posts a read; a read that leaves input posts one more).
  void WatchClient();
  void PostReadClient();
  void ReadClient();
  void Tick();
  void Finalize();

  // Records a mark change and has the server broadcast it (session queue).
  void ApplyMark(utils::TimePoint time, ActivityMarker marker);
  // The current device's firmware and serial number, taken under their lock.
  std::pair<std::string, std::string> DeviceStrings() const;
  // Rewrites the marker with the device texts known now (session's queue).
  void UpdateUploadMarker();
  // Gives up the lock on the session's folder.
  void ReleaseFolder();
  // The current device, or the one the session started with when it is gone.
  CurrentDevice Device();

  // Files: writes "session.dat" and returns the description as compact JSON
  // (also when writing failed, which is logged at critical).
  std::string WriteDescription();
  // Writes "user_activity.json" at the end time and returns the mark transitions.
  std::vector<ActivityTransition> WriteActivityFile();

  // Uploads. Whether the session has a base address for them; without one
  // they are skipped (logged once).
  bool CanUpload();
  void UploadSessionInfo(const std::string& description);
  // The address of the session's file uploads, without its kind.
  storage::UploadUrlBuilder FileUploadAddress(const CurrentDevice& device, const std::string& firmware,
                                              const std::string& serialNumber) const;
  void UploadRecording(storage::UploadUrlBuilder url);
  void UploadActivityFile(storage::UploadUrlBuilder url);

  Server& server_;
  SessionConnection connection_;
  std::optional<SessionDataProvider> dataProvider_;
  // The device's EEG source, kept for the spectral source, which it outlives.
  std::shared_ptr<const device::EEGDataSource> dataSource_;
  // The processors in creation order; destroyed after the spectral source.
  std::vector<std::unique_ptr<core::processor::DataProxy>> processors_;
  // Destroyed before the provider it is registered with.
  std::optional<core::PSDDataSource> psdSource_;
  std::int64_t id_;
  std::string uuid_;
  std::unique_ptr<utils::SessionRecorderService> recorder_;
  std::atomic<bool> running_{false};
  std::shared_ptr<event::Queue> queue_;
  // Wakes the session's thread for the client's messages; ended in the stop step.
  std::optional<event::DescriptorWatch> clientWatch_;
  std::string endpoint_;
  utils::TimePoint startTime_{};
  utils::TimePoint endTime_{};
  std::filesystem::path sessionPath_;
  std::optional<spdlog::logger> logger_;
  std::optional<nlohmann::json> extra_;
  std::optional<nlohmann::json> nfbFunctions_;
  std::string platformAddress_;
  // The client as the server knew it when the session was made (read here on
  // the session's queue while the server's handlers may change its own copy).
  std::int64_t clientProcessId_;
  std::string clientVersion_;
  std::string clientName_;
  // Written by the server's queue on each device-state event, read here.
  mutable std::mutex deviceStringsMutex_;
  std::string firmware_;
  std::string serialNumber_;
  ActivityTracker activity_;
  std::int64_t activityFlushedAt_ = 0;    // library clock, 100 ns ticks
  std::size_t activityMarksFlushed_ = 1;  // the tracker starts with one transition
  std::optional<CurrentDevice> device_;
  std::optional<std::int32_t> spectralPeriodMs_;
  bool bipolar_ = false;
  bool filterEEG_ = false;
  bool stopPosted_ = false;
  bool readPosted_ = false;
  bool flushPosted_ = false;
  bool uploadSkipLogged_ = false;
  std::atomic<bool> recordingErrorReported_{false};
  // Whether the recording was made (written on the writer's thread).
  bool recordingOpened_ = false;
  // Whether the stop found a recording worth uploading (made, with its EEG
  // dataset and records), respectively one without a record.
  bool recordingKept_ = false;
  bool recordingEmpty_ = false;
  // The lock held on "session_upload.json" from the start step to the stop.
  int uploadMarkerLock_ = -1;
  // A shared lock on the session's folder from Start to the stop.
  int folderLock_ = -1;
  // The thread the recording and the activity snapshots are written on, from
  // the start step until the stop step has written what it left. Last, so
  // that its thread ends before anything its writes touch goes.
  std::optional<SessionWriter> writer_;
};

}  // namespace kestrel::session
