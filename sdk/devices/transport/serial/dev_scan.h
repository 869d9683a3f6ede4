#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/transport/serial/isp_device_scan.h"
#include "devices/transport/serial/sp_ctx.h"
#include "devices/transport/serial/usb_sysfs.h"

namespace TsDevice::SerialPortUSB {

// One accepted pair of USB ids; an absent id accepts any value. An entry
// with neither id matches nothing.
struct UsbDeviceFilter {
  std::optional<std::uint16_t> vendorId;
  std::optional<std::uint16_t> productId;
};

// Equal length and equal characters once both are upper-cased.
bool equalsIgnoreCase(const std::string& a, const std::string& b);

// Finds USB serial adapters: lists the USB devices, keeps those a filter
// accepts (all of them when there is no filter), takes the serial port of the
// first of interfaces 0 to 15 that has one, and opens it briefly (exclusively,
// changing neither its settings nor its modem lines) to read its five settings;
// a port another program holds is left out as busy. One pass runs
// on the caller's thread; the scanner keeps no state between passes.
class DevScan final : public ISPDeviceScan {
 public:
  explicit DevScan(std::vector<UsbDeviceFilter> filters, UsbSysfs usb = UsbSysfs());
  ~DevScan() override;
  DevScan(const DevScan&) = delete;
  DevScan& operator=(const DevScan&) = delete;

  // One record per usable adapter, in the kernel's device order. A device that
  // fails (its port busy, say) is logged and left out; only UsbError of the
  // listing leaves the call.
  std::vector<std::shared_ptr<DeviceInfo>> devices() const override;
  // Opens the listed adapter whose identity text equals `id`'s ignoring letter
  // case; empty for a null or non-serial identity (without a pass) or none
  // found. Throws what the device's constructor throws when the port cannot
  // be opened.
  std::shared_ptr<ISPDevice> createDevice(const std::shared_ptr<IDeviceId>& id) override;

 private:
  bool matchesFilter(const UsbDevice& device) const;
  std::shared_ptr<DeviceInfo> makeDeviceInfo(const UsbDevice& device) const;
  DeviceParamMap readPortParams(const std::string& portName) const;

  std::vector<UsbDeviceFilter> filters_;
  UsbSysfs usb_;
  std::shared_ptr<SPCtx> context_;
};

}  // namespace TsDevice::SerialPortUSB
