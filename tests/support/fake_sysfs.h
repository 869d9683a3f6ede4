#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace lumaro::test {

// A throw-away USB sysfs tree and device folder, laid out as the kernel lays
// them out: "<root>/bus/usb/devices/<name>" with "idVendor" and "idProduct",
// one sub-folder "<name>:1.<n>" per interface with "bInterfaceNumber", and the
// interface's tty below it ("ttyUSB0", or "tty/ttyACM0" for modems). The tty's
// entry in the device folder is a symbolic link to a real terminal, such as a
// pseudo-terminal's slave.
class FakeSysfs {
 public:
  struct Interface {
    int number = 0;
    std::string tty;        // empty: an interface without a serial port
    bool modem = false;     // tty listed under "tty/" as the modem driver does
    std::string ttyTarget;  // where the device folder's entry links to
  };

  FakeSysfs();

  // The sysfs root ("<temp>/sys") and the device folder ("<temp>/dev").
  std::filesystem::path sysRoot() const { return dir_ / "sys"; }
  std::filesystem::path devFolder() const { return dir_ / "dev"; }
  // The port name the scanner reports for a tty.
  std::string portName(const std::string& tty) const { return (devFolder() / tty).string(); }

  // Adds a USB device named like "1-1.2" with its interfaces.
  void addDevice(const std::string& name, std::uint16_t vendorId, std::uint16_t productId,
                 const std::vector<Interface>& interfaces);
  // Adds an entry that is no device: a bare folder without ids.
  void addNonDevice(const std::string& name);

 private:
  TempDir dir_;
};

}  // namespace lumaro::test
