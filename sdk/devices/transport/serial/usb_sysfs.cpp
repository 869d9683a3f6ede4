/*
 * Finds USB devices and their serial ports by reading the sysfs tree. A record from devices
 * carries its folder, which serialPortName searches for the interface with the wanted number and
 * then for a tty below it. Listing and id failures are thrown as UsbError, whereas a failed port
 * lookup gives an empty name.
 */
#include "devices/transport/serial/usb_sysfs.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace TsDevice::SerialPortUSB {

namespace fs = std::filesystem;

namespace {

// The first word of a sysfs attribute; empty when it cannot be read.
std::string readAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

std::uint16_t readId(const fs::path& file) {
  const auto text = readAttribute(file);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole word must be hexadecimal and fit 16 bits: "1d6b" gives 0x1D6B, "12g4" stops at the g
  // and is refused, and "10000" is above 0xFFFF.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) {
    throw UsbError(fmt::format("Cannot read USB id from {}", file.string()));
  }
  return static_cast<std::uint16_t>(value);
}

// The length test rejects a bare "tty", which is the folder ttyBelow descends into.
bool isTtyName(const std::string& name) { return name.starts_with("tty") && name.size() > 3; }

// The tty below an interface folder: "ttyUSB0" directly, or "tty/ttyACM0".
std::string ttyBelow(const fs::path& interfaceFolder) {
  std::error_code ec;
  // With an error code, a folder that cannot be opened gives an empty range, and so an empty name.
  for (const auto& entry : fs::directory_iterator(interfaceFolder, ec)) {
    const auto name = entry.path().filename().string();
    if (name == "tty") {
      std::error_code inner;
      for (const auto& tty : fs::directory_iterator(entry.path(), inner)) {
        if (isTtyName(tty.path().filename().string())) return tty.path().filename().string();
      }
    } else if (isTtyName(name)) {
      return name;
    }
  }
  return {};
}

}  // namespace

UsbSysfs::UsbSysfs(fs::path sysRoot, fs::path devFolder)
    : sysRoot_(std::move(sysRoot)), devFolder_(std::move(devFolder)) {}

std::vector<UsbDevice> UsbSysfs::devices() const {
  const auto listing = sysRoot_ / "bus" / "usb" / "devices";
  std::error_code ec;
  fs::directory_iterator it(listing, ec);
  if (ec) throw UsbError(fmt::format("Cannot list USB devices in {}: {}", listing.string(), ec.message()));
  std::vector<UsbDevice> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto folder = it->path();
    std::error_code probe;
    // Entries without both id files are skipped rather than reported.
    if (!fs::exists(folder / "idVendor", probe) || !fs::exists(folder / "idProduct", probe)) continue;
    found.push_back({folder.filename().string(), readId(folder / "idVendor"), readId(folder / "idProduct"), folder});
  }
  // A failed increment moves the iterator to the end, so the loop stops normally and only this
  // check tells a broken listing from a complete one.
  if (ec) throw UsbError(fmt::format("Cannot list USB devices in {}: {}", listing.string(), ec.message()));
  // Names compare as text, so "1-10" comes before "1-2".
  std::sort(found.begin(), found.end(), [](const UsbDevice& a, const UsbDevice& b) { return a.osId < b.osId; });
  return found;
}

std::string UsbSysfs::serialPortName(const UsbDevice& device, int number) const {
  try {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(device.folder, ec)) {
      const auto numberFile = entry.path() / "bInterfaceNumber";
      std::error_code probe;
      if (!fs::exists(numberFile, probe)) continue;
      unsigned value = 0;
      const auto text = readAttribute(numberFile);
      const auto [end, parse] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
      // The attribute is hexadecimal: "0a" matches interface 10. Empty text fails to parse and is
      // passed over.
      if (parse != std::errc() || static_cast<int>(value) != number) continue;
      const auto tty = ttyBelow(entry.path());
      if (!tty.empty()) return (devFolder_ / tty).string();
    }
  } catch (...) {
  }
  return {};
}

}  // namespace TsDevice::SerialPortUSB
