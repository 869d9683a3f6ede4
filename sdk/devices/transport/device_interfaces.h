#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/sensor/event_bus.h"
#include "devices/transport/ble_channel.h"
#include "devices/transport/device_records.h"

namespace TsDevice {

// What a connection-state subscriber is called with: nothing; it reads the new
// state with `connectionState`.
using ConnectionStateBus = Utility::EventBus<>;

// A device of one transport, described by channel records of type RawInfo.
template <class RawInfo>
class IDevice {
 public:
  virtual std::vector<std::shared_ptr<RawInfo>> channelInfos() const = 0;
  // 0 connected (port open), 1 not connected.
  virtual std::int32_t connectionState() const = 0;
  virtual std::string name() const = 0;
  virtual ~IDevice() = default;
  // Throws on failure.
  virtual void connect() = 0;
  // Never throws.
  virtual void disconnect() = 0;
};

// A scanner of one transport: Info records found, Device objects opened.
template <class Info, class RawInfo, class Device>
class IDeviceScan {
 public:
  virtual ~IDeviceScan() = default;
  virtual std::vector<std::shared_ptr<Info>> devices() const = 0;
  // Empty when the device cannot be opened.
  virtual std::shared_ptr<Device> createDevice(const std::shared_ptr<IDeviceId>& id) = 0;
};

namespace BLE {

// Whether a device is paired before every service discovery.
struct PairingParam {
  bool pairingRequired = false;
};

class IBLEDevice : public IDevice<RawChannelInfo> {
 public:
  // A copy of every channel ever discovered; a channel object stays the same
  // across reconnections and rediscoveries.
  virtual ServiceMap channels() const = 0;
  // Connection changes: subscribers run on the bus's worker or on the
  // transport's thread.
  virtual std::weak_ptr<ConnectionStateBus> connectionStateBus() const = 0;
  virtual DeviceId deviceId() const = 0;
};

}  // namespace BLE
}  // namespace TsDevice
