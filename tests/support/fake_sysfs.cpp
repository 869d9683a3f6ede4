/*
 * Writes folders, small text files and symbolic links under a temporary root, so code that scans
 * USB sysfs can run without hardware. The constructor makes the two parent folders in which
 * addDevice later places its links.
 */
#include "support/fake_sysfs.h"

#include <fmt/format.h>

#include <fstream>

namespace lumaro::test {

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text << '\n';
}

}  // namespace

FakeSysfs::FakeSysfs() {
  fs::create_directories(sysRoot() / "bus" / "usb" / "devices");
  fs::create_directories(devFolder());
}

void FakeSysfs::addDevice(const std::string& name, std::uint16_t vendorId, std::uint16_t productId,
                          const std::vector<Interface>& interfaces) {
  // The kernel lists devices as links into the device hierarchy.
  const auto real = sysRoot() / "devices" / "usb1" / name;
  fs::create_directories(real);
  writeText(real / "idVendor", fmt::format("{:04x}", vendorId));
  writeText(real / "idProduct", fmt::format("{:04x}", productId));
  for (const auto& iface : interfaces) {
    const auto folder = real / fmt::format("{}:1.{}", name, iface.number);
    fs::create_directories(folder);
    // The number is decimal in the folder name but two hex digits in the file: interface 10 of
    // "1-1.2" gives folder "1-1.2:1.10" and text "0a".
    writeText(folder / "bInterfaceNumber", fmt::format("{:02x}", iface.number));
    if (iface.tty.empty()) continue;
    fs::create_directories(iface.modem ? folder / "tty" / iface.tty : folder / iface.tty);
    // The target need not exist, but a tty name already present in the device folder makes this
    // throw.
    if (!iface.ttyTarget.empty()) fs::create_symlink(iface.ttyTarget, devFolder() / iface.tty);
  }
  fs::create_directory_symlink(real, sysRoot() / "bus" / "usb" / "devices" / name);
}

void FakeSysfs::addNonDevice(const std::string& name) {
  fs::create_directories(sysRoot() / "bus" / "usb" / "devices" / name);
}

}  // namespace lumaro::test
