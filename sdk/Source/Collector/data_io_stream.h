#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <H5Cpp.h>
#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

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

  // Appends the buffered records to the file (the first time, creates the
  // dataset with its attributes) and flushes the file. False on failure: the
  // records then stay buffered for the next attempt. Without an open file it
  // does nothing, logs once and returns false. Never throws.
  bool FlushBuffer();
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
  void PushTime(std::int64_t ticks) { times_.push_back(ticks); }
  // When the buffer reached the threshold, flushes it; a failure logs `failure`.
  void FlushWhenFull(std::size_t threshold, const char* failure);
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
  // The first write of the stream: the dataset sized and chunked as the buffer,
  // its records, its two attributes. False when the dataset was not made.
  bool CreateDataset();
  void ClearBuffers();

  bool reportedNoFile_ = false;
};

using FileIOOperation = DataIOStream::FileIOOperation;

// The variable-length, null-terminated ASCII string type of every text in the file.
H5::StrType VariableStringType();

}  // namespace kestrel::utils
