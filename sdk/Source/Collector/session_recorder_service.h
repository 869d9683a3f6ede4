#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::mems {
struct MEMSData;
}

namespace kestrel::utils {

// What a server session uses of its recorder, which writes the session's raw
// signals to "session_eeg.h5" in the session folder. One per session, built
// with the server's sessions folder. It has no lock: while the session runs,
// Open, the writes and GetError come from the session's writer thread; once
// the session's stop has finished the writer, SetDeviceInfo, Flush,
// KeepRecording, HasNoRecords and the rest come from the session's thread.
// The write operations never throw.
class SessionRecorderService {
 public:
  virtual ~SessionRecorderService() = default;

  // Creates the session folder when needed, sets the paths of "session_eeg.h5"
  // and "user_activity.json" inside it and opens the recording for writing.
  // Throws when the folder or the file cannot be made.
  virtual void Open(const std::filesystem::path& sessionFolder, const std::vector<std::string>& channelNames,
                    std::int32_t deviceType) = 0;
  // One EEG, respectively PPG, block: sample-major values and microsecond time points.
  virtual void WriteEEG(const std::vector<std::vector<float>>& samples,
                        const std::vector<std::int64_t>& timePoints) = 0;
  virtual void WritePPG(const std::vector<std::vector<float>>& samples,
                        const std::vector<std::int64_t>& timePoints) = 0;
  // One motion block with 100 ns time points.
  virtual void WriteMEMS(const std::vector<mems::MEMSData>& samples, const std::vector<std::int64_t>& timePoints) = 0;
  // The device type's name, the firmware and the serial number as attributes.
  virtual void SetDeviceInfo(std::int32_t deviceType, const std::string& firmware, const std::string& serialNumber) = 0;
  // Flushes the streams; a failure is logged by the recorder ("Flush error").
  virtual void Flush() = 0;
  // Why the recording stopped, once a write to the file failed (for example
  // "Recording stopped: not enough disk space"); nullopt while it records. The
  // recorder writes nothing more after a failure: the file keeps the records
  // that reached it and stays readable.
  virtual std::optional<std::string> GetError() const { return std::nullopt; }
  // After the stop's Flush: whether "session_eeg.h5" exists with its EEG
  // dataset, so that it is worth uploading. A file that lacks the dataset is
  // set aside (renamed "session_eeg.h5.unreadable") by the call.
  // A recording that holds no record (a session stopped or killed before its
  // first block reached the file) is not kept either: it stays in the folder.
  virtual bool KeepRecording() = 0;
  // After KeepRecording: whether the recording was made with its EEG dataset
  // but holds no record, so that it stays local and is not uploaded.
  virtual bool HasNoRecords() const { return false; }
  // The path of "session_eeg.h5", respectively "user_activity.json"; empty before Open.
  virtual std::filesystem::path GetFilePath() const = 0;
  virtual std::filesystem::path GetUserActivityFilePath() const = 0;
};

}  // namespace kestrel::utils
