#include "Source/Devices/eeg_recording_reader.h"

#include <H5Cpp.h>
#include <fmt/format.h>

#include "Include/Utils/exception.h"
#include "Source/Utils/environment.h"

namespace kestrel::device {

namespace {

// The EEG dataset the session recorder writes.
constexpr const char* kEEGDataset = "eeg4_datasetName";

}  // namespace

EEGRecordingReader::EEGRecordingReader(const std::filesystem::path& file) {
  H5::Exception::dontPrint();
  try {
    file_ = std::make_unique<H5::H5File>(utils::WideToUtf8(file.u16string()), H5F_ACC_RDONLY);
  } catch (const H5::Exception& e) {
    throw Exception(e.getDetailMsg());
  }
  try {
    dataset_ = std::make_unique<H5::DataSet>(file_->openDataSet(kEEGDataset));
    const auto declared = static_cast<std::uint64_t>(dataset_->getSpace().getSimpleExtentNpoints());
    // Unwritten chunks read back as zeros: a dataset may declare far more rows
    // than the file stores. Each row the replay reads must be in the file.
    const std::uint64_t needed = declared * sizeof(utils::EEGRecord);
    const std::uint64_t stored = dataset_->getStorageSize();
    const std::uint64_t fileSize = std::filesystem::file_size(file);
    if (declared > fileSize / sizeof(utils::EEGRecord) || stored < needed) {
      throw Exception(fmt::format("The recording declares {} EEG rows ({} bytes), more than its {} stored bytes hold",
                                  declared, needed, std::min(stored, fileSize)));
    }
    rows_ = static_cast<std::size_t>(declared);
  } catch (const H5::Exception& e) {
    readError_ = e.getDetailMsg();
    rows_ = 0;
  } catch (const std::filesystem::filesystem_error& e) {
    readError_ = e.what();
    rows_ = 0;
  }
  std::int64_t previous = 0;
  for (std::size_t i = 0; i < rows_; ++i) {
    const std::int64_t offset = OffsetTicks(Row(i));
    if (offset < previous) {
      throw Exception(fmt::format("The recording's time stamps go backwards at EEG row {} ({} ms after {} ms)", i,
                                  offset / 10'000, previous / 10'000));
    }
    previous = offset;
  }
  lastOffset_ = previous;
}

EEGRecordingReader::~EEGRecordingReader() = default;

const utils::EEGRecord& EEGRecordingReader::Row(std::size_t index) {
  if (chunk_.empty() || index < chunkFirst_ || index >= chunkFirst_ + chunk_.size()) {
    Load(index - index % kChunkRows);
  }
  return chunk_[index - chunkFirst_];
}

void EEGRecordingReader::Load(std::size_t first) {
  const hsize_t start = first;
  const hsize_t count = std::min(kChunkRows, rows_ - first);
  chunk_.clear();
  try {
    H5::DataSpace fileSpace = dataset_->getSpace();
    fileSpace.selectHyperslab(H5S_SELECT_SET, &count, &start);
    H5::DataSpace memorySpace(1, &count);
    std::vector<utils::EEGRecord> rows(static_cast<std::size_t>(count));
    dataset_->read(rows.data(), utils::EEGIOStream::RecordType(), memorySpace, fileSpace);
    chunk_ = std::move(rows);
    chunkFirst_ = first;
  } catch (const H5::Exception& e) {
    throw Exception(fmt::format("Read EEG rows {} to {} has failed: {}", first, first + count, e.getDetailMsg()));
  }
}

}  // namespace kestrel::device
