/*
 * Reads whole files within a byte bound, and replaces or renames files, without following a
 * symbolic link in the last part of the path. The path reader opens the file, hands the descriptor
 * to the descriptor reader and then closes it. Refusals come back as values in std::expected.
 * Replacing goes through a temporary file, so a failed write stops before the rename that would
 * touch the target.
 */
#include "Source/Utils/safe_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace kestrel::utils {
namespace {

FileRefusalInfo Refusal(FileRefusal reason, std::string message) { return {reason, std::move(message)}; }

std::string ErrnoText(int error) { return std::system_category().message(error); }

// write may take less than it is given, so the next call starts at the first byte not yet taken:
// if 4 of 10 bytes went out, 6 follow from offset 4. A result of 0 counts as failure, which keeps
// the loop from spinning.
bool WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// O_EXCL never follows a link and never opens a FIFO that stands in the way.
int CreateExclusive(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

std::expected<int, FileRefusalInfo> OpenRegularFileNoFollow(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) {
      return std::unexpected(Refusal(FileRefusal::Missing, "missing"));
    }
    if (error == ELOOP) {
      // A link, dangling or not.
      return std::unexpected(Refusal(FileRefusal::Link, "a symbolic link"));
    }
    return std::unexpected(Refusal(FileRefusal::Unreadable, ErrnoText(error)));
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    // status starts zeroed, so after a failed fstat this is false and the message is "not a
    // regular file".
    const bool folder = S_ISDIR(status.st_mode);
    ::close(fd);
    return std::unexpected(Refusal(FileRefusal::NotRegular, folder ? "a folder" : "not a regular file"));
  }
  // Reads from here on may wait as on any regular file.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

std::expected<std::string, FileRefusalInfo> ReadRegularFile(int fd, std::size_t maxBytes) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return std::unexpected(Refusal(FileRefusal::Unreadable, ErrnoText(errno)));
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(Refusal(FileRefusal::NotRegular, "not a regular file"));
  }
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > maxBytes) {
    return std::unexpected(
        Refusal(FileRefusal::TooLarge, fmt::format("{} bytes, more than {}", status.st_size, maxBytes)));
  }
  std::string text;
  // The reported size is a first guess: a file that reports 0, as many in /proc do, is still read
  // through the growth step below.
  text.resize(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  // The file may grow or shrink meanwhile: read at most the bound, and one
  // byte more to tell that it grew past it.
  for (;;) {
    if (done == text.size()) {
      if (text.size() > maxBytes) {
        return std::unexpected(Refusal(FileRefusal::TooLarge, fmt::format("more than {} bytes", maxBytes)));
      }
      // With a bound of 100 and a reported size of 40, the buffer grows from 40 to 101 here. A
      // 101st byte proves the file too large; without one, a read of 0 ends the loop.
      text.resize(std::min(maxBytes + 1, text.size() + 65536));
    }
    // pread takes its own offset, so the caller's file position neither matters nor moves.
    const ssize_t count = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return std::unexpected(Refusal(FileRefusal::Unreadable, ErrnoText(errno)));
    }
    if (count == 0) {
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  text.resize(done);
  if (text.size() > maxBytes) {
    return std::unexpected(Refusal(FileRefusal::TooLarge, fmt::format("more than {} bytes", maxBytes)));
  }
  return text;
}

std::expected<std::string, FileRefusalInfo> ReadRegularFileNoFollow(const std::filesystem::path& file,
                                                                    std::size_t maxBytes) {
  auto fd = OpenRegularFileNoFollow(file);
  if (!fd) {
    return std::unexpected(std::move(fd.error()));
  }
  auto text = ReadRegularFile(*fd, maxBytes);
  ::close(*fd);
  return text;
}

bool ReplaceFileNoFollow(const std::filesystem::path& file, std::string_view text) {
  // Beside the target, so that the rename stays within one file system and swaps the name in one
  // step.
  const std::filesystem::path temporary = file.string() + ".new";
  ::unlink(temporary.c_str());  // whatever an earlier attempt (or anyone) left there
  const int fd = CreateExclusive(temporary);
  if (fd < 0) {
    return false;
  }
  // The data must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  const bool written = WriteAll(fd, text) && ::fdatasync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<std::filesystem::path> SetAsideDamaged(const std::filesystem::path& file) {
  const auto stamp = fmt::format("{:%Y%m%dT%H%M%SZ}",
                                 std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
  // lstat sees a dangling link as present, so such a name counts as taken too.
  const auto taken = [](const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
  };
  std::filesystem::path target = file.string() + ".damaged-" + stamp;
  // The stamp has whole seconds, so a second file set aside within the same second gets the suffix
  // -2, a third -3.
  for (int n = 2; taken(target); ++n) {
    target = file.string() + fmt::format(".damaged-{}-{}", stamp, n);
  }
  if (::rename(file.c_str(), target.c_str()) != 0) {
    return std::nullopt;
  }
  return target;
}

}  // namespace kestrel::utils
