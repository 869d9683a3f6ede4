#include "Source/Collector/session_recorder.h"
#include "Source/Collector/session_recorder_factory.h"

#include <system_error>

#include "Source/Devices/device_payloads.h"
#include "Source/Devices/device_records.h"
#include "Source/Utils/environment.h"

namespace kestrel::utils {

SessionRecorder::SessionRecorder(std::filesystem::path folder)
    : folder_(std::move(folder)), logger_(CreateLogger("SessionRecorder", folder_, std::nullopt, "Logs")) {}

void SessionRecorder::Open(const std::filesystem::path& sessionFolder, const std::vector<std::string>& channelNames,
                           std::int32_t deviceType) {
  std::filesystem::create_directories(sessionFolder);
  const auto previousPath = eegFilePath_;
  eegFilePath_ = sessionFolder / "session_eeg.h5";
  userActivityFilePath_ = sessionFolder / "user_activity.json";
  // A file still open cannot be created anew: the streams on the same file go
  // first. Streams on another file stay until the new ones exist.
  std::error_code error;
  if (streams_ && std::filesystem::equivalent(previousPath, eegFilePath_, error)) {
    streams_.reset();
  }
  auto streams = std::make_unique<SessionStreams>(eegFilePath_, FileIOOperation::Create);
  streams->eeg.SetAttributes(channelNames, deviceType);
  streams->ppg.SetAttributes(channelNames, deviceType);
  streams->accelerometer.SetAttributes(channelNames, deviceType);
  streams->gyroscope.SetAttributes(channelNames, deviceType);
  streams_ = std::move(streams);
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

void SessionRecorder::WriteEEG(const std::vector<std::vector<float>>& samples,
                               const std::vector<std::int64_t>& timePoints) {
  if (IsOpen("EEG write")) {
    streams_->eeg.Write(samples, timePoints);
  }
}

void SessionRecorder::WritePPG(const std::vector<std::vector<float>>& samples,
                               const std::vector<std::int64_t>& timePoints) {
  if (IsOpen("PPG write")) {
    streams_->ppg.Write(samples, timePoints);
  }
}

void SessionRecorder::WriteMEMS(const std::vector<mems::MEMSData>& samples,
                                const std::vector<std::int64_t>& timePoints) {
  if (!IsOpen("Motion write")) {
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
  streams_->gyroscope.Write(gyroscope, timePoints);
}

void SessionRecorder::SetDeviceInfo(std::int32_t deviceType, const std::string& firmware,
                                    const std::string& serialNumber) {
  if (IsOpen("Device information")) {
    streams_->WriteDeviceInfo(firmware, serialNumber,
                              std::string(device::GetDeviceTypeName(static_cast<device::DeviceType>(deviceType))));
  }
}

void SessionRecorder::Flush() {
  if (!IsOpen("Flush")) {
    return;
  }
  // Every stream is flushed, also after one failed.
  const bool eeg = streams_->eeg.FlushBuffer();
  const bool ppg = streams_->ppg.FlushBuffer();
  const bool accelerometer = streams_->accelerometer.FlushBuffer();
  const bool gyroscope = streams_->gyroscope.FlushBuffer();
  if (!(eeg && ppg && accelerometer && gyroscope)) {
    logger_.error("Flush error");
  }
}

}  // namespace kestrel::utils

namespace kestrel::utils {

std::unique_ptr<SessionRecorderService> MakeSessionRecorder(const std::filesystem::path& folder) {
  return std::make_unique<SessionRecorder>(folder);
}

}  // namespace kestrel::utils
