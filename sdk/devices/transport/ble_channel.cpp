/*
 * Looks channels up in the nested service and characteristic maps, using find so that a missing
 * UUID gives an empty result.
 */
#include "devices/transport/ble_channel.h"

namespace TsDevice::BLE {

// Only the map is copied; its shared pointers still refer to the same channel objects.
ChannelMap copyChannelMap(const ServiceMap& services, const Utility::UUID& service) {
  const auto found = services.find(service);
  return found != services.end() ? found->second : ChannelMap{};
}

std::shared_ptr<IBLEChannel> findChannel(const ServiceMap& services, const Utility::UUID& service,
                                         const Utility::UUID& characteristic) {
  const auto found = services.find(service);
  if (found == services.end()) return nullptr;
  const auto channel = found->second.find(characteristic);
  return channel != found->second.end() ? channel->second : nullptr;
}

}  // namespace TsDevice::BLE
