#include "Source/Collector/session_recorder.h"
#include "Source/Collector/session_recorder_factory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "Include/Core/device_payloads.h"
#include "Include/Core/device_records.h"
#include "Include/Utils/exception.h"
#include "Source/Utils/environment.h"

namespace kestrel::utils {
namespace {

// Room for a new file's structure, far more than it needs.
constexpr off_t kNewFileBytes = 64 * 1024;
// The EEG dataset's chunk: about 4 s at 250 Hz, 20 KiB.
constexpr std::size_t kEEGChunkRecords = 1024;

// What GetError says once the recording stopped.
std::string StopReason(DataIOStream::WriteFailure failure) {
  return failure == DataIOStream::WriteFailure::NoSpace ? "Recording stopped: not enough disk space"
                                                        : "Recording stopped: the recording file could not be written";
}

// Whether the disk takes a new file at `path` (made empty, as the recording's
// creation makes it): 0, or the error of a full disk (ENOSPC, EDQUOT, EFBIG).
// HDF5 must not start a file it cannot make whole: it could not close it.
int ProbeNewFile(const std::filesystem::path& path) {
  // Health data: readable by the user alone (HDF5 keeps the mode of the file it truncates).
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return 0;  // HDF5 reports what keeps it from creating the file
  }
  [[maybe_unused]] const int restricted = ::fchmod(fd, 0600);
  const int error = ::posix_fallocate(fd, 0, kNewFileBytes);
  [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
  ::close(fd);
  if (error != 0 && DataIOStream::FailureOf(error) == DataIOStream::WriteFailure::NoSpace) {
    // No empty file is left for a listing to trip on.
    ::unlink(path.c_str());
    return error;
  }
  return 0;
}

}  // namespace

SessionRecorder::SessionRecorder(std::filesystem::path folder)
    : folder_(std::move(folder)), logger_(CreateLogger("SessionRecorder", folder_, std::nullopt, "Logs")) {}

void SessionRecorder::Open(const std::filesystem::path& sessionFolder, const std::vector<std::string>& channelNames,
                           std::int32_t deviceType) {
  CreatePrivateDirectories(sessionFolder);
  const auto previousPath = eegFilePath_;
  eegFilePath_ = sessionFolder / "session_eeg.h5";
  userActivityFilePath_ = sessionFolder / "user_activity.json";
  // A file still open cannot be created anew: the streams on the same file go
  // first. Streams on another file stay until the new ones exist.
  std::error_code error;
  if (streams_ && std::filesystem::equivalent(previousPath, eegFilePath_, error)) {
    streams_.reset();
  }
  if (const int noRoom = ProbeNewFile(eegFilePath_); noRoom != 0) {
    const std::string reason = StopReason(DataIOStream::WriteFailure::NoSpace);
    logger_.error("{} [{}]: {}", reason, eegFilePath_.string(), std::strerror(noRoom));
    if (!streams_) {
      error_ = reason;
    }
    throw Exception(fmt::format("{}: {}", reason, eegFilePath_.string()));
  }
  auto streams = std::make_unique<SessionStreams>(eegFilePath_, FileIOOperation::Create);
  streams->eeg.SetAttributes(channelNames, deviceType);
  streams->ppg.SetAttributes(channelNames, deviceType);
  streams->accelerometer.SetAttributes(channelNames, deviceType);
  streams->gyroscope.SetAttributes(channelNames, deviceType);
  // The EEG dataset is in the file from the start, in small chunks, so that
  // the file is a recording (with no records yet) whenever the process ends,
  // and the first block needs little room.
  if (!streams->eeg.CreateEmptyDataset(kEEGChunkRecords)) {
    const std::string reason = StopReason(streams->eeg.Failure());
    streams.reset();
    std::error_code ignored;
    std::filesystem::remove(eegFilePath_, ignored);
    logger_.error("{} [{}]: the EEG dataset could not be made", reason, eegFilePath_.string());
    if (!streams_) {
      error_ = reason;
    }
    throw Exception(fmt::format("{}: {}", reason, eegFilePath_.string()));
  }
  streams_ = std::move(streams);
  error_.reset();
  // The new file's structure goes to the disk at once, so that a process
  // killed before the first block still leaves a file that opens.
  try {
    streams_->eeg.File()->flush(H5F_SCOPE_GLOBAL);
  } catch (const H5::Exception& e) {
    error_ = StopReason(DataIOStream::WriteFailure::Other);
    logger_.error("{} [{}]: {}", *error_, eegFilePath_.string(), Hdf5Failure(e));
  }
}

bool SessionRecorder::IsOpen(const char* what) {
  if (streams_) {
    return true;
  }
  if (!reportedClosed_) {
    reportedClosed_ = true;
    logger_.error("{} ignored: the recorder has no open file", what);
  }
  return false;
}

bool SessionRecorder::IsRecording(const char* what) {
  if (!IsOpen(what)) {
    return false;
  }
  if (error_) {
    return false;
  }
  using Failure = DataIOStream::WriteFailure;
  Failure failure = Failure::None;
  for (const DataIOStream* stream : std::initializer_list<const DataIOStream*>{
           &streams_->eeg, &streams_->ppg, &streams_->accelerometer, &streams_->gyroscope}) {
    if (stream->Failure() != Failure::None) {
      failure = stream->Failure();
      break;
    }
  }
  if (failure == Failure::None) {
    return true;
  }
  error_ = StopReason(failure);
  logger_.error("{} [{}]; the file keeps what was written before", *error_, eegFilePath_.string());
  return false;
}

void SessionRecorder::WriteEEG(const std::vector<std::vector<float>>& samples,
                               const std::vector<std::int64_t>& timePoints) {
  if (IsRecording("EEG write")) {
    streams_->eeg.Write(samples, timePoints);
    IsRecording("EEG write");
  }
}

void SessionRecorder::WritePPG(const std::vector<std::vector<float>>& samples,
                               const std::vector<std::int64_t>& timePoints) {
  if (IsRecording("PPG write")) {
    streams_->ppg.Write(samples, timePoints);
    IsRecording("PPG write");
  }
}

void SessionRecorder::WriteMEMS(const std::vector<mems::MEMSData>& samples,
                                const std::vector<std::int64_t>& timePoints) {
  if (!IsRecording("Motion write")) {
    return;
  }
  std::vector<std::array<float, 3>> accelerometer;
  std::vector<std::array<float, 3>> gyroscope;
  accelerometer.reserve(samples.size());
  gyroscope.reserve(samples.size());
  for (const auto& sample : samples) {
    accelerometer.push_back({sample.accelerometer.x, sample.accelerometer.y, sample.accelerometer.z});
    gyroscope.push_back({sample.gyroscope.x, sample.gyroscope.y, sample.gyroscope.z});
  }
  streams_->accelerometer.Write(accelerometer, timePoints);
  if (IsRecording("Motion write")) {
    streams_->gyroscope.Write(gyroscope, timePoints);
    IsRecording("Motion write");
  }
}

void SessionRecorder::SetDeviceInfo(std::int32_t deviceType, const std::string& firmware,
                                    const std::string& serialNumber) {
  if (IsRecording("Device information")) {
    streams_->WriteDeviceInfo(firmware, serialNumber,
                              std::string(device::GetDeviceTypeName(static_cast<device::DeviceType>(deviceType))));
  }
}

bool SessionRecorder::KeepRecording() {
  if (eegFilePath_.empty()) {
    return false;
  }
  noRecords_ = false;
  if (streams_ && streams_->eeg.Path() == eegFilePath_ && streams_->eeg.HasDataset()) {
    if (streams_->eeg.RecordsInFile() > 0) {
      return true;
    }
    noRecords_ = true;
    logger_.info("The recording [{}] holds no records; it stays in the session folder and is not uploaded",
                 eegFilePath_.string());
    return false;
  }
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(eegFilePath_, error))) {
    return false;
  }
  if (streams_ && streams_->eeg.Path() == eegFilePath_) {
    streams_.reset();
  }
  auto aside = eegFilePath_;
  aside += ".unreadable";
  std::filesystem::rename(eegFilePath_, aside, error);
  logger_.warn("The recording [{}] has no EEG dataset; set aside{}", eegFilePath_.string(),
               error ? " failed: " + error.message() : std::string());
  return false;
}

void SessionRecorder::Flush() {
  if (!IsRecording("Flush")) {
    if (error_) {
      logger_.error("Flush error");
    }
    return;
  }
  // In order, up to the first failed write, after which the recorder stops.
  for (DataIOStream* stream : std::initializer_list<DataIOStream*>{&streams_->eeg, &streams_->ppg,
                                                                   &streams_->accelerometer, &streams_->gyroscope}) {
    if (!stream->FlushBuffer()) {
      logger_.error("Flush error");
      IsRecording("Flush");
      return;
    }
  }
}

}  // namespace kestrel::utils

namespace kestrel::utils {

std::unique_ptr<SessionRecorderService> MakeSessionRecorder(const std::filesystem::path& folder) {
  return std::make_unique<SessionRecorder>(folder);
}

}  // namespace kestrel::utils
