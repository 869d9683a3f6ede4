#include "Source/Collector/data_io_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "Include/Utils/exception.h"
#include "Include/Utils/time.h"
#include "Source/Utils/environment.h"

namespace kestrel::utils {

namespace {

// The file name as the text HDF5 opens.
std::string Utf8Path(const std::filesystem::path& path) { return WideToUtf8(path.u16string()); }

// The system error that HDF5's file driver recorded on the current error
// stack ("..., errno = 28, error message = ..."), or 0. Read before any other
// HDF5 call, which would clear the stack.
int SystemErrorOnStack() {
  int found = 0;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_DOWNWARD,
      [](unsigned, const H5E_error2_t* entry, void* data) -> herr_t {
        auto* error = static_cast<int*>(data);
        if (*error == 0 && entry != nullptr && entry->desc != nullptr) {
          if (const char* at = std::strstr(entry->desc, "errno = ")) {
            *error = std::atoi(at + std::strlen("errno = "));
          }
        }
        return 0;
      },
      &found);
  return found;
}

// Room for the file structure that a block adds (chunk index nodes, object
// header changes, HDF5's 2 KiB allocation blocks), far more than it needs.
constexpr std::uint64_t kStructureReserveBytes = 64 * 1024;

// Makes sure the disk has `bytes` more for the file beyond its present end,
// before HDF5 writes: a write that HDF5 starts and the disk refuses leaves its
// structure pointing past the end of the file, which then no longer opens.
// 0, or the system error (ENOSPC, EDQUOT, EFBIG under a file size limit, ...).
int ReserveSpace(const std::filesystem::path& path, std::uint64_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  struct stat status {};
  int error = ::fstat(fd, &status) == 0 ? 0 : errno;
  if (error == 0) {
    error = ::posix_fallocate(fd, status.st_size, static_cast<off_t>(bytes));
    if (error == EOPNOTSUPP || error == EINVAL) {
      error = 0;  // a file system that cannot reserve: HDF5's own write decides
    }
  }
  ::close(fd);
  return error;
}

// Gives back what ReserveSpace took and HDF5 did not use, so that the file
// ends where HDF5 ends it.
void ReleaseSpace(const std::filesystem::path& path, const H5::H5File& file) {
  hsize_t used = 0;
  try {
    used = file.getFileSize();
  } catch (const H5::Exception&) {
    return;
  }
  struct stat status {};
  if (used > 0 && ::stat(path.c_str(), &status) == 0 && static_cast<hsize_t>(status.st_size) > used) {
    [[maybe_unused]] const int truncated = ::truncate(path.c_str(), static_cast<off_t>(used));
  }
}

}  // namespace

H5::StrType VariableStringType() {
  H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
  type.setCset(H5T_CSET_ASCII);
  type.setStrpad(H5T_STR_NULLTERM);
  return type;
}

DataIOStream::DataIOStream(std::filesystem::path path, FileIOOperation operation, const std::string& loggerName,
                           std::shared_ptr<H5::H5File> file, std::string datasetName, std::string attributeName,
                           std::string startTimeAttributeName, const H5::CompType& recordType)
    : path_(std::move(path)),
      file_(std::move(file)),
      recordType_(recordType),
      operation_(operation),
      datasetName_(std::move(datasetName)),
      attributeName_(std::move(attributeName)),
      startTimeAttributeName_(std::move(startTimeAttributeName)),
      logger_(std::make_shared<spdlog::logger>(CreateLogger(loggerName))) {
  // Errors are reported by the catch sites, with the stream's own context.
  H5::Exception::dontPrint();
  if (!file_) {
    InitializeFile(operation);
  }
}

DataIOStream::~DataIOStream() = default;

void DataIOStream::InitializeFile(FileIOOperation operation) {
  unsigned flags = 0;
  switch (operation) {
    case FileIOOperation::Create: flags = H5F_ACC_TRUNC; break;
    case FileIOOperation::Read: flags = H5F_ACC_RDONLY; break;
    case FileIOOperation::ReadWrite: flags = H5F_ACC_RDWR; break;
    default: return;
  }
  try {
    file_ = std::make_shared<H5::H5File>(Utf8Path(path_), flags);
  } catch (const H5::Exception& e) {
    throw Exception(e.getDetailMsg());
  }
}

bool DataIOStream::HasFile(const char* what) {
  if (file_) {
    return true;
  }
  if (!reportedNoFile_) {
    reportedNoFile_ = true;
    logger_->error("{} ignored: the stream has no open file [{}]", what, path_.string());
  }
  return false;
}

std::size_t DataIOStream::BlockLength(std::size_t samples, std::size_t timePoints) {
  if (samples != timePoints) {
    logger_->warn("Block of {} samples with {} time points: writing {}", samples, timePoints,
                  std::min(samples, timePoints));
  }
  return std::min(samples, timePoints);
}

DataIOStream::WriteFailure DataIOStream::FailureOf(int systemError) {
  switch (systemError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return WriteFailure::NoSpace;
    default: return WriteFailure::Other;
  }
}

bool DataIOStream::IsWriting(const char* what) {
  if (!HasFile(what)) {
    return false;
  }
  if (failure_ == WriteFailure::None) {
    return true;
  }
  if (!reportedStopped_) {
    reportedStopped_ = true;
    logger_->warn("{} ignored: the stream stopped after a failed write [{}]", what, path_.string());
  }
  return false;
}

void DataIOStream::PushTime(std::int64_t ticks) {
  if (times_.empty()) {
    bufferedSince_ = ToTicks(Now());
  }
  times_.push_back(ticks);
}

void DataIOStream::FlushWhenFull(std::size_t threshold, const char* failure) {
  const bool full = Size() >= threshold;
  const bool due = Size() > 0 && ToTicks(Now()) - bufferedSince_ >= kFlushIntervalTicks;
  if ((full || due) && !Flush(threshold)) {
    logger_->error(failure);
  }
}

void DataIOStream::ClearBuffers() {
  Clear();
  times_.clear();
}

void DataIOStream::Stop(WriteFailure failure) {
  failure_ = failure;
  ClearBuffers();
  // The set-back extent (or the removed dataset) goes to the file now, where
  // the disk still takes it; whatever does not stays as the last flush left it.
  try {
    file_->flush(H5F_SCOPE_GLOBAL);
  } catch (const H5::Exception&) {
  }
  ReleaseSpace(path_, *file_);
}

bool DataIOStream::FlushBuffer() { return Flush(0); }

bool DataIOStream::Flush(std::size_t minimumChunk) {
  if (!HasFile("Flush")) {
    return false;
  }
  if (failure_ != WriteFailure::None) {
    return false;
  }
  if (!dataset_) {
    return CreateDataset(minimumChunk);
  }
  if (Size() == 0) {
    return true;
  }
  if (!Reserve(2 * ChunkRecords())) {
    return false;
  }
  // Unknown until the extent is read: a failure before that leaves the extent alone
  // rather than cutting the dataset to nothing.
  std::optional<hsize_t> written;
  try {
    written = dataset_->getSpace().getSimpleExtentNpoints();
    AppendBuffer();
    file_->flush(H5F_SCOPE_GLOBAL);
  } catch (const H5::Exception& e) {
    const auto failure = FailureOf(SystemErrorOnStack());
    H5::Exception::printErrorStack();
    logger_->error("FlushBuffer failed: [{}] [{}]", path_.string(), attributeText_);
    logger_->debug("{}", e.getDetailMsg());
    // The file declares only the records that reached it, never a block of
    // zeros where the write failed.
    if (written && H5Dset_extent(dataset_->getId(), &*written) < 0) {
      logger_->error("The dataset could not be set back to {} records [{}]", *written, path_.string());
    }
    Stop(failure);
    return false;
  } catch (const std::exception& e) {
    logger_->error("Unknown exception: {}", e.what());
    if (written) H5Dset_extent(dataset_->getId(), &*written);
    Stop(WriteFailure::Other);
    return false;
  }
  ReleaseSpace(path_, *file_);
  ClearBuffers();
  return true;
}

bool DataIOStream::Reserve(std::size_t extraRecords) {
  const std::uint64_t bytes = (Size() + extraRecords) * recordType_.getSize() + kStructureReserveBytes;
  const int error = ReserveSpace(path_, bytes);
  if (error == 0) {
    return true;
  }
  logger_->error("No room for {} records in [{}]: {}", Size(), path_.string(), std::strerror(error));
  Stop(FailureOf(error));
  return false;
}

std::size_t DataIOStream::ChunkRecords() const {
  try {
    hsize_t chunk = 0;
    if (dataset_ && dataset_->getCreatePlist().getChunk(1, &chunk) == 1) {
      return static_cast<std::size_t>(chunk);
    }
  } catch (const H5::Exception&) {
  }
  return 0;
}

void DataIOStream::AppendBuffer() {
  UpdateTimestamps();
  hsize_t size = dataset_->getSpace().getSimpleExtentNpoints();
  hsize_t count = Size();
  hsize_t extended = size + count;
  dataset_->extend(&extended);
  H5::DataSpace fileSpace = dataset_->getSpace();
  fileSpace.selectHyperslab(H5S_SELECT_SET, &count, &size);
  H5::DataSpace memorySpace(1, &count);
  dataset_->write(Data(), recordType_, memorySpace, fileSpace);
}

bool DataIOStream::CreateDataset(std::size_t minimumChunk) {
  if (times_.empty()) {
    return true;
  }
  if (!Reserve(std::max(Size(), minimumChunk))) {
    return false;
  }
  try {
    startTime_ = times_.front();
    UpdateTimestamps();
    hsize_t size = Size();
    hsize_t chunk = std::max<hsize_t>(size, minimumChunk);
    hsize_t maximum = H5S_UNLIMITED;
    H5::DataSpace space(1, &size, &maximum);
    H5::DSetCreatPropList properties;
    properties.setChunk(1, &chunk);
    H5::DataSet dataset = file_->createDataSet(datasetName_, recordType_, space, properties);
    dataset_ = dataset;
    dataset.write(Data(), recordType_);

    const H5::StrType text = VariableStringType();
    H5::Attribute description = dataset.createAttribute(attributeName_, text, H5::DataSpace(H5S_SCALAR));
    description.write(text, attributeText_);
    H5::Attribute start =
        dataset.createAttribute(startTimeAttributeName_, H5::PredType::STD_I64LE, H5::DataSpace(H5S_SCALAR));
    const std::int64_t startMicroseconds = startTime_ / 10;
    start.write(H5::PredType::NATIVE_INT64, &startMicroseconds);
    file_->flush(H5F_SCOPE_GLOBAL);
  } catch (const H5::Exception& e) {
    const auto failure = FailureOf(SystemErrorOnStack());
    H5::Exception::printErrorStack();
    logger_->error("Failed to create dataset: [{}] [{}]", path_.string(), attributeText_);
    logger_->debug("{}", e.getDetailMsg());
    // Records reach the disk only with the file's flush: a dataset made by a
    // failed first write would read as zeros, so it goes.
    if (dataset_) {
      dataset_.reset();
      try {
        file_->unlink(datasetName_);
      } catch (const H5::Exception&) {
      }
    }
    Stop(failure);
    return false;
  }
  ReleaseSpace(path_, *file_);
  ClearBuffers();
  return true;
}

nlohmann::json DataIOStream::ReadDeviceInfo() {
  if (!HasFile("ReadDeviceInfo")) {
    return nullptr;
  }
  std::string text;
  try {
    if (!dataset_) {
      dataset_ = file_->openDataSet(datasetName_);
    }
    H5::Attribute attribute = dataset_->openAttribute(attributeName_);
    attribute.read(attribute.getStrType(), text);
  } catch (const H5::Exception& e) {
    H5::Exception::printErrorStack();
    logger_->error("ReadDeviceInfo failed: [{}] [{}]", path_.string(), attributeText_);
    logger_->debug("{}", e.getDetailMsg());
    return nullptr;
  }
  if (text.empty()) {
    return nullptr;
  }
  return nlohmann::json::parse(text);
}

}  // namespace kestrel::utils
