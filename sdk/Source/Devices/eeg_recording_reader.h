#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Source/Collector/io_streams.h"

namespace H5 {
class H5File;
class DataSet;
}  // namespace H5

namespace kestrel::device {

// The EEG records of a session recording ("session_eeg.h5"), read a chunk at a
// time so that a replay holds at most kChunkRows records of it in memory,
// however long the recording is or claims to be. Used on one thread at a time.
class EEGRecordingReader {
 public:
  static constexpr std::size_t kChunkRows = 4096;

  // Opens the EEG dataset and reads it through once, a chunk at a time, to
  // check it. A file without a readable EEG dataset gives no rows and says why
  // in ReadError. Throws kestrel::Exception with HDF5's message when the file
  // does not open as HDF5, and when the file is too small for the
  // rows its dataset declares (a damaged or crafted file), when a time stamp is
  // earlier than the one before it (the replay follows the recorded offsets in
  // order), or when a chunk cannot be read.
  explicit EEGRecordingReader(const std::filesystem::path& file);
  ~EEGRecordingReader();
  EEGRecordingReader(const EEGRecordingReader&) = delete;
  EEGRecordingReader& operator=(const EEGRecordingReader&) = delete;

  std::size_t Rows() const { return rows_; }
  // Why the EEG dataset could not be opened; empty when it was.
  const std::string& ReadError() const { return readError_; }
  // The offset of the last row from the first, in 100 ns ticks (0 without rows).
  std::int64_t LastOffset() const { return lastOffset_; }

  // Row `index` (below Rows()); reads the chunk that holds it when it is not
  // the one in memory. Throws kestrel::Exception when that read fails.
  const utils::EEGRecord& Row(std::size_t index);

  // A record's offset from the first record in 100 ns ticks (stored in ms).
  static std::int64_t OffsetTicks(const utils::EEGRecord& record) {
    return static_cast<std::int64_t>(record.timestamp) * 10'000;
  }

 private:
  void Load(std::size_t first);

  std::unique_ptr<H5::H5File> file_;
  std::unique_ptr<H5::DataSet> dataset_;
  std::size_t rows_ = 0;
  std::int64_t lastOffset_ = 0;
  std::vector<utils::EEGRecord> chunk_;
  std::size_t chunkFirst_ = 0;
  std::string readError_;
};

}  // namespace kestrel::device
