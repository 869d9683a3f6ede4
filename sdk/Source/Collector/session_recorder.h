#pragma once

#include <filesystem>
#include <memory>

#include <spdlog/logger.h>

#include "Source/Collector/session_recorder_service.h"
#include "Source/Collector/session_streams.h"

namespace kestrel::utils {

// Records one session's raw EEG, PPG and motion blocks into "session_eeg.h5"
// in the session folder. Owned by the session, used by one thread at a time
// and without a lock: Open, the writes and GetError on the session's writer
// thread while the session runs, SetDeviceInfo, Flush and KeepRecording on the
// session's thread once its stop has finished the writer. Writes, Flush and
// SetDeviceInfo before a successful Open do nothing and log once.
//
// The file reads back at any moment, with its EEG dataset (empty at first):
// it is flushed when opened and then at least every few seconds while samples
// come (DataIOStream::kFlushIntervalTicks).
// When a write fails (a full disk), the recorder stops: every stream keeps the
// records that reached the file, nothing more is written, and GetError says why.
class SessionRecorder final : public SessionRecorderService {
 public:
  // The logger "SessionRecorder" writes to folder / "Logs"; no file is touched.
  explicit SessionRecorder(std::filesystem::path folder);
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Throws std::filesystem::filesystem_error when the folder cannot be made and
  // kestrel::Exception when the file cannot be created (also when the disk has
  // no room for it: GetError then says so, and no file is left); the streams of
  // an earlier Open then stay in place, unless they were on the same file. A
  // second Open in the same folder empties the file.
  void Open(const std::filesystem::path& sessionFolder, const std::vector<std::string>& channelNames,
            std::int32_t deviceType) override;
  void WriteEEG(const std::vector<std::vector<float>>& samples, const std::vector<std::int64_t>& timePoints) override;
  void WritePPG(const std::vector<std::vector<float>>& samples, const std::vector<std::int64_t>& timePoints) override;
  // Each sample splits into the accelerometer and the gyroscope stream, both
  // with the same time points.
  void WriteMEMS(const std::vector<mems::MEMSData>& samples, const std::vector<std::int64_t>& timePoints) override;
  // "FileDeviceInfo": firmware, serial number, the type's name ("Headband" ...
  // "File"; empty for a type outside the table).
  void SetDeviceInfo(std::int32_t deviceType, const std::string& firmware, const std::string& serialNumber) override;
  // Flushes the four streams; logs "Flush error" once when any failed.
  void Flush() override;
  bool KeepRecording() override;
  bool HasNoRecords() const override { return noRecords_; }
  std::optional<std::string> GetError() const override { return error_; }
  std::filesystem::path GetFilePath() const override { return eegFilePath_; }
  std::filesystem::path GetUserActivityFilePath() const override { return userActivityFilePath_; }

 private:
  bool IsOpen(const char* what);
  // Whether the recorder still writes; after a stream's failed write, stops
  // the recording with its reason.
  bool IsRecording(const char* what);

  std::filesystem::path folder_;
  spdlog::logger logger_;
  std::filesystem::path eegFilePath_;
  std::filesystem::path userActivityFilePath_;
  std::unique_ptr<SessionStreams> streams_;
  bool reportedClosed_ = false;
  bool noRecords_ = false;
  std::optional<std::string> error_;
};

}  // namespace kestrel::utils
