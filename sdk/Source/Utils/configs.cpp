/*
 * Keeps the JSON documents of a folder in memory, and For hands out one store per folder. The
 * constructor reads the folder once; after that Contains and Get answer from memory, while Create
 * changes memory first and then the file. A file refused at loading has its name put in skipped_,
 * which stops Create from writing over it. Load, LoadFile and WriteFile take no lock themselves:
 * their callers here hold mutex_.
 */
#include "Source/Utils/configs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "Source/Utils/bounded_json.h"
#include "Source/Utils/environment.h"

namespace kestrel::utils {
namespace {

constexpr std::string_view kExtension = ".json";

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

}  // namespace

Configs& Configs::Instance() { return For(GetLibraryDataDirectory()); }

Configs& Configs::For(const std::filesystem::path& dataDirectory) {
  static std::mutex mutex;
  // Kept for the life of the process, as the one store used to be: callers hold references.
  static auto* stores = new std::map<std::filesystem::path, std::unique_ptr<Configs>>();
  const auto folder = dataDirectory / "Configs";
  std::lock_guard lock(mutex);
  auto& store = (*stores)[folder];
  // The store is built under the lock, so two threads asking for one folder get the same, fully
  // loaded store. If the constructor throws, the slot stays null and the next call tries again.
  if (!store) {
    store = std::make_unique<Configs>(folder);
  }
  return *store;
}

Configs::Configs(std::filesystem::path folder) : folder_(std::move(folder)), logger_(CreateLogger("Configuration")) {
  std::lock_guard lock(mutex_);
  Load();
}

void Configs::Load() {
  CreatePrivateDirectories(folder_);
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    std::error_code ec;
    // An empty file is passed over without entering skipped_, so Create may still fill it. The
    // final ec catches a failed file_size, whose error value is not 0.
    if (entry.path().extension() != kExtension || !entry.is_regular_file(ec) || entry.file_size(ec) == 0 || ec) {
      logger_.debug("Skipping configuration entry [{}]", entry.path().string());
      continue;
    }
    LoadFile(entry.path());
  }
}

void Configs::LoadFile(const std::filesystem::path& path) {
  const auto name = path.stem().string();
  const auto refuse = [&](std::string_view why) {
    logger_.error("Configuration [{}] skipped and left as it is: {}", path.string(), why);
    skipped_.insert(name);
  };
  std::ifstream in(path, std::ios::binary);
  // One byte more than allowed tells an oversized file without reading all of it.
  std::string text(kConfigurationLimits.maxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets both eof and fail, which is the normal case. Fail without
  // eof means that the file did not open or the read broke off.
  if (in.bad() || (!in && !in.eof())) {
    refuse("it cannot be read");
    return;
  }
  // A file over the limit leaves maxBytes + 1 bytes here, which ParseBoundedJson refuses as too
  // large.
  text.resize(static_cast<std::size_t>(in.gcount()));
  auto document = ParseBoundedJson(text, kConfigurationLimits);
  if (!document) {
    refuse(document.error().message);
    return;
  }
  configurations_.insert_or_assign(name, std::move(*document));
}

bool Configs::Contains(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return configurations_.find(name) != configurations_.end();
}

nlohmann::json Configs::Get(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto it = configurations_.find(name);
  // A missing name ends the process, so callers make sure of it with Contains or Create first. The
  // name of a file refused at loading counts as missing too.
  if (it == configurations_.end()) {
    logger_.critical("Configuration not created at [{}]", name);
    // abort runs no destructors, so buffered log lines would be lost without this flush.
    logger_.flush();
    std::abort();
  }
  return it->second;
}

bool Configs::Create(std::string_view name, const nlohmann::json& document) {
  std::lock_guard lock(mutex_);
  // Memory is updated before the file is tried: Get returns the new document even when this call
  // returns false.
  configurations_.insert_or_assign(std::string(name), document);
  const auto path = folder_ / (std::string(name) + std::string(kExtension));
  if (skipped_.contains(name)) {
    logger_.warn("Configuration [{}] was skipped at loading; it is not overwritten, mend or remove it", path.string());
    return false;
  }
  return WriteFile(path, document.dump(2));
}

bool Configs::WriteFile(const std::filesystem::path& path, const std::string& text) {
  // Never through a symbolic link, and never into anything but a regular file
  // (a FIFO would block the writer).
  FileDescriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600)};
  if (file.fd < 0) {
    // O_NOFOLLOW gives ELOOP when the last part of the path is a link. A FIFO without a reader
    // also fails to open, because of O_NONBLOCK, and gets the general message.
    if (errno == ELOOP) {
      logger_.error("Configuration [{}] is a symbolic link; it is not written", path.string());
    } else {
      logger_.error("Failed to write configuration [{}]: {}", path.string(), std::strerror(errno));
    }
    return false;
  }
  struct stat status {};
  if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    logger_.error("Configuration [{}] is not a regular file; it is not written", path.string());
    return false;
  }
  // Emptying waits until fstat has shown a regular file, which is why the open above does not pass
  // O_TRUNC.
  if (::ftruncate(file.fd, 0) != 0) {
    logger_.error("Failed to write configuration [{}]: {}", path.string(), std::strerror(errno));
    return false;
  }
  for (std::size_t written = 0; written < text.size();) {
    // One call may take only part of the text: if 6 of 10 bytes go out, the next round writes 4
    // from offset 6. An interrupted call is repeated from the same offset.
    const auto n = ::write(file.fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      logger_.error("Failed to write configuration [{}]: {}", path.string(), std::strerror(errno));
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kestrel::utils
