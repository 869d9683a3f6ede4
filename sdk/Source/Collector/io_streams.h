#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Source/Collector/data_io_stream.h"

namespace kestrel::utils {

// The compound records of the file. Their memory layout is the file layout.
struct EEGRecord {
  std::uint32_t timestamp;  // "timestamp_name": ms since the stream's first record
  float eeg1, eeg2, eeg3, eeg4;
};
static_assert(sizeof(EEGRecord) == 20);

struct PPGRecord {
  std::uint32_t timestamp;
  float ppg1;
};
static_assert(sizeof(PPGRecord) == 8);

struct MotionRecord {
  std::uint32_t timestamp;
  float x, y, z;
};
static_assert(sizeof(MotionRecord) == 16);

// An EEG dataset read back: four values per record, and per record its offset
// from the stream's first record in 100 ns ticks (the stored milliseconds × 10000).
struct EEGFileRecords {
  std::vector<std::array<float, 4>> samples;
  std::vector<std::int64_t> times;
};

// The record buffer and the time rules every stream shares.
template <class Record>
class RecordStream : public DataIOStream {
 public:
  std::size_t Size() const override { return records_.size(); }

 protected:
  using DataIOStream::DataIOStream;

  void UpdateTimestamps() override {
    for (std::size_t i = 0; i < records_.size(); ++i) {
      records_[i].timestamp = TimestampOf(times_[i], startTime_);
    }
  }
  const void* Data() const override { return records_.data(); }
  const void* At(std::size_t index) const override { return &records_.at(index); }
  void Clear() override { records_.clear(); }

  std::vector<Record> records_;
};

// "eeg4": the first four values of every sample (missing ones are 0), with
// microsecond time points. Flushes at 10000 buffered records.
class EEGIOStream final : public RecordStream<EEGRecord> {
 public:
  static constexpr std::size_t kFlushThreshold = 10000;

  EEGIOStream(std::filesystem::path path, FileIOOperation operation, std::shared_ptr<H5::H5File> file = nullptr);

  // {"channelCount": names, "channelNames": [...], "deviceType": type}
  void SetAttributes(const std::vector<std::string>& channelNames, std::int32_t deviceType) override;
  // Never throws; see DataIOStream for a stream without a file.
  void Write(const std::vector<std::vector<float>>& samples, const std::vector<std::int64_t>& timePoints);
  // Reads the whole EEG dataset of the file at the stream's path through a file
  // object of its own. Empty (logged "Read EEG from file has failed [{}] [{}]")
  // when the file or the dataset cannot be read.
  EEGFileRecords ReadRecords();

  static H5::CompType RecordType();
};

// "ppg1": the first value of every sample, with microsecond time points.
// Flushes at 3000 buffered records.
class PPGIOStream final : public RecordStream<PPGRecord> {
 public:
  static constexpr std::size_t kFlushThreshold = 3000;

  PPGIOStream(std::filesystem::path path, FileIOOperation operation, std::shared_ptr<H5::H5File> file = nullptr);

  // {"channelCount": "1", "deviceType": type, "intensity": "", "ppgLightType": ""}
  void SetAttributes(const std::vector<std::string>& channelNames, std::int32_t deviceType) override;
  void Write(const std::vector<std::vector<float>>& samples, const std::vector<std::int64_t>& timePoints);

  static H5::CompType RecordType();
};

// The two motion streams: x, y, z per sample with 100 ns time points, taken as
// they are. Flush at 3000 buffered records.
class MotionIOStream : public RecordStream<MotionRecord> {
 public:
  static constexpr std::size_t kFlushThreshold = 3000;

  // {"channelCount": 3, "channelNames": ["X", "Y", "Z"], "deviceType": type}
  void SetAttributes(const std::vector<std::string>& channelNames, std::int32_t deviceType) override;
  void Write(const std::vector<std::array<float, 3>>& samples, const std::vector<std::int64_t>& timePoints);

 protected:
  MotionIOStream(std::filesystem::path path, FileIOOperation operation, std::shared_ptr<H5::H5File> file,
                 const std::string& prefix, const std::string& loggerName, const std::string& memberPrefix,
                 const char* flushFailure);

  static H5::CompType RecordType(const std::string& memberPrefix);

 private:
  const char* flushFailure_;
};

// "accelerometer3"
class AccelerometerIOStream final : public MotionIOStream {
 public:
  AccelerometerIOStream(std::filesystem::path path, FileIOOperation operation,
                        std::shared_ptr<H5::H5File> file = nullptr);
};

// "gyroscope3"
class GyroscopeIOStream final : public MotionIOStream {
 public:
  GyroscopeIOStream(std::filesystem::path path, FileIOOperation operation, std::shared_ptr<H5::H5File> file = nullptr);
};

}  // namespace kestrel::utils
