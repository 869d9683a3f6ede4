/*
 * Lists the USB serial adapters that can be opened and read, and opens one of them by identity.
 * devices() passes each USB device through the filters, looks up its port name and probes the port
 * for its settings. createDevice() runs that whole pass again and compares identities, so an
 * adapter has to pass the probe at that moment to be opened.
 */
#include "devices/transport/serial/dev_scan.h"

#include <spdlog/spdlog.h>
#include <asio/serial_port.hpp>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "devices/transport/serial/serial_line.h"
#include "devices/transport/serial/sp_device.h"

namespace TsDevice::SerialPortUSB {

namespace {

constexpr int kLastInterface = 15;

}  // namespace

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // toupper is undefined for negative values other than EOF, so a char above 127 has to go
    // through unsigned char first.
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  });
}

DevScan::DevScan(std::vector<UsbDeviceFilter> filters, UsbSysfs usb)
    : filters_(std::move(filters)), usb_(std::move(usb)), context_(std::make_shared<SPCtx>()) {}

DevScan::~DevScan() = default;

bool DevScan::matchesFilter(const UsbDevice& device) const {
  if (filters_.empty()) return true;
  return std::any_of(filters_.begin(), filters_.end(), [&](const UsbDeviceFilter& filter) {
    // Without this test an entry with neither id would pass both checks below and accept every
    // device.
    if (!filter.vendorId && !filter.productId) return false;
    return (!filter.vendorId || *filter.vendorId == device.vendorId) &&
           (!filter.productId || *filter.productId == device.productId);
  });
}

std::vector<std::shared_ptr<DeviceInfo>> DevScan::devices() const {
  std::vector<std::shared_ptr<DeviceInfo>> found;
  for (const auto& device : usb_.devices()) {
    if (!matchesFilter(device)) continue;
    try {
      if (auto info = makeDeviceInfo(device)) found.push_back(std::move(info));
    } catch (const std::exception& e) {
      // The failure stays with this one device, and the loop goes on to the next.
      spdlog::warn("Can't get serial port device info. {}", e.what());
    } catch (...) {
      spdlog::warn("Can't get serial port device info.");
    }
  }
  return found;
}

std::shared_ptr<DeviceInfo> DevScan::makeDeviceInfo(const UsbDevice& device) const {
  std::string portName;
  // Stops at the first interface that yields a name: with ports on interfaces 2 and 4, the one on
  // 2 is taken.
  for (int number = 0; number <= kLastInterface && portName.empty(); ++number) {
    portName = usb_.serialPortName(device, number);
  }
  if (portName.empty()) return nullptr;
  const auto params = readPortParams(portName);
  // An empty map means that a setting could not be read. The device is then skipped without a
  // warning, while a port that fails to open throws and is logged by devices().
  if (params.empty()) return nullptr;
  return std::make_shared<DeviceInfo>(DeviceId(device.vendorId, device.productId, portName, device.osId), portName,
                                      params);
}

DeviceParamMap DevScan::readPortParams(const std::string& portName) const {
  context_->startThread();
  asio::serial_port port(context_->ioContext());
  std::error_code ec;
  // Only a look: the settings and modem lines stay as the port's user left them.
  openToProbe(port, portName, ec);
  if (ec) throw std::system_error(ec, "open");

  asio::serial_port_base::baud_rate baud;
  asio::serial_port_base::flow_control flow;
  asio::serial_port_base::parity parity;
  asio::serial_port_base::stop_bits stop;
  asio::serial_port_base::character_size size;
  DeviceParamMap params;
  // Stops at the first option that fails, so the map below gets all five settings or none.
  const auto readAll = [&] {
    const auto failed = [&] {
      if (!ec) return false;
      spdlog::debug("Error USB Serial Port param read: [{}][{}]", ec.value(), ec.message());
      return true;
    };
    port.get_option(baud, ec);
    if (failed()) return false;
    port.get_option(flow, ec);
    if (failed()) return false;
    port.get_option(parity, ec);
    if (failed()) return false;
    port.get_option(stop, ec);
    if (failed()) return false;
    port.get_option(size, ec);
    return !failed();
  };
  if (readAll()) {
    params["BaudRate"] = std::make_shared<DeviceParamBaudRate>(static_cast<std::int32_t>(baud.value()));
    params["FlowControl"] = std::make_shared<DeviceParamFlowControl>(lineOptionValue(flow.value()));
    params["Parity"] = std::make_shared<DeviceParamParity>(lineOptionValue(parity.value()));
    params["StopBits"] = std::make_shared<DeviceParamStopBits>(lineOptionValue(stop.value()));
    params["CharacterSize"] = std::make_shared<DeviceParamCharacterSize>(static_cast<std::int32_t>(size.value()));
  }
  std::error_code ignored;
  // Gives up the exclusive mode and the lock, so that createDevice() can open the same port right
  // after its pass. A close error is dropped because the settings have already been read.
  closeExclusive(port, ignored);
  return params;
}

std::shared_ptr<ISPDevice> DevScan::createDevice(const std::shared_ptr<IDeviceId>& id) {
  const auto serialId = std::dynamic_pointer_cast<DeviceId>(id);
  if (!serialId) return nullptr;
  const auto wanted = serialId->toString();
  // A port that is busy now fails its probe, is missing from this list and so ends in a null
  // result.
  for (const auto& info : devices()) {
    // The listed identity is opened: device paths here tell letter case apart.
    if (equalsIgnoreCase(wanted, info->id()->toString())) {
      // The cast relies on makeDeviceInfo(), which builds each record with a DeviceId.
      return std::make_shared<SPDevice>(*std::static_pointer_cast<DeviceId>(info->id()));
    }
  }
  return nullptr;
}

}  // namespace TsDevice::SerialPortUSB
