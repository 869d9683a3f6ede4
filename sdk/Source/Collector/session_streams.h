#pragma once

#include <filesystem>
#include <string>

#include "Source/Collector/io_streams.h"

namespace kestrel::utils {

// The four streams of one recording file, sharing the file that the EEG stream
// opens: EEG, PPG, accelerometer, gyroscope. Used by one thread at a time; the
// file closes when the last of them is destroyed.
class SessionStreams {
 public:
  // Opens the file with the operation; a file that cannot be opened throws
  // kestrel::Exception.
  SessionStreams(const std::filesystem::path& path, FileIOOperation operation);
  SessionStreams(const SessionStreams&) = delete;
  SessionStreams& operator=(const SessionStreams&) = delete;

  // Writes the root attribute "FileDeviceInfo": three texts in order. A failure
  // (for example a second call) is logged "Failed to create file attributes: [{}]"
  // and leaves the file as it was.
  void WriteDeviceInfo(const std::string& first, const std::string& second, const std::string& third);

  EEGIOStream eeg;
  PPGIOStream ppg;
  AccelerometerIOStream accelerometer;
  GyroscopeIOStream gyroscope;
};

}  // namespace kestrel::utils
