#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <H5Cpp.h>
#include <spdlog/logger.h>
#include <nlohmann/json.hpp>

namespace kestrel::utils {

// One stream of a session's recording file: one extendible dataset of compound
// records at the file's root, with a JSON description attribute and the
// absolute start time (microseconds since 1970) of the stream's first record.
//
// A stream buffers its records in memory and appends them to its dataset in
// blocks; the dataset does not exist before the first block, and a stream that
// never receives a sample leaves none. Records carry their time as milliseconds
// since the stream's first record. A stream is used by one thread at a time and
// writes nothing when it is destroyed: records still buffered are not kept.
class DataIOStream {
 public:
  // The longest a buffered record waits before it is written, whatever the
  // block size: a process that is killed loses at most this much.
  static constexpr std::int64_t kFlushIntervalTicks = 3 * 10'000'000;
  // The longest description text read back from a file: far beyond what any
  // device's channel names take.
  static constexpr std::size_t kMaxAttributeTextBytes = 64 * 1024;

  enum class FileIOOperation : std::int32_t {
    Create = 0,     // created; an existing file is emptied
    Read = 1,       // opened read-only
    ReadWrite = 2,  // opened read-write
  };

  virtual ~DataIOStream();
  DataIOStream(const DataIOStream&) = delete;
  DataIOStream& operator=(const DataIOStream&) = delete;

  // Builds the JSON text that the dataset's description attribute receives
  // when the dataset is created.
  virtual void SetAttributes(const std::vector<std::string>& channelNames, std::int32_t deviceType) = 0;

  // Why a stream stopped writing.
  enum class WriteFailure : std::int32_t {
    None = 0,
    NoSpace = 1,  // the disk is full, or the file may not grow (quota, size limit)
    Other = 2,    // any other failure of the file
  };
  // The failure that a system error (errno) stands for.
  static WriteFailure FailureOf(int systemError);

  // Appends the buffered records to the file (the first time, creates the
  // dataset with its attributes) and flushes the file, data and structure, so
  // that the file reads back whatever happens to the process next. Without an
  // open file it does nothing, logs once and returns false. Never throws.
  //
  // A failed write stops the stream: the dataset is set back to the records
  // that reached the file, the buffered records are dropped, and every later
  // Write and FlushBuffer does nothing (FlushBuffer returns false). Failure()
  // says why.
  bool FlushBuffer();
  // Makes the dataset now, empty, chunked by `chunkRecords`, with its
  // description (its start time follows with the first records), so that the
  // file holds it from the start whatever happens next. False, with the stream
  // stopped, when it could not be made.
  bool CreateEmptyDataset(std::size_t chunkRecords);
  bool HasDataset() const { return dataset_.has_value(); }
  // The records the dataset holds in the file (buffered ones not counted); 0
  // without a dataset or when its extent cannot be read.
  std::uint64_t RecordsInFile() const;
  WriteFailure Failure() const { return failure_; }
  // The description attribute parsed as JSON: null when the text is empty or
  // cannot be read (logged "ReadDeviceInfo failed: [{}] [{}]"). Text that is not
  // JSON throws the JSON library's parse error.
  nlohmann::json ReadDeviceInfo();

  const std::filesystem::path& Path() const { return path_; }
  const std::shared_ptr<H5::H5File>& File() const { return file_; }
  const std::string& AttributeText() const { return attributeText_; }
  // 100 ns ticks of the first record of the first written block; 0 before it.
  std::int64_t StartTime() const { return startTime_; }
  // The number of buffered records.
  virtual std::size_t Size() const = 0;
  // Whether the stream has an open file; without one, the first call logs that
  // `what` was ignored.
  bool HasFile(const char* what);
  spdlog::logger& Logger() const { return *logger_; }

 protected:
  // Opens the file unless a shared one is given (InitializeFile with the
  // operation). A file that cannot be opened throws kestrel::Exception.
  DataIOStream(std::filesystem::path path, FileIOOperation operation, const std::string& loggerName,
               std::shared_ptr<H5::H5File> file, std::string datasetName, std::string attributeName,
               std::string startTimeAttributeName, const H5::CompType& recordType);

  // Creates, truncates or opens the file; any other operation value opens nothing.
  void InitializeFile(FileIOOperation operation);
  // The time buffer's entry of one record.
  void PushTime(std::int64_t ticks);
  // Flushes the buffer when it reached the threshold, or when its oldest record
  // has waited kFlushInterval (on the library's clock); a failure logs `failure`.
  // A dataset made by a flush on time is chunked by the threshold, as one made
  // by a full buffer is.
  void FlushWhenFull(std::size_t threshold, const char* failure);
  // Whether the stream still takes records (it has a file and no write failed).
  bool IsWriting(const char* what);
  // Of a block whose samples and time points differ in length, the shorter
  // length, with a warning.
  std::size_t BlockLength(std::size_t samples, std::size_t timePoints);

  // Writes every buffered record's millisecond offset from the start time.
  virtual void UpdateTimestamps() = 0;
  // The first buffered record.
  virtual const void* Data() const = 0;
  virtual const void* At(std::size_t index) const = 0;
  // Empties the record buffer.
  virtual void Clear() = 0;

  static std::uint32_t TimestampOf(std::int64_t ticks, std::int64_t startTime) {
    return static_cast<std::uint32_t>((ticks - startTime) / 10000);
  }

  std::filesystem::path path_;
  std::shared_ptr<H5::H5File> file_;
  H5::CompType recordType_;
  std::optional<H5::DataSet> dataset_;
  FileIOOperation operation_;
  std::string attributeText_;
  std::string datasetName_;
  std::string attributeName_;
  std::string startTimeAttributeName_;
  std::shared_ptr<spdlog::logger> logger_;
  std::int64_t startTime_ = 0;
  std::vector<std::int64_t> times_;

 private:
  // FlushBuffer with the dataset's chunk at least `minimumChunk` records.
  bool Flush(std::size_t minimumChunk);
  // The first write of the stream: the dataset sized as the buffer and chunked
  // as the buffer or `minimumChunk`, whichever is larger, its records, its two
  // attributes. False when the dataset was not made.
  bool CreateDataset(std::size_t minimumChunk);
  // Makes sure the disk takes the buffered records and `extraRecords` more
  // before HDF5 writes them; otherwise stops the stream and returns false.
  bool Reserve(std::size_t extraRecords);
  // Drops a dataset that a failed first write made (it would read as zeros: records
  // reach the disk only with the file's flush).
  void DiscardDataset();
  // The description attribute, respectively the start-time attribute, of the dataset.
  void WriteDescription(H5::DataSet& dataset);
  void WriteStartTime(H5::DataSet& dataset);
  // The dataset's chunk length in records; 0 without a dataset.
  std::size_t ChunkRecords() const;
  // Extends the dataset by the buffered records and writes them.
  void AppendBuffer();
  // After a failed write: drops the buffers, keeps the dataset at the records
  // that reached the file and stops the stream.
  void Stop(WriteFailure failure);
  void ClearBuffers();

  // Whether the start-time attribute is in the file (it is written with the first records).
  bool startWritten_ = false;
  bool reportedNoFile_ = false;
  bool reportedStopped_ = false;
  WriteFailure failure_ = WriteFailure::None;
  // When the oldest buffered record arrived (library clock, 100 ns ticks).
  std::int64_t bufferedSince_ = 0;
};

using FileIOOperation = DataIOStream::FileIOOperation;

// The variable-length, null-terminated ASCII string type of every text in the file.
H5::StrType VariableStringType();

// Turns off HDF5's own printing of its error stacks for the calling thread (the
// stacks are kept per thread): the library logs HDF5's failures itself.
void SilenceHdf5Errors();
// The failure's text with the innermost cause on HDF5's error stack (for
// example "H5Fopen failed (truncated file: eof = 800, ...)"). Called first in
// the handler: any other HDF5 call clears the stack.
std::string Hdf5Failure(const H5::Exception& failure);

// Whether the dataset's stored records are exactly `expected`: a compound of the
// same size whose members have the same names, offsets and types, in order, in a
// one-dimensional space, with no filters. A read of such a dataset converts
// nothing; HDF5's conversion of a damaged type is never reached. The error names
// what differs.
std::expected<void, std::string> CheckRecordType(const H5::DataSet& dataset, const H5::CompType& expected);

// The texts of a variable-length string attribute of `file` (opened from
// `path`), read from the file's global heap by the library itself, each at most
// `maxBytes` long, at most `maxTexts` of them. HDF5's reading of a global heap
// is never used: a damaged heap makes it loop for ever, where this refuses it.
// The error names what is wrong.
std::expected<std::vector<std::string>, std::string> ReadTextAttribute(const H5::H5File& file,
                                                                       const std::filesystem::path& path,
                                                                       const H5::Attribute& attribute,
                                                                       std::size_t maxTexts, std::size_t maxBytes);

}  // namespace kestrel::utils
