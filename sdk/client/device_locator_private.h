#pragma once

#include <span>
#include <string>
#include <vector>

#include "Include/Core/device_records.h"
#include "Include/Core/export.h"
#include "Source/Session/message_types.h"
#include "client/core_private.h"
#include "client/device_locator.h"

namespace kestrel::client {

class ClientPrivate;
class DevicePrivate;

// The implementation of DeviceLocator; on the client's Update thread.
class KESTREL_EXPORT DeviceLocatorPrivate : public CorePrivate<DeviceLocator> {
 public:
  DeviceLocatorPrivate(device::DeviceType type, ClientPrivate& client, DeviceLocator* handle);
  ~DeviceLocatorPrivate() override;

  void RequestDevices(std::int32_t seconds);
  // A broadcast from the pump; true when it was the device list.
  bool HandleReply(KestrelMessageType type, std::span<const std::uint8_t> table);
  DevicePrivate& CreateDevicePrivate(const std::string& id, Device* handle) &;
  ClientPrivate& GetClient() const { return client_; }
  device::DeviceType GetDeviceType() const { return type_; }
  const std::vector<device::DeviceInfo>& GetDevices() const { return devices_; }

  Delegate<void(DeviceLocator&, const DeviceListResult&)> onDevices;
  Delegate<void(DeviceLocatorPrivate&, const DeviceListResult&)> onDevicesPrivate;

 private:
  void HandleRequestDevices(std::span<const std::uint8_t> table);

  ClientPrivate& client_;
  device::DeviceType type_;
  std::vector<device::DeviceInfo> devices_;
};

// The name of a device type ("Headband", "SinWave", ...); empty for an unknown one.
std::string DeviceTypeName(device::DeviceType type);

}  // namespace kestrel::client
