#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
  // The largest chunk a recording's EEG dataset may have (a recorder writes far
  // smaller ones): HDF5 holds a whole chunk in memory to read from it.
  static constexpr std::uint64_t kMaxChunkRows = 1 << 20;
  // The longest pause between two recorded rows that a replay plays through
  // (in silence); a longer one is refused as a damaged time stamp.
  static constexpr std::int64_t kMaxGapTicks = 10LL * 60 * 10'000'000;

  // Whether the dataset's stored records are the recorder's EEG records, read
  // without conversion, in chunks of at most kMaxChunkRows. The error says what
  // differs.
  static std::expected<void, std::string> CheckDataset(const H5::DataSet& dataset);
  // The dataset's rows, when the file stores every one of them and each stored
  // chunk they fall in is as large as its layout says and lies inside the file.
  static std::expected<std::uint64_t, std::string> StoredRows(const H5::DataSet& dataset,
                                                              const std::filesystem::path& file);

  // Opens the EEG dataset and reads it through once, a chunk at a time, to
  // check it. A file without a readable EEG dataset gives no rows and says why
  // in ReadError. Throws kestrel::Exception with HDF5's message when the file
  // does not open as HDF5, and when the file is too small for the
  // rows its dataset declares (a damaged or crafted file), when a time stamp is
  // earlier than the one before it (the replay follows the recorded offsets in
  // order), more than kMaxGapTicks after it, or when all of them are the same
  // (a replay spanning no time), or when a chunk cannot be read.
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

// What the listing of recorded sessions needs of a recording: its EEG rows and
// the EEG description (null when its text is empty).
struct RecordingSummary {
  std::uint64_t rows = 0;
  nlohmann::json description;
};

// Reads a recording's summary with every stored type and size checked first,
// so that a damaged file ends in an error that says why, never in a crash or a
// read without end.
std::expected<RecordingSummary, std::string> ReadRecordingSummary(const std::filesystem::path& file);

}  // namespace kestrel::device
