#include "devices/transport/serial/port_holders.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>

namespace TsDevice::SerialPortUSB {
namespace {

namespace fs = std::filesystem;

bool isNumber(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The process a lock file names: ASCII (the usual form) or a binary int (the
// oldest one); 0 for a file that names none.
pid_t lockOwner(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() == sizeof(std::int32_t)) {
    std::int32_t binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    if (binary > 0) return binary;
  }
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return 0;
  long pid = 0;
  const auto [end, ec] = std::from_chars(text.data() + first, text.data() + text.size(), pid);
  (void)end;
  return ec == std::errc() && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// A lock left by a live process other than this one. A lock naming no process,
// or one that has ended, is stale.
bool lockedByAnother(const std::string& portName, const std::vector<fs::path>& lockFolders) {
  std::error_code ec;
  std::vector<std::string> names{fs::path(portName).filename().string()};
  const auto target = fs::canonical(portName, ec);
  if (!ec && target.filename() != names.front()) names.push_back(target.filename().string());
  for (const auto& folder : lockFolders) {
    for (const auto& name : names) {
      const auto file = folder / ("LCK.." + name);
      if (!fs::exists(file, ec)) continue;
      const pid_t owner = lockOwner(file);
      if (owner != 0 && owner != ::getpid() && alive(owner)) return true;
    }
  }
  return false;
}

// Whether mount options of a process folder hide other users' processes.
bool hidesOthers(const std::string& options) {
  std::istringstream list(options);
  for (std::string option; std::getline(list, option, ',');) {
    if (option.starts_with("hidepid=")) {
      const auto value = option.substr(8);
      return value != "0" && value != "off";
    }
  }
  return false;
}

// Whether the process folder leaves other users' processes out of its list
// (/proc mounted with hidepid) for this user; the superuser sees them all.
bool hidesProcesses() {
  if (::geteuid() == 0) return false;
  const auto folder = processFolder();
  std::ifstream mounts("/proc/self/mounts");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string device, mountPoint, type, options;
    if (fields >> device >> mountPoint >> type >> options && type == "proc" && fs::path(mountPoint) == folder &&
        hidesOthers(options)) {
      return true;
    }
  }
  return false;
}

std::mutex processFolderMutex;
fs::path processFolderPath = "/proc";

// An open descriptor of the device in another process, or Unknown when some
// process's descriptors could not be listed and none of the others hold it.
PortHolder descriptorHolder(const std::string& portName) {
  struct stat port {};
  if (::stat(portName.c_str(), &port) != 0 || !S_ISCHR(port.st_mode)) return PortHolder::None;
  const std::string self = std::to_string(::getpid());
  bool unlisted = false;
  // A process that ended while it was looked at holds nothing.
  const auto gone = [](const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::no_such_process;
  };
  std::error_code ec;
  for (fs::directory_iterator process(processFolder(), ec), end; !ec && process != end; process.increment(ec)) {
    const auto pid = process->path().filename().string();
    if (!isNumber(pid) || pid == self) continue;
    std::error_code listing;
    for (fs::directory_iterator fd(process->path() / "fd", listing), last; !listing && fd != last;
         fd.increment(listing)) {
      struct stat held {};
      if (::stat(fd->path().c_str(), &held) == 0 && S_ISCHR(held.st_mode) && held.st_rdev == port.st_rdev) {
        return PortHolder::Another;
      }
    }
    if (listing && !gone(listing)) unlisted = true;
  }
  if (ec) unlisted = true;  // the process list itself could not be read
  return unlisted || hidesProcesses() ? PortHolder::Unknown : PortHolder::None;
}

}  // namespace

std::vector<fs::path> uucpLockFolders() { return {"/run/lock", "/var/lock"}; }

fs::path processFolder() {
  std::lock_guard lock(processFolderMutex);
  return processFolderPath;
}

void setProcessFolder(fs::path folder) {
  std::lock_guard lock(processFolderMutex);
  processFolderPath = std::move(folder);
}

PortHolder findPortHolder(const std::string& portName, const std::vector<fs::path>& lockFolders) {
  if (lockedByAnother(portName, lockFolders)) return PortHolder::Another;
  return descriptorHolder(portName);
}

bool heldByAnotherProgram(const std::string& portName, const std::vector<fs::path>& lockFolders) {
  return findPortHolder(portName, lockFolders) == PortHolder::Another;
}

}  // namespace TsDevice::SerialPortUSB
