#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "devices/sensor/event_bus.h"
#include "devices/sensor/uuid.h"
#include "devices/transport/device_records.h"

namespace TsDevice::BLE {

// One GATT characteristic of a connected device: the only way a protocol talks
// to it. Calls on one channel run one after another; `read`, `write` and
// `startNotify` block until the device answers.
class IBLEChannel {
 public:
  // Notifications: each subscriber gets the bytes of one value, valid during the
  // call only, on the transport's notification thread.
  using NotificationBus = Utility::EventBus<const std::vector<std::uint8_t>&>;

  virtual ~IBLEChannel() = default;
  // Throws std::runtime_error "Unable start notify: [<uuid>] [unsupported mode]"
  // when the characteristic cannot notify, or what the device's refusal raises.
  virtual void startNotify() = 0;
  // Nothing happens when notifications are off.
  virtual void stopNotify() = 0;
  virtual bool isNotifying() const = 0;
  virtual std::weak_ptr<NotificationBus> eventBus() const = 0;
  // False when the device refused the write or the channel is detached.
  virtual bool write(const std::vector<std::uint8_t>& data) = 0;
  // Appends the value to `out`; false on failure or while detached.
  virtual bool read(std::vector<std::uint8_t>& out) const = 0;
  virtual std::shared_ptr<RawChannelInfo> channelInfo() const = 0;
};

// The channels of one GATT service, by characteristic UUID; no pointer is empty.
using ChannelMap = std::unordered_map<Utility::UUID, std::shared_ptr<IBLEChannel>>;
// The services of a device, by service UUID.
using ServiceMap = std::unordered_map<Utility::UUID, ChannelMap>;

// A copy of the service's channels; empty when the service is absent.
ChannelMap copyChannelMap(const ServiceMap& services, const Utility::UUID& service);
// The channel, or an empty pointer when the service or the characteristic is
// absent. Never throws for a missing entry and logs nothing.
std::shared_ptr<IBLEChannel> findChannel(const ServiceMap& services, const Utility::UUID& service,
                                         const Utility::UUID& characteristic);

}  // namespace TsDevice::BLE
