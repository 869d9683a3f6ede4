#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::utils {

// Why a file was not read.
enum class FileRefusal {
  Missing,     // nothing by that name
  Link,        // a symbolic link, never followed
  NotRegular,  // a folder, a FIFO, a device or a socket
  TooLarge,    // more bytes than the caller's bound
  Unreadable,  // it could not be opened or read
};

struct FileRefusalInfo {
  FileRefusal reason = FileRefusal::Unreadable;
  std::string message;  // what was found, for a log line
};

// Opens a file for reading without following a link in its last part and
// without waiting for a writer (a FIFO), and only when it is a regular file
// (checked on the open descriptor). The descriptor is the caller's to close.
std::expected<int, FileRefusalInfo> OpenRegularFileNoFollow(const std::filesystem::path& file);

// Reads a whole regular file of at most maxBytes bytes, opened as above.
std::expected<std::string, FileRefusalInfo> ReadRegularFileNoFollow(const std::filesystem::path& file,
                                                                    std::size_t maxBytes);
// The same from a descriptor the caller opened (and keeps), from its start.
std::expected<std::string, FileRefusalInfo> ReadRegularFile(int fd, std::size_t maxBytes);

// Replaces a file's contents whole: the text goes to "<file>.new" (made anew,
// never through a link or into a FIFO), is synced and renamed over the file,
// which may be a link (the link is replaced, its target is left alone). A
// failure (a full disk) leaves the earlier file as it was. Mode of a new file: 0600.
bool ReplaceFileNoFollow(const std::filesystem::path& file, std::string_view text);

// Renames what stands at a path (a link is renamed, never followed) to
// "<name>.damaged-<UTC time>" beside it, or "<name>.damaged-<UTC time>-<n>"
// when that is taken: an earlier one is never overwritten. The new path; none
// when the rename failed (errno says why).
std::optional<std::filesystem::path> SetAsideDamaged(const std::filesystem::path& file);

}  // namespace kestrel::utils
