/*
 * Writes buffered, time-stamped records to an HDF5 dataset and reads back a recording's
 * description, checking for a full disk and for damaged files. PushTime and FlushWhenFull decide
 * when a block is due; Flush creates the dataset for the first block and appends later ones.
 * Writing a block reserves disk space, writes, flushes the file, gives back the unused space and
 * only then clears the buffers. A failed write sets failure_, which ends writing on the stream.
 * Reading takes the description's text from the file's bytes directly instead of letting HDF5
 * follow the heap pointers.
 */
#include "Source/Collector/data_io_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include <fmt/format.h>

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
        // The first number met wins, and returning 0 keeps the walk going. atoi stops at the
        // comma, so "errno = 28, error message" gives 28.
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
    // The range starts at the present end, so stored bytes are untouched and the file only grows.
    // posix_fallocate returns its error instead of setting errno.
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
    // Without HDF5's own size there is no length to cut to, so the reserved tail stays.
    return;
  }
  struct stat status {};
  // Cuts only when the file is longer than HDF5's size, because truncate would otherwise lengthen
  // it. The size is right only after a flush, so callers flush first.
  if (used > 0 && ::stat(path.c_str(), &status) == 0 && static_cast<hsize_t>(status.st_size) > used) {
    [[maybe_unused]] const int truncated = ::truncate(path.c_str(), static_cast<off_t>(used));
  }
}

// An HDF5 identifier given back when it goes out of scope.
struct Hid {
  hid_t id;
  explicit Hid(hid_t value) : id(value) {}
  Hid(const Hid&) = delete;
  Hid& operator=(const Hid&) = delete;
  ~Hid() {
    // HDF5 reports failure with a negative identifier, which owns nothing. Copying is deleted
    // because two owners would give back the same reference twice.
    if (id >= 0) {
      H5Idec_ref(id);
    }
  }
  bool valid() const { return id >= 0; }
};

// ---- Texts read from the global heap by the library itself.
//
// A stored variable-length text is a descriptor (its length, the address of a
// global heap collection, the object's index in it) pointing into a heap
// collection ("GCOL"). HDF5 walks a collection without checking that each step
// moves on, so one damaged size makes it loop for ever. The attribute's
// descriptors are read as stored, through a conversion of our own into an
// opaque type, and the collection is walked here with every size checked.

constexpr const char* kTextDescriptorTag = "kestrel stored text descriptor";
// Far beyond the few texts of a recording's heap.
constexpr std::uint64_t kMaxHeapCollectionBytes = 1 << 20;

// Reads the highest byte first: for the bytes 34 12 (hex) value becomes 0x12, then 0x1234. count
// may be at most 8, or the upper bytes are shifted out.
std::uint64_t DecodeLittleEndian(const unsigned char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i > 0; --i) {
    value = (value << 8) | bytes[i - 1];
  }
  return value;
}

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16. A size within 7 of the 64-bit limit
// would wrap, so ReadHeapText bounds an object's size before passing it here.
constexpr std::uint64_t AlignHeap(std::uint64_t size) { return (size + 7) / 8 * 8; }

// Leaves the stored descriptors as they are: the conversion exists only so that
// HDF5 hands them over without reading the heap.
herr_t KeepTextDescriptor(hid_t source, hid_t target, H5T_cdata_t* data, size_t, size_t, size_t, void*, void*, hid_t) {
  // HDF5 asks with H5T_CONV_INIT whether this function handles a pair of types. Later commands
  // need no work, because the bytes already in the buffer are the result.
  if (data->command != H5T_CONV_INIT) {
    return 0;
  }
  data->need_bkg = H5T_BKG_NO;
  // A soft conversion is offered for every string-to-opaque pair, so anything except a
  // variable-length text going to our tagged type of equal size is refused with -1. Without the
  // tag check, other opaque types would receive raw descriptors.
  if (H5Tis_variable_str(source) <= 0 || H5Tget_class(target) != H5T_OPAQUE ||
      H5Tget_size(source) != H5Tget_size(target)) {
    return -1;
  }
  char* tag = H5Tget_tag(target);
  const bool ours = tag != nullptr && std::strcmp(tag, kTextDescriptorTag) == 0;
  H5free_memory(tag);
  return ours ? 0 : -1;
}

// The opaque type of one stored descriptor of `size` bytes.
hid_t TextDescriptorType(std::size_t size) {
  // Registration is global to the HDF5 library, so it is done once per process. The 16 bytes here
  // only name the pair of classes; the type returned below has the size the file needs.
  static std::once_flag registered;
  std::call_once(registered, [] {
    const Hid text(H5Tcopy(H5T_C_S1));
    H5Tset_size(text.id, H5T_VARIABLE);
    const Hid raw(H5Tcreate(H5T_OPAQUE, 16));
    H5Tset_tag(raw.id, kTextDescriptorTag);
    H5Tregister(H5T_PERS_SOFT, "kestrel stored text descriptor", text.id, raw.id, &KeepTextDescriptor);
  });
  const hid_t raw = H5Tcreate(H5T_OPAQUE, size);
  if (raw >= 0) {
    H5Tset_tag(raw, kTextDescriptorTag);
  }
  return raw;
}

// Carries what ReadHeapText needs to turn a stored address into a file offset. It does not own fd:
// ReadTextAttribute opens it and closes it on every path.
struct HeapLayout {
  int fd;
  std::uint64_t fileSize;
  std::uint64_t base;        // where the file's addresses count from (its user block)
  std::size_t addressBytes;  // of the file's addresses
  std::size_t lengthBytes;   // of the file's lengths
};

// Reads exactly count bytes or fails. pread may deliver less than asked, so the loop continues
// from what has arrived; an interrupted call is repeated, and the end of the file (0) counts as
// failure.
bool ReadAt(int fd, std::uint64_t offset, unsigned char* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t read = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
    if (read <= 0) {
      if (read < 0 && errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(read);
  }
  return true;
}

// Follows one descriptor to its heap collection, loads the whole collection and walks its objects
// until the end. Every number from the file is checked before it is used as an offset or an
// allocation size. The descriptor must hold 4 + addressBytes + 4 bytes.
std::expected<std::string, std::string> ReadHeapText(const HeapLayout& file, const unsigned char* descriptor,
                                                     std::size_t maxBytes) {
  const std::uint64_t length = DecodeLittleEndian(descriptor, 4);
  const std::uint64_t address = DecodeLittleEndian(descriptor + 4, file.addressBytes);
  const std::uint64_t index = DecodeLittleEndian(descriptor + 4 + file.addressBytes, 4);
  if (length > maxBytes) {
    return std::unexpected(fmt::format("a stored text of {} bytes, more than {}", length, maxBytes));
  }
  // An empty text returns before its address is looked at, so that address need not lead to a
  // heap.
  if (length == 0) {
    return std::string();
  }
  const std::uint64_t headerBytes = AlignHeap(8 + file.lengthBytes);
  const std::uint64_t objectHeaderBytes = AlignHeap(8 + file.lengthBytes);
  // The limits are tested by subtraction, since base + address could wrap with a damaged address.
  // With a file of 1000 bytes, base 0 and address 990, 10 bytes remain, fewer than the 16 of the
  // header, so the text is refused.
  if (address > file.fileSize || file.base > file.fileSize - address ||
      file.fileSize - file.base - address < headerBytes) {
    return std::unexpected(fmt::format("a stored text points past the end of the file (address {})", address));
  }
  const std::uint64_t at = file.base + address;
  unsigned char header[16 + 8] = {};
  if (!ReadAt(file.fd, at, header, static_cast<std::size_t>(headerBytes))) {
    return std::unexpected("the text heap cannot be read");
  }
  const std::uint64_t size = DecodeLittleEndian(header + 8, file.lengthBytes);
  if (std::memcmp(header, "GCOL", 4) != 0 || header[4] != 1) {
    return std::unexpected(fmt::format("no text heap where a stored text points (address {})", address));
  }
  // The declared size decides the allocation below, so it is limited by both the fixed maximum and
  // the bytes left in the file.
  if (size < headerBytes || size > kMaxHeapCollectionBytes || size > file.fileSize - at) {
    return std::unexpected(
        fmt::format("a text heap declares {} bytes (at {}, file of {} bytes)", size, address, file.fileSize));
  }
  std::vector<unsigned char> heap(static_cast<std::size_t>(size));
  if (!ReadAt(file.fd, at, heap.data(), heap.size())) {
    return std::unexpected("the text heap cannot be read");
  }
  // Every object, each step checked to move on and to stay inside the heap.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> found;  // data offset, size
  // p never passes size, because no step is larger than size - p; the unsigned subtraction
  // therefore cannot wrap. Every step is also at least one object header long, so the loop ends.
  for (std::uint64_t p = headerBytes; size - p >= objectHeaderBytes;) {
    const std::uint64_t object = DecodeLittleEndian(&heap[p], 2);
    const std::uint64_t objectSize = DecodeLittleEndian(&heap[p + 8], file.lengthBytes);
    std::uint64_t step = 0;
    if (object == 0) {
      step = objectSize;  // free space, its header included
      if (step < objectHeaderBytes || step > size - p) {
        return std::unexpected(
            fmt::format("the text heap at {} is damaged (free space of {} bytes)", address, objectSize));
      }
    } else {
      if (objectSize > size - p - objectHeaderBytes) {
        return std::unexpected(
            fmt::format("the text heap at {} is damaged (object {} of {} bytes)", address, object, objectSize));
      }
      // The data is padded to 8 bytes: an object of 5 bytes at p = 16 has its data at 32 and the
      // next object at 16 + 16 + 8 = 40. The minimum keeps the padding of the last object inside
      // the heap.
      step = std::min(size - p, objectHeaderBytes + AlignHeap(objectSize));
      // The walk goes on after a match, so damage further along and a second object with the same
      // index are still found. Index 0 marks free space and can never match.
      if (object == index) {
        if (found) {
          return std::unexpected(fmt::format("the text heap at {} holds object {} twice", address, object));
        }
        found.emplace(p + objectHeaderBytes, objectSize);
      }
    }
    p += step;
  }
  if (!found) {
    return std::unexpected(fmt::format("the text heap at {} has no object {}", address, index));
  }
  // The object may be longer than the text but not shorter, or the copy below would run into the
  // next object or past the heap.
  if (found->second < length) {
    return std::unexpected(
        fmt::format("a stored text of {} bytes in a heap object of {} bytes", length, found->second));
  }
  return std::string(reinterpret_cast<const char*>(&heap[found->first]), static_cast<std::size_t>(length));
}

}  // namespace

// The type of the description attribute that WriteDescription stores. ReadTextAttribute tests only
// that a text is of variable length, so reading does not depend on the character set or padding
// chosen here.
H5::StrType VariableStringType() {
  H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
  type.setCset(H5T_CSET_ASCII);
  type.setStrpad(H5T_STR_NULLTERM);
  return type;
}

// In a thread-safe HDF5 build the default error stack belongs to the calling thread, and so does
// this setting. Operations therefore repeat the call at their start instead of relying on an
// earlier one.
void SilenceHdf5Errors() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

// Joins the exception's message with the deepest entry on the error stack, as "detail
// (innermost)". The upward walk begins at that entry, so the first text found is kept. Call it
// before other HDF5 calls, which clear the stack.
std::string Hdf5Failure(const H5::Exception& failure) {
  std::string innermost;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned, const H5E_error2_t* entry, void* data) -> herr_t {
        auto* text = static_cast<std::string*>(data);
        if (text->empty() && entry != nullptr && entry->desc != nullptr) {
          *text = entry->desc;
        }
        return 0;
      },
      &innermost);
  const std::string detail = failure.getDetailMsg();
  if (innermost.empty() || innermost == detail) {
    return detail;
  }
  return fmt::format("{} ({})", detail, innermost);
}

// Compares the stored layout with the expected one member by member, in order, without reading a
// record. Sizes, names, offsets and member types must all match, so a type that HDF5 could
// convert, such as another byte order, is still refused.
std::expected<void, std::string> CheckRecordType(const H5::DataSet& dataset, const H5::CompType& expected) {
  SilenceHdf5Errors();
  const hid_t id = dataset.getId();
  const Hid stored(H5Dget_type(id));
  if (!stored.valid() || H5Tget_class(stored.id) != H5T_COMPOUND) {
    return std::unexpected("its records are not of the recorded compound type");
  }
  const hid_t wanted = expected.getId();
  if (H5Tget_size(stored.id) != H5Tget_size(wanted)) {
    return std::unexpected(
        fmt::format("its records are {} bytes, not {}", H5Tget_size(stored.id), H5Tget_size(wanted)));
  }
  const int members = H5Tget_nmembers(stored.id);
  if (members != H5Tget_nmembers(wanted)) {
    return std::unexpected(fmt::format("its records have {} members, not {}", members, H5Tget_nmembers(wanted)));
  }
  for (int i = 0; i < members; ++i) {
    const auto member = static_cast<unsigned>(i);
    char* name = H5Tget_member_name(stored.id, member);
    char* wantedName = H5Tget_member_name(wanted, member);
    const bool sameName = name != nullptr && wantedName != nullptr && std::strcmp(name, wantedName) == 0;
    // Copied because both names are freed before the error message is made.
    const std::string shown = wantedName != nullptr ? wantedName : "";
    H5free_memory(name);
    H5free_memory(wantedName);
    const Hid type(H5Tget_member_type(stored.id, member));
    const Hid wantedType(H5Tget_member_type(wanted, member));
    // H5Tequal gives 0 for different types and a negative value on failure; both count as a
    // difference.
    if (!sameName || H5Tget_member_offset(stored.id, member) != H5Tget_member_offset(wanted, member) || !type.valid() ||
        !wantedType.valid() || H5Tequal(type.id, wantedType.id) <= 0) {
      return std::unexpected(fmt::format("its record member {} (\"{}\") differs from the recorded one", i, shown));
    }
  }
  const Hid space(H5Dget_space(id));
  if (!space.valid() || H5Sget_simple_extent_type(space.id) != H5S_SIMPLE ||
      H5Sget_simple_extent_ndims(space.id) != 1) {
    return std::unexpected("its records are not a one-dimensional list");
  }
  const Hid properties(H5Dget_create_plist(id));
  if (!properties.valid() || H5Pget_nfilters(properties.id) != 0) {
    return std::unexpected("its records pass through filters, which no recording uses");
  }
  return {};
}

// Lets HDF5 find the attribute and hand over its raw descriptors, then reads the texts through a
// file descriptor of its own. path must therefore name the same file as file, and texts must have
// been flushed to it. One unreadable text fails the whole call; no partial list is returned.
std::expected<std::vector<std::string>, std::string> ReadTextAttribute(const H5::H5File& file,
                                                                       const std::filesystem::path& path,
                                                                       const H5::Attribute& attribute,
                                                                       std::size_t maxTexts, std::size_t maxBytes) {
  SilenceHdf5Errors();
  const hid_t id = attribute.getId();
  {
    const Hid type(H5Aget_type(id));
    if (!type.valid() || H5Tget_class(type.id) != H5T_STRING || H5Tis_variable_str(type.id) <= 0) {
      return std::unexpected("the attribute is not a variable-length text");
    }
  }
  const Hid space(H5Aget_space(id));
  const hssize_t count = space.valid() ? H5Sget_simple_extent_npoints(space.id) : -1;
  // A failed query gives a negative count, which is caught before the cast to unsigned.
  if (count < 0 || static_cast<std::uint64_t>(count) > maxTexts) {
    return std::unexpected(fmt::format("the attribute holds {} texts, not at most {}", count, maxTexts));
  }
  HeapLayout layout{-1, 0, 0, 0, 0};
  {
    const Hid properties(H5Fget_create_plist(file.getId()));
    hsize_t userBlock = 0;
    // At most 8 bytes fit the 64-bit decoding, and the same limit keeps a heap header within the
    // buffer in ReadHeapText.
    if (!properties.valid() || H5Pget_sizes(properties.id, &layout.addressBytes, &layout.lengthBytes) < 0 ||
        H5Pget_userblock(properties.id, &userBlock) < 0 || layout.addressBytes < 2 || layout.addressBytes > 8 ||
        layout.lengthBytes < 2 || layout.lengthBytes > 8) {
      return std::unexpected("the file's address sizes cannot be read");
    }
    layout.base = userBlock;
  }
  const std::size_t descriptorBytes = 4 + layout.addressBytes + 4;
  const auto texts = static_cast<std::size_t>(count);
  // With 8-byte addresses a descriptor takes 4 + 8 + 4 = 16 bytes, so three texts must occupy 48.
  // A mismatch would put the descriptors at wrong places.
  if (H5Aget_storage_size(id) != texts * descriptorBytes) {
    return std::unexpected("the attribute's stored size does not match its texts");
  }
  // Never empty, so that data() is a usable pointer even for an attribute without texts.
  std::vector<unsigned char> descriptors(std::max<std::size_t>(1, texts * descriptorBytes));
  {
    const Hid raw(TextDescriptorType(descriptorBytes));
    if (!raw.valid() || (texts > 0 && H5Aread(id, raw.id, descriptors.data()) < 0)) {
      return std::unexpected("the attribute cannot be read");
    }
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(fmt::format("the file cannot be opened: {}", std::strerror(errno)));
  }
  struct stat status {};
  // The bounds in ReadHeapText rest on st_size, which tells the length of the content only for a
  // regular file.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::unexpected("the file is not a regular file");
  }
  layout.fd = fd;
  layout.fileSize = static_cast<std::uint64_t>(status.st_size);
  std::vector<std::string> result;
  result.reserve(texts);
  for (std::size_t i = 0; i < texts; ++i) {
    auto text = ReadHeapText(layout, &descriptors[i * descriptorBytes], maxBytes);
    if (!text) {
      ::close(fd);
      return std::unexpected(text.error());
    }
    result.push_back(std::move(*text));
  }
  ::close(fd);
  return result;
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
  // A file passed in is used as it is and operation opens nothing. path is still needed then,
  // because space is reserved and released through it, so it must name that same file.
  if (!file_) {
    InitializeFile(operation);
  }
}

DataIOStream::~DataIOStream() = default;

void DataIOStream::InitializeFile(FileIOOperation operation) {
  SilenceHdf5Errors();
  unsigned flags = 0;
  switch (operation) {
    case FileIOOperation::Create: flags = H5F_ACC_TRUNC; break;
    case FileIOOperation::Read: flags = H5F_ACC_RDONLY; break;
    case FileIOOperation::ReadWrite: flags = H5F_ACC_RDWR; break;
    // An unknown operation leaves file_ empty; HasFile then turns away each later operation.
    default: return;
  }
  try {
    file_ = std::make_shared<H5::H5File>(Utf8Path(path_), flags);
  } catch (const H5::Exception& e) {
    throw Exception(Hdf5Failure(e));
  }
}

bool DataIOStream::HasFile(const char* what) {
  if (file_) {
    return true;
  }
  if (!reportedNoFile_) {
    // One message per stream, whichever operation comes first, so a steady flow of samples does
    // not fill the log.
    reportedNoFile_ = true;
    logger_->error("{} ignored: the stream has no open file [{}]", what, path_.string());
  }
  return false;
}

// Records and times are paired by index, so the surplus of the longer one is left out: 100 samples
// with 98 time points give 98.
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
    // Also taken for 0, when the error stack named no system error.
    default: return WriteFailure::Other;
  }
}

// Gate for new data: false when there is no file or a write has failed. The stop is logged with a
// flag separate from HasFile's, so each condition gets its own single message.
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
    // The age of a block counts from the clock when its first time arrives, not from the sample's
    // own ticks, which may lie in the past.
    bufferedSince_ = ToTicks(Now());
  }
  times_.push_back(ticks);
}

void DataIOStream::FlushWhenFull(std::size_t threshold, const char* failure) {
  const bool full = Size() >= threshold;
  const bool due = Size() > 0 && ToTicks(Now()) - bufferedSince_ >= kFlushIntervalTicks;
  // The threshold doubles as the least chunk size. If the interval runs out with 120 records and
  // the threshold is 1000, the new dataset still gets chunks of 1000.
  if ((full || due) && !Flush(threshold)) {
    logger_->error(failure);
  }
}

// Records and times are dropped together: Flush takes times_.front() whenever Size() is not 0, so
// neither may outlive the other.
void DataIOStream::ClearBuffers() {
  Clear();
  times_.clear();
}

// Ends writing: the buffered records are lost, and Flush returns false from then on. Needs an open
// file_, which callers have checked through HasFile.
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

// With no minimum, a dataset created by this call gets chunks of exactly the number of records
// buffered.
bool DataIOStream::FlushBuffer() { return Flush(0); }

bool DataIOStream::Flush(std::size_t minimumChunk) {
  if (!HasFile("Flush")) {
    return false;
  }
  SilenceHdf5Errors();
  if (failure_ != WriteFailure::None) {
    return false;
  }
  if (!dataset_) {
    return CreateDataset(minimumChunk);
  }
  if (Size() == 0) {
    return true;
  }
  // HDF5 allocates whole chunks, so a block can need more room than its own records. With chunks
  // of 100, a block of 250 reserves room for 450.
  if (!Reserve(2 * ChunkRecords())) {
    return false;
  }
  // A dataset made by CreateEmptyDataset has no start time yet, so the first block supplies it. It
  // is set before AppendBuffer runs UpdateTimestamps, the same order as in CreateDataset.
  if (!startWritten_) {
    startTime_ = times_.front();
  }
  // Unknown until the extent is read: a failure before that leaves the extent alone
  // rather than cutting the dataset to nothing.
  std::optional<hsize_t> written;
  try {
    written = dataset_->getSpace().getSimpleExtentNpoints();
    AppendBuffer();
    if (!startWritten_) {
      WriteStartTime(*dataset_);
      startWritten_ = true;
    }
    file_->flush(H5F_SCOPE_GLOBAL);
  } catch (const H5::Exception& e) {
    const auto failure = FailureOf(SystemErrorOnStack());
    logger_->error("FlushBuffer failed: [{}] [{}]", path_.string(), attributeText_);
    logger_->debug("{}", e.getDetailMsg());
    // The file declares only the records that reached it, never a block of
    // zeros where the write failed.
    if (written && H5Dset_extent(dataset_->getId(), &*written) < 0) {
      logger_->error("The dataset could not be set back to {} records [{}]", *written, path_.string());
    }
    // Comes after the extent is set back, because Stop flushes the file and would otherwise store
    // the longer extent.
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
  // For 250 records plus 200 extra at 40 bytes each this is 18,000 + 65,536 = 83,536 bytes. A
  // refusal already stops the stream, so callers only return false.
  const std::uint64_t bytes = (Size() + extraRecords) * recordType_.getSize() + kStructureReserveBytes;
  const int error = ReserveSpace(path_, bytes);
  if (error == 0) {
    return true;
  }
  logger_->error("No room for {} records in [{}]: {}", Size(), path_.string(), std::strerror(error));
  Stop(FailureOf(error));
  return false;
}

// Counts the records of the open dataset, not those still buffered. It gives 0 when no dataset is
// open, which on a stream opened for reading lasts until ReadDeviceInfo opens it, and also when
// HDF5 fails.
std::uint64_t DataIOStream::RecordsInFile() const {
  if (!dataset_) {
    return 0;
  }
  SilenceHdf5Errors();
  try {
    return static_cast<std::uint64_t>(dataset_->getSpace().getSimpleExtentNpoints());
  } catch (const H5::Exception&) {
    return 0;
  }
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
  // Must run before Data() is written, so that the stored records carry the updated times.
  UpdateTimestamps();
  hsize_t size = dataset_->getSpace().getSimpleExtentNpoints();
  hsize_t count = Size();
  hsize_t extended = size + count;
  dataset_->extend(&extended);
  // Fetched again after extend, since a dataspace taken earlier keeps the old extent. With 500
  // records stored and 250 new ones, the extent becomes 750 and the selection covers 250 from
  // offset 500.
  H5::DataSpace fileSpace = dataset_->getSpace();
  fileSpace.selectHyperslab(H5S_SELECT_SET, &count, &size);
  H5::DataSpace memorySpace(1, &count);
  dataset_->write(Data(), recordType_, memorySpace, fileSpace);
}

bool DataIOStream::CreateDataset(std::size_t minimumChunk) {
  // Nothing buffered counts as success, and the file gets no dataset until a first record exists.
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
    // The chunk size is fixed for the life of the dataset. With a minimum of 100, a first block of
    // 30 gives chunks of 100 and one of 250 gives chunks of 250.
    hsize_t chunk = std::max<hsize_t>(size, minimumChunk);
    // AppendBuffer can extend the dataset only because its maximum is unlimited, which HDF5 allows
    // only with chunked storage.
    hsize_t maximum = H5S_UNLIMITED;
    H5::DataSpace space(1, &size, &maximum);
    H5::DSetCreatPropList properties;
    properties.setChunk(1, &chunk);
    H5::DataSet dataset = file_->createDataSet(datasetName_, recordType_, space, properties);
    // Set only once creation has succeeded. If the name was already taken, dataset_ stays empty
    // and DiscardDataset leaves the existing dataset alone.
    dataset_ = dataset;
    dataset.write(Data(), recordType_);

    WriteDescription(dataset);
    WriteStartTime(dataset);
    startWritten_ = true;
    file_->flush(H5F_SCOPE_GLOBAL);
  } catch (const H5::Exception& e) {
    const auto failure = FailureOf(SystemErrorOnStack());
    logger_->error("Failed to create dataset: [{}] [{}]", path_.string(), attributeText_);
    logger_->debug("{}", e.getDetailMsg());
    // Records reach the disk only with the file's flush: a dataset made by a
    // failed first write would read as zeros, so it goes.
    DiscardDataset();
    Stop(failure);
    return false;
  }
  ReleaseSpace(path_, *file_);
  ClearBuffers();
  return true;
}

void DataIOStream::DiscardDataset() {
  if (!dataset_) return;
  // The handle goes first, because HDF5 keeps an unlinked object's storage for as long as it is
  // open.
  dataset_.reset();
  try {
    file_->unlink(datasetName_);
  } catch (const H5::Exception&) {
  }
}

// Called once, when the dataset is made, so attributeText_ must be complete by then; later changes
// to it do not reach the file.
void DataIOStream::WriteDescription(H5::DataSet& dataset) {
  const H5::StrType text = VariableStringType();
  H5::Attribute description = dataset.createAttribute(attributeName_, text, H5::DataSpace(H5S_SCALAR));
  description.write(text, attributeText_);
}

void DataIOStream::WriteStartTime(H5::DataSet& dataset) {
  H5::Attribute start =
      dataset.createAttribute(startTimeAttributeName_, H5::PredType::STD_I64LE, H5::DataSpace(H5S_SCALAR));
  // Ticks of 100 ns become whole microseconds, the rest cut off: 12,345,678 ticks are stored as
  // 1,234,567.
  const std::int64_t startMicroseconds = startTime_ / 10;
  start.write(H5::PredType::NATIVE_INT64, &startMicroseconds);
}

// Makes the dataset and its description before any record exists. startWritten_ is left as it is,
// so the first Flush adds the start time. An existing dataset gives true without a look at its
// chunk size.
bool DataIOStream::CreateEmptyDataset(std::size_t chunkRecords) {
  if (!HasFile("Dataset creation") || failure_ != WriteFailure::None) {
    return false;
  }
  if (dataset_) {
    return true;
  }
  SilenceHdf5Errors();
  if (!Reserve(chunkRecords)) {
    return false;
  }
  try {
    hsize_t size = 0;
    // HDF5 refuses a chunk of zero records, so 0 becomes 1.
    hsize_t chunk = std::max<std::size_t>(1, chunkRecords);
    hsize_t maximum = H5S_UNLIMITED;
    H5::DSetCreatPropList properties;
    properties.setChunk(1, &chunk);
    H5::DataSet dataset =
        file_->createDataSet(datasetName_, recordType_, H5::DataSpace(1, &size, &maximum), properties);
    dataset_ = dataset;
    WriteDescription(dataset);
    file_->flush(H5F_SCOPE_GLOBAL);
  } catch (const H5::Exception& e) {
    const auto failure = FailureOf(SystemErrorOnStack());
    logger_->error("Failed to create dataset: [{}] [{}]: {}", path_.string(), attributeText_, Hdf5Failure(e));
    DiscardDataset();
    Stop(failure);
    return false;
  }
  ReleaseSpace(path_, *file_);
  return true;
}

// Returns a null JSON value when there is no file, the attribute cannot be read or its text is
// empty. Text that is not valid JSON ends in the parser's exception instead.
nlohmann::json DataIOStream::ReadDeviceInfo() {
  if (!HasFile("ReadDeviceInfo")) {
    return nullptr;
  }
  SilenceHdf5Errors();
  std::string text;
  try {
    if (!dataset_) {
      // The dataset stays open in dataset_, so later calls, and RecordsInFile, use the same
      // handle.
      dataset_ = file_->openDataSet(datasetName_);
    }
    H5::Attribute attribute = dataset_->openAttribute(attributeName_);
    auto texts = ReadTextAttribute(*file_, path_, attribute, 1, kMaxAttributeTextBytes);
    if (!texts || texts->size() != 1) {
      logger_->error("ReadDeviceInfo failed: [{}] [{}]: {}", path_.string(), attributeText_,
                     texts ? std::string("the attribute holds no text") : texts.error());
      return nullptr;
    }
    text = std::move(texts->front());
  } catch (const H5::Exception& e) {
    logger_->error("ReadDeviceInfo failed: [{}] [{}]: {}", path_.string(), attributeText_, Hdf5Failure(e));
    return nullptr;
  }
  if (text.empty()) {
    return nullptr;
  }
  return nlohmann::json::parse(text);
}

}  // namespace kestrel::utils
