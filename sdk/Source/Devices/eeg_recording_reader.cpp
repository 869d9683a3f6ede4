/*
 * Opens session recordings with HDF5 and refuses damaged ones before their rows are used. The
 * summary function and the reader's constructor share the checks on file kind, record type, chunk
 * size and stored bytes; the first returns a failure as text, the second throws it or keeps it for
 * ReadError. CheckDataset has to run before StoredRows, whose walk over the chunks relies on a
 * bounded chunk size above zero. The constructor then goes through the rows once to check their
 * time stamps, using Row, which serves them from a single block in memory that Load replaces.
 */
#include "Source/Devices/eeg_recording_reader.h"

#include <H5Cpp.h>
#include <fmt/format.h>

#include "Include/Utils/exception.h"
#include "Source/Utils/bounded_json.h"
#include "Source/Utils/environment.h"

namespace kestrel::device {

namespace {

// The EEG dataset the session recorder writes.
constexpr const char* kEEGDataset = "eeg4_datasetName";

// Only a regular file is opened, never through a link: HDF5 would wait for ever
// on a FIFO, and a link may point anywhere.
std::expected<void, std::string> CheckRegularFile(const std::filesystem::path& file) {
  std::error_code error;
  // symlink_status describes the link itself; status would follow it, and the link test below
  // could not succeed.
  const auto status = std::filesystem::symlink_status(file, error);
  // Tested before the error code, which may be set for a missing file as well.
  if (status.type() == std::filesystem::file_type::not_found) {
    return {};  // HDF5's opening says so
  }
  if (error) {
    return std::unexpected(error.message());
  }
  if (std::filesystem::is_symlink(status)) {
    return std::unexpected("it is a symbolic link");
  }
  if (!std::filesystem::is_regular_file(status)) {
    return std::unexpected("it is not a regular file");
  }
  return {};
}

// HDF5 reads a whole chunk of the size its layout gives (chunk rows × record
// size) from where its index says the chunk lies: each stored chunk the rows
// fall in must be that size and lie inside the file, or a damaged layout or
// index reads past the chunk's buffer.
std::expected<void, std::string> CheckStoredChunks(const H5::DataSet& dataset, std::uint64_t rows,
                                                   std::uint64_t fileSize) {
  const H5::DSetCreatPropList properties = dataset.getCreatePlist();
  if (properties.getLayout() != H5D_CHUNKED) {
    return {};
  }
  hsize_t chunkRows = 0;
  properties.getChunk(1, &chunkRows);
  const std::uint64_t chunkBytes = chunkRows * sizeof(utils::EEGRecord);
  // Visits the first row of each chunk: 10 rows in chunks of 4 give rows 0, 4 and 8. A chunk size
  // of 0 would keep this loop from advancing, which is why CheckDataset must have accepted the
  // dataset first.
  for (hsize_t first = 0; first < rows; first += chunkRows) {
    unsigned filters = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t size = 0;
    if (H5Dget_chunk_info_by_coord(dataset.getId(), &first, &filters, &address, &size) < 0) {
      return std::unexpected(fmt::format("its chunk at EEG row {} cannot be found", first));
    }
    if (address == HADDR_UNDEF) {
      continue;  // never written: it reads as zeros, and the stored size above counts it missing
    }
    // This also refuses a chunk whose size was changed by a filter such as compression.
    if (size != chunkBytes) {
      return std::unexpected(fmt::format("its stored chunk at EEG row {} holds {} bytes, not the {} of {} records",
                                         first, size, chunkBytes, chunkRows));
    }
    // Written as a subtraction because address + size could wrap around; the first test keeps the
    // difference from going below zero. In a file of 1000 bytes, a chunk of 200 at address 900 has
    // only 100 bytes left and is refused.
    if (address > fileSize || fileSize - address < size) {
      return std::unexpected(
          fmt::format("its stored chunk at EEG row {} lies beyond the file's {} bytes", first, fileSize));
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> EEGRecordingReader::CheckDataset(const H5::DataSet& dataset) {
  if (auto checked = utils::CheckRecordType(dataset, utils::EEGIOStream::RecordType()); !checked) {
    return checked;
  }
  const H5::DSetCreatPropList properties = dataset.getCreatePlist();
  // Other layouts have no chunk size to bound, so the record type is their only check here.
  if (properties.getLayout() == H5D_CHUNKED) {
    hsize_t chunk = 0;
    // getChunk returns the number of chunk dimensions, so anything but a one-dimensional dataset
    // is refused along with a chunk size of 0 or one above the limit.
    if (properties.getChunk(1, &chunk) != 1 || chunk == 0 || chunk > kMaxChunkRows) {
      return std::unexpected(fmt::format("its chunks of {} records are not a recording's", chunk));
    }
  }
  return {};
}

std::expected<std::uint64_t, std::string> EEGRecordingReader::StoredRows(const H5::DataSet& dataset,
                                                                         const std::filesystem::path& file) {
  const auto declared = static_cast<std::uint64_t>(dataset.getSpace().getSimpleExtentNpoints());
  // Unwritten chunks read back as zeros: a dataset may declare far more rows
  // than the file stores. Each row the replay reads must be in the file.
  const std::uint64_t needed = declared * sizeof(utils::EEGRecord);
  const std::uint64_t fileSize = std::filesystem::file_size(file);
  // Compares row counts by division because the product in `needed` can wrap for a huge declared
  // count. Past this test the product fits, so the comparison with the stored bytes below can rely
  // on it.
  if (declared > fileSize / sizeof(utils::EEGRecord)) {
    return std::unexpected(
        fmt::format("The recording declares {} EEG rows ({} bytes), more than its {} stored bytes hold", declared,
                    needed, fileSize));
  }
  // The file may be large because of other content, so the bytes allocated to this dataset are
  // compared too. With 100,000 rows declared but storage for only 4096 records, the dataset is
  // refused here even if the file size would suffice.
  const std::uint64_t stored = dataset.getStorageSize();
  if (stored < needed) {
    return std::unexpected(fmt::format(
        "The recording declares {} EEG rows ({} bytes), more than its {} stored bytes hold", declared, needed, stored));
  }
  if (auto chunks = CheckStoredChunks(dataset, declared, fileSize); !chunks) {
    return std::unexpected(chunks.error());
  }
  return declared;
}

std::expected<RecordingSummary, std::string> ReadRecordingSummary(const std::filesystem::path& file) {
  utils::SilenceHdf5Errors();
  if (auto regular = CheckRegularFile(file); !regular) {
    return std::unexpected(regular.error());
  }
  try {
    const H5::H5File recording(utils::WideToUtf8(file.u16string()), H5F_ACC_RDONLY);
    // Asked first so that a missing dataset gets a plain message instead of an HDF5 exception.
    if (!recording.nameExists(kEEGDataset)) {
      return std::unexpected("it has no EEG dataset");
    }
    const H5::DataSet dataset = recording.openDataSet(kEEGDataset);
    if (auto checked = EEGRecordingReader::CheckDataset(dataset); !checked) {
      return std::unexpected(checked.error());
    }
    RecordingSummary summary;
    const auto rows = EEGRecordingReader::StoredRows(dataset, file);
    if (!rows) {
      return std::unexpected(rows.error());
    }
    summary.rows = *rows;
    const H5::Attribute attribute = dataset.openAttribute("eeg4_datasetAttribute");
    auto texts = utils::ReadTextAttribute(recording, file, attribute, 1, utils::DataIOStream::kMaxAttributeTextBytes);
    if (!texts || texts->size() != 1) {
      return std::unexpected(texts ? std::string("its description holds no text") : texts.error());
    }
    if (!texts->front().empty()) {
      // Text that does not parse fails the whole summary, including the row count already found.
      auto description = utils::ParseBoundedJson(texts->front(), {utils::DataIOStream::kMaxAttributeTextBytes, 8});
      if (!description) {
        return std::unexpected("its description is not JSON: " + description.error().message);
      }
      summary.description = std::move(*description);
    }
    return summary;
  } catch (const H5::Exception& e) {
    // A recording without the description attribute ends here too, since openAttribute throws for
    // it.
    return std::unexpected(utils::Hdf5Failure(e));
  } catch (const std::filesystem::filesystem_error& e) {
    return std::unexpected(e.what());
  }
}

EEGRecordingReader::EEGRecordingReader(const std::filesystem::path& file) {
  utils::SilenceHdf5Errors();
  if (auto regular = CheckRegularFile(file); !regular) {
    throw Exception(fmt::format("The recording cannot be opened: {}", regular.error()));
  }
  try {
    file_ = std::make_unique<H5::H5File>(utils::WideToUtf8(file.u16string()), H5F_ACC_RDONLY);
  } catch (const H5::Exception& e) {
    throw Exception(utils::Hdf5Failure(e));
  }
  // From here on, an HDF5 or file-system failure does not throw: it leaves zero rows, so the time
  // stamp loop below is skipped and the object is still constructed. The explicit refusals inside
  // the block do leave the constructor.
  try {
    dataset_ = std::make_unique<H5::DataSet>(file_->openDataSet(kEEGDataset));
    // A record type that differs from the recorded one (a damaged file) is
    // refused before HDF5 converts anything.
    if (auto checked = CheckDataset(*dataset_); !checked) {
      throw Exception(fmt::format("The recording's EEG dataset cannot be replayed: {}", checked.error()));
    }
    const auto rows = StoredRows(*dataset_, file);
    if (!rows) {
      throw Exception(rows.error());
    }
    rows_ = static_cast<std::size_t>(*rows);
  } catch (const H5::Exception& e) {
    readError_ = utils::Hdf5Failure(e);
    rows_ = 0;
  } catch (const std::filesystem::filesystem_error& e) {
    readError_ = e.what();
    rows_ = 0;
  }
  std::int64_t previous = 0;
  std::int64_t first = 0;
  // Going through Row loads each block of the file in turn, so an unreadable part shows up now and
  // not in the middle of a replay.
  for (std::size_t i = 0; i < rows_; ++i) {
    const std::int64_t offset = OffsetTicks(Row(i));
    // The first row is compared with itself, so a recording may start at any offset: one beginning
    // at 900,000 ms is not taken for a jump.
    if (i == 0) {
      first = offset;
      previous = offset;
    }
    if (offset < previous) {
      throw Exception(fmt::format("The recording's time stamps go backwards at EEG row {} ({} ms after {} ms)", i,
                                  offset / 10'000, previous / 10'000));
    }
    // A replay follows the recorded time: a jump would hold it silent for as long.
    if (offset - previous > kMaxGapTicks) {
      // A gap of exactly ten minutes still passes: 600,000 ms are 6,000,000,000 ticks, and only
      // more than that is refused. The divisions by 10,000 turn ticks back into milliseconds for
      // the message.
      throw Exception(fmt::format("The recording's time stamps jump by {} ms at EEG row {} ({} ms after {} ms)",
                                  (offset - previous) / 10'000, i, offset / 10'000, previous / 10'000));
    }
    previous = offset;
  }
  // The offsets never decrease once the loop has finished, so an equal first and last value means
  // that all are equal. A single row is accepted.
  if (rows_ > 1 && previous == first) {
    throw Exception(fmt::format("The recording's time stamps do not advance: its {} EEG rows all carry {} ms", rows_,
                                first / 10'000));
  }
  lastOffset_ = previous;
}

EEGRecordingReader::~EEGRecordingReader() = default;

const utils::EEGRecord& EEGRecordingReader::Row(std::size_t index) {
  // Blocks start at multiples of kChunkRows: row 5000 loads from 5000 - 904 = 4096 and is then
  // element 904. The returned reference is valid only until a call for a row of another block
  // replaces the vector.
  if (chunk_.empty() || index < chunkFirst_ || index >= chunkFirst_ + chunk_.size()) {
    Load(index - index % kChunkRows);
  }
  return chunk_[index - chunkFirst_];
}

void EEGRecordingReader::Load(std::size_t first) {
  utils::SilenceHdf5Errors();
  const hsize_t start = first;
  // The last block may be shorter: with 10,000 rows, the one starting at 8192 holds 1808. `first`
  // must be below the row count, or the unsigned subtraction wraps.
  const hsize_t count = std::min(kChunkRows, rows_ - first);
  // Emptied before the read, so that after a failure Row finds nothing in memory and tries again
  // rather than serving the earlier block.
  chunk_.clear();
  try {
    H5::DataSpace fileSpace = dataset_->getSpace();
    fileSpace.selectHyperslab(H5S_SELECT_SET, &count, &start);
    H5::DataSpace memorySpace(1, &count);
    std::vector<utils::EEGRecord> rows(static_cast<std::size_t>(count));
    dataset_->read(rows.data(), utils::EEGIOStream::RecordType(), memorySpace, fileSpace);
    // The block and its first row change together, and only once the read has succeeded.
    chunk_ = std::move(rows);
    chunkFirst_ = first;
  } catch (const H5::Exception& e) {
    throw Exception(fmt::format("Read EEG rows {} to {} has failed: {}", first, first + count, utils::Hdf5Failure(e)));
  }
}

}  // namespace kestrel::device
