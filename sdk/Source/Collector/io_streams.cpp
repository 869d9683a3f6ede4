/*
 * Buffers EEG, PPG and motion samples as fixed-layout records for a recording file, and reads
 * stored EEG records back. Each write method first asks whether the stream still takes records,
 * then adds one time and one record per sample, and lets the base class decide whether to flush.
 * Times and records are parallel buffers, so a push to one needs a push to the other. Reading
 * opens its own read-only handle and returns only what the file holds, not what is still buffered.
 */
#include "Source/Collector/io_streams.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "Source/Utils/environment.h"

namespace kestrel::utils {

namespace {

// Microsecond time points enter the buffer as 100 ns ticks.
constexpr std::int64_t kTicksPerMicrosecond = 10;

// The offsets must match the record struct's memory layout, because whole records are copied to
// and from it: with four values the floats sit at bytes 4, 8, 12 and 16, after the 32-bit
// timestamp. Member names and order are part of the file format, and ReadRecords refuses a dataset
// where they differ.
H5::CompType MakeRecordType(std::size_t size, const std::vector<std::string>& valueNames) {
  H5::CompType type(size);
  type.insertMember("timestamp_name", 0, H5::PredType::NATIVE_UINT32);
  for (std::size_t i = 0; i < valueNames.size(); ++i) {
    type.insertMember(valueNames[i], sizeof(std::uint32_t) + i * sizeof(float), H5::PredType::NATIVE_FLOAT);
  }
  return type;
}

// Compact JSON, keys in ascending order (the library's default map is ordered).
std::string Compact(const nlohmann::json& document) { return document.dump(); }

}  // namespace

// ---- EEG ----

EEGIOStream::EEGIOStream(std::filesystem::path path, FileIOOperation operation, std::shared_ptr<H5::H5File> file)
    : RecordStream(std::move(path), operation, "EEGIOStream", std::move(file), "eeg4_datasetName",
                   "eeg4_datasetAttribute", "eeg4_datasetAttributeStartTime", RecordType()) {}

H5::CompType EEGIOStream::RecordType() {
  return MakeRecordType(sizeof(EEGRecord), {"eeg1_name", "eeg2_name", "eeg3_name", "eeg4_name"});
}

// Changes only the text in memory. The dataset takes it when it is created, so a later call does
// not reach the file.
void EEGIOStream::SetAttributes(const std::vector<std::string>& channelNames, std::int32_t deviceType) {
  attributeText_ =
      Compact({{"channelCount", channelNames.size()}, {"channelNames", channelNames}, {"deviceType", deviceType}});
}

void EEGIOStream::Write(const std::vector<std::vector<float>>& samples, const std::vector<std::int64_t>& timePoints) {
  if (!IsWriting("EEG write")) {
    return;
  }
  const std::size_t count = BlockLength(samples.size(), timePoints.size());
  for (std::size_t i = 0; i < count; ++i) {
    // A sample 2,500 microseconds after the first is 25,000 ticks later, which TimestampOf cuts
    // down to 2 ms.
    PushTime(timePoints[i] * kTicksPerMicrosecond);
    float values[4] = {0.0F, 0.0F, 0.0F, 0.0F};
    // Missing channels stay 0 and channels past the fourth are dropped.
    std::copy_n(samples[i].begin(), std::min<std::size_t>(4, samples[i].size()), values);
    // The 0 holds the place of the timestamp, which UpdateTimestamps fills in from the buffered
    // times.
    records_.push_back({0, values[0], values[1], values[2], values[3]});
  }
  // Checked once per block, so the buffer can pass the threshold, and an empty block still gives
  // waiting records their chance to be flushed on time.
  FlushWhenFull(kFlushThreshold, "Flush error on EEG write");
}

// A failure is logged and gives an empty result, which a caller cannot tell from a dataset without
// records.
EEGFileRecords EEGIOStream::ReadRecords() {
  EEGFileRecords result;
  SilenceHdf5Errors();
  const auto failed = [this](const std::string& why) {
    logger_->error("Read EEG from file has failed [{}] [{}]: {}", path_.string(), attributeText_, why);
    return EEGFileRecords{};
  };
  try {
    H5::H5File file(WideToUtf8(path_.u16string()), H5F_ACC_RDONLY);
    H5::DataSet dataset = file.openDataSet(datasetName_);
    // Must come before the read: equal size and offsets are what let the records land directly in
    // EEGRecord, and the extent check below counts on unfiltered records of that size.
    if (auto checked = CheckRecordType(dataset, recordType_); !checked) {
      return failed(checked.error());
    }
    H5::Attribute attribute = dataset.openAttribute(attributeName_);
    auto description = ReadTextAttribute(file, path_, attribute, 1, kMaxAttributeTextBytes);
    if (!description || description->size() != 1) {
      return failed(description ? std::string("the description holds no text") : description.error());
    }
    std::int64_t startTime = 0;
    // A dataset created empty has no start time until its first records arrive, so its absence is
    // no error and 0 is logged.
    if (dataset.attrExists(startTimeAttributeName_)) {
      H5::Attribute start = dataset.openAttribute(startTimeAttributeName_);
      const H5::DataType type = start.getDataType();
      // The read below fills a single 64-bit variable, so an attribute with more elements would
      // write past it.
      if (type.getClass() != H5T_INTEGER || type.getSize() != sizeof(std::int64_t) ||
          start.getSpace().getSimpleExtentNpoints() != 1) {
        return failed("the start time is not one 64-bit integer");
      }
      start.read(H5::PredType::NATIVE_INT64, &startTime);
    }
    logger_->info("Read dataset attribute: start time = {}, attribute {}", startTime, description->front());

    const auto declared = static_cast<std::uint64_t>(dataset.getSpace().getSimpleExtentNpoints());
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::file_size(path_, error);
    // Bounds the allocation by what the file could hold: at 20 bytes a record, a 1,000-byte file
    // has room for at most 50. Dividing the file size avoids the overflow that multiplying the
    // declared count could cause.
    if (error || declared > fileSize / sizeof(EEGRecord)) {
      return failed(fmt::format("{} records declared in a file of {} bytes", declared, fileSize));
    }
    const auto size = static_cast<std::size_t>(declared);
    std::vector<EEGRecord> records(size);
    if (size > 0) {
      dataset.read(records.data(), recordType_);
    }
    result.samples.reserve(size);
    result.times.reserve(size);
    for (const auto& record : records) {
      result.samples.push_back({record.eeg1, record.eeg2, record.eeg3, record.eeg4});
      // Milliseconds become 100 ns ticks counted from the stream's start, not absolute times: 250
      // gives 2,500,000. The cast comes first because a 32-bit product would wrap after about 429
      // seconds.
      result.times.push_back(static_cast<std::int64_t>(record.timestamp) * 10000);
    }
  } catch (const H5::Exception& e) {
    return failed(Hdf5Failure(e));
  }
  return result;
}

// ---- PPG ----

PPGIOStream::PPGIOStream(std::filesystem::path path, FileIOOperation operation, std::shared_ptr<H5::H5File> file)
    : RecordStream(std::move(path), operation, "PPGIOStream", std::move(file), "ppg1_datasetName",
                   "ppg1_datasetAttribute", "ppg1_datasetAttributeStartTime", RecordType()) {}

H5::CompType PPGIOStream::RecordType() { return MakeRecordType(sizeof(PPGRecord), {"ppg1_name"}); }

// Channel names are ignored, and the channel count is stored as a JSON string here but as a number
// by the other streams.
void PPGIOStream::SetAttributes(const std::vector<std::string>&, std::int32_t deviceType) {
  attributeText_ =
      Compact({{"channelCount", "1"}, {"deviceType", deviceType}, {"intensity", ""}, {"ppgLightType", ""}});
}

void PPGIOStream::Write(const std::vector<std::vector<float>>& samples, const std::vector<std::int64_t>& timePoints) {
  if (!IsWriting("PPG write")) {
    return;
  }
  const std::size_t count = BlockLength(samples.size(), timePoints.size());
  for (std::size_t i = 0; i < count; ++i) {
    PushTime(timePoints[i] * kTicksPerMicrosecond);
    // Only the first value of a row is kept. An empty row still adds a record, so records and
    // times stay in step.
    records_.push_back({0, samples[i].empty() ? 0.0F : samples[i].front()});
  }
  FlushWhenFull(kFlushThreshold, "Flush error on PPG write");
}

// ---- motion ----

MotionIOStream::MotionIOStream(std::filesystem::path path, FileIOOperation operation, std::shared_ptr<H5::H5File> file,
                               const std::string& prefix, const std::string& loggerName,
                               const std::string& memberPrefix, const char* flushFailure)
    : RecordStream(std::move(path), operation, loggerName, std::move(file), prefix + "_datasetName",
                   prefix + "_datasetAttribute", prefix + "_datasetAttributeStartTime", RecordType(memberPrefix)),
      flushFailure_(flushFailure) {}

H5::CompType MotionIOStream::RecordType(const std::string& memberPrefix) {
  return MakeRecordType(sizeof(MotionRecord),
                        {memberPrefix + "X_name", memberPrefix + "Y_name", memberPrefix + "Z_name"});
}

// Channel count and names are fixed at the three axes, whatever names the caller passes.
void MotionIOStream::SetAttributes(const std::vector<std::string>&, std::int32_t deviceType) {
  attributeText_ = Compact(
      {{"channelCount", 3}, {"channelNames", std::vector<std::string>{"X", "Y", "Z"}}, {"deviceType", deviceType}});
}

void MotionIOStream::Write(const std::vector<std::array<float, 3>>& samples,
                           const std::vector<std::int64_t>& timePoints) {
  if (!IsWriting("Motion write")) {
    return;
  }
  const std::size_t count = BlockLength(samples.size(), timePoints.size());
  for (std::size_t i = 0; i < count; ++i) {
    PushTime(timePoints[i]);
    records_.push_back({0, samples[i][0], samples[i][1], samples[i][2]});
  }
  FlushWhenFull(kFlushThreshold, flushFailure_);
}

// The first prefix names the dataset and its attributes, the second the record members, as in
// "accelerometer3_datasetName" and "accelerometerX_name". The failure text is kept as a pointer,
// so it must outlive the stream, as a literal does.
AccelerometerIOStream::AccelerometerIOStream(std::filesystem::path path, FileIOOperation operation,
                                             std::shared_ptr<H5::H5File> file)
    : MotionIOStream(std::move(path), operation, std::move(file), "accelerometer3", "AccelerometerIOStream",
                     "accelerometer", "Flush error on accelerometer write") {}

GyroscopeIOStream::GyroscopeIOStream(std::filesystem::path path, FileIOOperation operation,
                                     std::shared_ptr<H5::H5File> file)
    : MotionIOStream(std::move(path), operation, std::move(file), "gyroscope3", "GyroscopeIOStream", "gyroscope",
                     "Flush error on gyroscope write") {}

}  // namespace kestrel::utils
