#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "Include/Core/device_records.h"
#include "Include/Core/export.h"
#include "client/core_private.h"

namespace kestrel::client {

class Device;
class DeviceLocatorPrivate;

using DeviceListResult = std::expected<std::vector<device::DeviceInfo>, device::DeviceLocatorFailReason>;

// The client's one device search, made by Client::ChooseDeviceType. Destroying
// the handle releases the client's locator (at the end of the current Update
// when called from an event handler), after which another type can be chosen.
class KESTREL_EXPORT DeviceLocator {
 public:
  ~DeviceLocator();
  DeviceLocator(DeviceLocator&& other) noexcept;
  // Releases the locator this handle held, then takes over the other's.
  DeviceLocator& operator=(DeviceLocator&& other) noexcept;
  DeviceLocator(const DeviceLocator&) = delete;
  DeviceLocator& operator=(const DeviceLocator&) = delete;

  // Asks the server to scan for `seconds`; the list arrives by the devices
  // event. Not connected: nothing.
  void RequestDevices(std::int32_t seconds);
  // Creates the client's one device. Throws std::runtime_error when not
  // connected or while a device exists.
  Device CreateDevice(const std::string& id) &;
  Delegate<void(DeviceLocator&, const DeviceListResult&)>& GetOnDevicesEvent() &;
  bool IsValid() const { return impl_ != nullptr; }

  DeviceLocatorPrivate* GetImpl() const { return impl_; }

 private:
  friend class Client;
  friend class DeviceLocatorPrivate;
  DeviceLocator() : impl_(nullptr) {}
  DeviceLocatorPrivate& CheckValid() const;

  DeviceLocatorPrivate* impl_;
};

}  // namespace kestrel::client
