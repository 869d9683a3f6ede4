#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace TsDevice::SerialPortUSB {

// A failure to list the USB devices or to read a listed device's ids.
class UsbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One connected USB device as the kernel lists it.
struct UsbDevice {
  std::string osId;  // the kernel's device name, such as "1-1.2"
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::filesystem::path folder;  // its folder in the sysfs tree
};

// Lists USB devices and their serial ports from the kernel's sysfs tree.
// Both folders can be moved, so tests run on a tree of their own.
class UsbSysfs {
 public:
  explicit UsbSysfs(std::filesystem::path sysRoot = "/sys", std::filesystem::path devFolder = "/dev");

  // Every entry of "bus/usb/devices" that carries "idVendor" and "idProduct",
  // in name order. Throws UsbError when the folder cannot be listed or a
  // device's ids cannot be read as hexadecimal numbers.
  std::vector<UsbDevice> devices() const;

  // The device path of the serial port on interface `number` (0-15) of
  // `device`, such as "/dev/ttyUSB0"; empty when that interface has none.
  // Never throws.
  std::string serialPortName(const UsbDevice& device, int number) const;

 private:
  std::filesystem::path sysRoot_;
  std::filesystem::path devFolder_;
};

}  // namespace TsDevice::SerialPortUSB
