/*
 * Turns recorder calls into entries of a shared RecorderLog, which holds all the recording state
 * under one mutex. The test works on the same log from the other side: it can make Open and
 * WriteEEG wait, set errors and read the results. A folder stored by a successful Open marks a
 * recording as present, and KeepRecording and both file paths follow from it.
 */
#include "support/fake_recorder.h"

#include <fmt/format.h>

#include "Include/Utils/exception.h"

namespace lumaro::test {

void FakeRecorder::Open(const std::filesystem::path& sessionFolder, const std::vector<std::string>& channelNames,
                        std::int32_t deviceType) {
  // Made before any hold or failure, so the folder exists on disk even when Open throws.
  std::filesystem::create_directories(sessionFolder);
  std::unique_lock lock(log_->mutex_);
  if (log_->holding_) {
    ++log_->held_;
    log_->changed_.notify_all();
    // The wait gives up the mutex, so the test can still read the log and call ReleaseWrites
    // meanwhile.
    log_->changed_.wait(lock, [this] { return !log_->holding_; });
  }
  // Looked up after the hold, so an error set while Open waits still counts. The throw leaves
  // folder_ as it was; after a first Open that fails it is empty and KeepRecording returns false.
  if (log_->openError_) {
    log_->error_ = log_->openError_;
    log_->calls_.push_back(fmt::format("Open {} failed", deviceType));
    throw kestrel::Exception(*log_->openError_);
  }
  log_->folder_ = sessionFolder;
  log_->channelNames_ = channelNames;
  log_->calls_.push_back(fmt::format("Open {}", deviceType));
}

void RecorderLog::HoldWrites() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void RecorderLog::ReleaseWrites() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  changed_.notify_all();
}

bool RecorderLog::WaitForHeldWrite(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The count of held calls is not lowered on release, so after the first held call this returns
  // true at once.
  return changed_.wait_for(lock, limit, [this] { return held_ > 0; });
}

void FakeRecorder::WriteEEG(const std::vector<std::vector<float>>& samples,
                            const std::vector<std::int64_t>& /*timePoints*/) {
  std::unique_lock lock(log_->mutex_);
  // The samples and the call are noted only after the hold, so Calls does not show a write that is
  // still waiting.
  if (log_->holding_) {
    ++log_->held_;
    log_->changed_.notify_all();
    log_->changed_.wait(lock, [this] { return !log_->holding_; });
  }
  // Counts the outer vectors: a block of 10 inner vectors adds 10, whatever their length.
  log_->eegSamples_ += samples.size();
  log_->calls_.emplace_back("WriteEEG");
}

void FakeRecorder::WritePPG(const std::vector<std::vector<float>>& /*samples*/,
                            const std::vector<std::int64_t>& timePoints) {
  std::lock_guard lock(log_->mutex_);
  log_->ppgTimePoints_.push_back(timePoints);
  log_->calls_.emplace_back("WritePPG");
}

void FakeRecorder::WriteMEMS(const std::vector<kestrel::mems::MEMSData>& /*samples*/,
                             const std::vector<std::int64_t>& /*timePoints*/) {
  std::lock_guard lock(log_->mutex_);
  log_->calls_.emplace_back("WriteMEMS");
}

void FakeRecorder::SetDeviceInfo(std::int32_t deviceType, const std::string& firmware,
                                 const std::string& serialNumber) {
  std::lock_guard lock(log_->mutex_);
  log_->calls_.push_back(fmt::format("SetDeviceInfo {} {} {}", deviceType, firmware, serialNumber));
}

void FakeRecorder::Flush() {
  std::lock_guard lock(log_->mutex_);
  log_->calls_.emplace_back("Flush");
}

std::filesystem::path FakeRecorder::GetFilePath() const {
  std::lock_guard lock(log_->mutex_);
  // The path is only put together here, and stays empty until an Open has succeeded.
  return log_->folder_.empty() ? log_->folder_ : log_->folder_ / "session_eeg.h5";
}

std::filesystem::path FakeRecorder::GetUserActivityFilePath() const {
  std::lock_guard lock(log_->mutex_);
  return log_->folder_.empty() ? log_->folder_ : log_->folder_ / "user_activity.json";
}

std::vector<std::string> RecorderLog::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> RecorderLog::ChannelNames() const {
  std::lock_guard lock(mutex_);
  return channelNames_;
}

std::size_t RecorderLog::EegSamples() const {
  std::lock_guard lock(mutex_);
  return eegSamples_;
}

std::vector<std::vector<std::int64_t>> RecorderLog::PPGTimePoints() const {
  std::lock_guard lock(mutex_);
  return ppgTimePoints_;
}

}  // namespace lumaro::test

namespace lumaro::test {

void RecorderLog::FailWith(std::string error) {
  std::lock_guard lock(mutex_);
  // Nothing throws because of this: later calls are noted as before, and the error shows only
  // through GetError. No method clears it again.
  error_ = std::move(error);
}

void RecorderLog::FailOpenWith(std::string error) {
  std::lock_guard lock(mutex_);
  openError_ = std::move(error);
}

bool FakeRecorder::KeepRecording() {
  std::lock_guard lock(log_->mutex_);
  return !log_->folder_.empty();
}

std::optional<std::string> FakeRecorder::GetError() const {
  std::lock_guard lock(log_->mutex_);
  return log_->error_;
}

}  // namespace lumaro::test
