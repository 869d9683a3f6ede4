#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Source/Collector/session_recorder_service.h"

namespace lumaro::test {

// What a FakeRecorder was asked to do. Shared, so that a test can read it
// after the session (and its recorder) is gone. Thread-safe.
class RecorderLog {
 public:
  // Every call in order: "Open <type>", "WriteEEG", ..., "SetDeviceInfo <type> <fw> <sn>", "Flush".
  std::vector<std::string> Calls() const;
  std::vector<std::string> ChannelNames() const;
  // Samples received by WriteEEG so far.
  std::size_t EegSamples() const;
  // The time points of every WritePPG block, in order.
  std::vector<std::vector<std::int64_t>> PPGTimePoints() const;
  // From now on the recorder reports this error, as after a failed write.
  void FailWith(std::string error);
  // Open throws and the recorder reports this error, as when the disk has no
  // room for a new recording: no file is made.
  void FailOpenWith(std::string error);
  // From HoldWrites until ReleaseWrites every Open and WriteEEG waits, as on a
  // disk that keeps a write waiting; WaitForHeldWrite waits (real time) until
  // one does.
  void HoldWrites();
  void ReleaseWrites();
  bool WaitForHeldWrite(std::chrono::milliseconds limit);

 private:
  friend class FakeRecorder;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  std::size_t held_ = 0;
  std::filesystem::path folder_;
  std::vector<std::string> channelNames_;
  std::vector<std::string> calls_;
  std::size_t eegSamples_ = 0;
  std::vector<std::vector<std::int64_t>> ppgTimePoints_;
  std::optional<std::string> error_;
  std::optional<std::string> openError_;
};

// A session recorder that writes nothing but records every call in its
// RecorderLog. Open creates the session folder like the real one.
class FakeRecorder final : public kestrel::utils::SessionRecorderService {
 public:
  explicit FakeRecorder(std::filesystem::path sessionsFolder)
      : sessionsFolder(std::move(sessionsFolder)), log_(std::make_shared<RecorderLog>()) {}

  void Open(const std::filesystem::path& sessionFolder, const std::vector<std::string>& channelNames,
            std::int32_t deviceType) override;
  void WriteEEG(const std::vector<std::vector<float>>& samples, const std::vector<std::int64_t>& timePoints) override;
  void WritePPG(const std::vector<std::vector<float>>& samples, const std::vector<std::int64_t>& timePoints) override;
  void WriteMEMS(const std::vector<kestrel::mems::MEMSData>& samples,
                 const std::vector<std::int64_t>& timePoints) override;
  void SetDeviceInfo(std::int32_t deviceType, const std::string& firmware, const std::string& serialNumber) override;
  void Flush() override;
  bool KeepRecording() override;
  std::optional<std::string> GetError() const override;
  std::filesystem::path GetFilePath() const override;
  std::filesystem::path GetUserActivityFilePath() const override;

  const std::shared_ptr<RecorderLog>& Log() const { return log_; }

  const std::filesystem::path sessionsFolder;

 private:
  std::shared_ptr<RecorderLog> log_;
};

}  // namespace lumaro::test
