#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace TsDevice::SerialPortUSB {

// "/run/lock" and "/var/lock", where programs leave UUCP lock files.
std::vector<std::filesystem::path> uucpLockFolders();

// Who holds a terminal, as far as this process can see.
enum class PortHolder {
  None,     // no other holder: every process's descriptors were listed
  Another,  // another program holds it (a live lock file or an open descriptor)
  Unknown,  // none found, but some process's descriptors could not be listed
            // (another user's, for a user who is not the superuser)
};

// The folder whose "<pid>/fd" entries are listed: "/proc" unless a test gave
// a tree of its own.
std::filesystem::path processFolder();
void setProcessFolder(std::filesystem::path folder);

// Who else holds the terminal at `portName` (a device path, or a link to one)
// without a lock this process's own open would run into: a UUCP lock file
// "LCK..<name>" in one of `lockFolders` naming a live process other than this
// one, or an open descriptor of the same device in another process. Holders
// inside this process, and holders using `flock` or the terminal's exclusive
// mode, are found by the open itself. Reads only; never opens the port.
PortHolder findPortHolder(const std::string& portName,
                          const std::vector<std::filesystem::path>& lockFolders = uucpLockFolders());

// Whether findPortHolder finds another holder (Unknown counts as not held).
bool heldByAnotherProgram(const std::string& portName,
                          const std::vector<std::filesystem::path>& lockFolders = uucpLockFolders());

}  // namespace TsDevice::SerialPortUSB
