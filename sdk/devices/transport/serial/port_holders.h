#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace TsDevice::SerialPortUSB {

// "/run/lock" and "/var/lock", where programs leave UUCP lock files.
std::vector<std::filesystem::path> uucpLockFolders();

// Whether another program holds the terminal at `portName` (a device path, or
// a link to one) without a lock this process's own open would run into: a
// UUCP lock file "LCK..<name>" in one of `lockFolders` naming a live process
// other than this one, or an open descriptor of the same device in another
// process whose descriptors this user may list. Holders inside this process,
// and holders using `flock` or the terminal's exclusive mode, are found by the
// open itself. Reads only; never opens the port.
bool heldByAnotherProgram(const std::string& portName,
                          const std::vector<std::filesystem::path>& lockFolders = uucpLockFolders());

}  // namespace TsDevice::SerialPortUSB
