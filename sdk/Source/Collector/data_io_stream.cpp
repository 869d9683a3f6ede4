#include "Source/Collector/data_io_stream.h"

#include "Include/Utils/exception.h"
#include "Source/Utils/environment.h"

namespace kestrel::utils {

namespace {

// The file name as the text HDF5 opens.
std::string Utf8Path(const std::filesystem::path& path) { return WideToUtf8(path.u16string()); }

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
    case FileIOOperation::Create:
      flags = H5F_ACC_TRUNC;
      break;
    case FileIOOperation::Read:
      flags = H5F_ACC_RDONLY;
      break;
    case FileIOOperation::ReadWrite:
      flags = H5F_ACC_RDWR;
      break;
    default:
      return;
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

void DataIOStream::FlushWhenFull(std::size_t threshold, const char* failure) {
  if (Size() >= threshold && !FlushBuffer()) {
    logger_->error(failure);
  }
}

void DataIOStream::ClearBuffers() {
  Clear();
  times_.clear();
}

bool DataIOStream::FlushBuffer() {
  if (!HasFile("Flush")) {
    return false;
  }
  if (!dataset_) {
    return CreateDataset();
  }
  if (Size() == 0) {
    return true;
  }
  try {
    UpdateTimestamps();
    hsize_t size = dataset_->getSpace().getSimpleExtentNpoints();
    hsize_t count = Size();
    hsize_t extended = size + count;
    dataset_->extend(&extended);
    H5::DataSpace fileSpace = dataset_->getSpace();
    fileSpace.selectHyperslab(H5S_SELECT_SET, &count, &size);
    H5::DataSpace memorySpace(1, &count);
    dataset_->write(Data(), recordType_, memorySpace, fileSpace);
    file_->flush(H5F_SCOPE_GLOBAL);
  } catch (const H5::Exception& e) {
    H5::Exception::printErrorStack();
    logger_->error("FlushBuffer failed: [{}] [{}]", path_.string(), attributeText_);
    logger_->debug("{}", e.getDetailMsg());
    return false;
  } catch (const std::exception& e) {
    logger_->error("Unknown exception: {}", e.what());
    return false;
  }
  ClearBuffers();
  return true;
}

bool DataIOStream::CreateDataset() {
  if (times_.empty()) {
    return true;
  }
  bool recordsWritten = false;
  try {
    startTime_ = times_.front();
    UpdateTimestamps();
    hsize_t size = Size();
    hsize_t maximum = H5S_UNLIMITED;
    H5::DataSpace space(1, &size, &maximum);
    H5::DSetCreatPropList properties;
    properties.setChunk(1, &size);
    H5::DataSet dataset = file_->createDataSet(datasetName_, recordType_, space, properties);
    dataset_ = dataset;
    dataset.write(Data(), recordType_);
    recordsWritten = true;

    const H5::StrType text = VariableStringType();
    H5::Attribute description = dataset.createAttribute(attributeName_, text, H5::DataSpace(H5S_SCALAR));
    description.write(text, attributeText_);
    H5::Attribute start =
        dataset.createAttribute(startTimeAttributeName_, H5::PredType::STD_I64LE, H5::DataSpace(H5S_SCALAR));
    const std::int64_t startMicroseconds = startTime_ / 10;
    start.write(H5::PredType::NATIVE_INT64, &startMicroseconds);
    file_->flush(H5F_SCOPE_GLOBAL);
  } catch (const H5::Exception& e) {
    H5::Exception::printErrorStack();
    logger_->error("Failed to create dataset: [{}] [{}]", path_.string(), attributeText_);
    logger_->debug("{}", e.getDetailMsg());
    // Records that reached the file are not written again (later flushes
    // extend the dataset); records that did not stay buffered, and the next
    // flush creates the dataset anew.
    if (recordsWritten) {
      ClearBuffers();
    } else if (dataset_) {
      dataset_.reset();
      try {
        file_->unlink(datasetName_);
      } catch (const H5::Exception&) {
      }
    }
    return false;
  }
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
