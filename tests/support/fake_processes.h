#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "devices/transport/serial/port_holders.h"
#include "support/temp_dir.h"

namespace lumaro::test {

// A process list of the test's own in place of /proc for the serial holder
// check, as long as this object lives. Tests run as the superuser, who may
// list every real process's descriptors; here a process can be made whose
// descriptors cannot be listed, as another user's are for an ordinary user.
class ScopedFakeProcesses {
 public:
  ScopedFakeProcesses() : previous_(TsDevice::SerialPortUSB::processFolder()) {
    TsDevice::SerialPortUSB::setProcessFolder(dir_.path());
  }
  ~ScopedFakeProcesses() { TsDevice::SerialPortUSB::setProcessFolder(previous_); }
  ScopedFakeProcesses(const ScopedFakeProcesses&) = delete;
  ScopedFakeProcesses& operator=(const ScopedFakeProcesses&) = delete;

  // A process with an open descriptor of `device`.
  void holding(int pid, const std::string& device) {
    const auto fd = dir_.path() / std::to_string(pid) / "fd";
    std::filesystem::create_directories(fd);
    std::filesystem::create_symlink(device, fd / "3");
  }
  // A process whose descriptors cannot be listed.
  void unlisted(int pid) {
    std::filesystem::create_directories(dir_.path() / std::to_string(pid));
    std::ofstream(dir_.path() / std::to_string(pid) / "fd") << "";
  }
  // A process that has ended while the list was read: no descriptors at all.
  void ended(int pid) { std::filesystem::create_directories(dir_.path() / std::to_string(pid)); }

 private:
  TempDir dir_;
  std::filesystem::path previous_;
};

}  // namespace lumaro::test
