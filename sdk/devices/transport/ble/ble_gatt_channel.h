#pragma once

#include <memory>
#include <shared_mutex>

#include "devices/transport/ble/ble_platform.h"
#include "devices/transport/ble_channel.h"

namespace TsDevice::BLE {

// One GATT characteristic of a device, kept by the device across discoveries:
// the device re-attaches the fresh platform characteristic after each one and
// the channel restores its notifications itself. States (characteristic /
// notifications wanted / handler installed): attached quiet, notifying,
// attached pending, detached quiet, detached wanted.
//
// `read`, `write`, `startNotify`, `stopNotify` and `setCharacteristic` hold the
// channel's lock for their whole call, the wait for the device included; there
// is no time-out of the channel's own. Notifications run the subscribers on the
// platform's notification thread, without the lock.
class BLEChannel final : public IBLEChannel {
 public:
  // Throws std::runtime_error "Raw Channel Info cannot be null." or
  // "Gatt Characteristic cannot be null.".
  BLEChannel(std::shared_ptr<RawChannelInfo> info, std::shared_ptr<Platform::ICharacteristic> characteristic);
  ~BLEChannel() override;
  BLEChannel(const BLEChannel&) = delete;
  BLEChannel& operator=(const BLEChannel&) = delete;

  void startNotify() override;
  void stopNotify() override;
  bool isNotifying() const override;
  std::weak_ptr<NotificationBus> eventBus() const override { return bus_; }
  bool write(const std::vector<std::uint8_t>& data) override;
  bool read(std::vector<std::uint8_t>& out) const override;
  std::shared_ptr<RawChannelInfo> channelInfo() const override { return info_; }

  // Attaches a new platform characteristic (empty: detached). With notifications
  // wanted, writes the descriptor again; its failure leaves the channel attached
  // and pending and reaches the caller.
  void setCharacteristic(std::shared_ptr<Platform::ICharacteristic> characteristic);

 private:
  bool initNotify();

  std::shared_ptr<RawChannelInfo> info_;
  std::shared_ptr<Platform::ICharacteristic> characteristic_;
  std::shared_ptr<NotificationBus> bus_;
  bool notifyEnabled_ = false;
  bool handlerRegistered_ = false;
  mutable std::shared_mutex lock_;
  Platform::EventToken token_ = 0;
};

// Switches notifications on at the device and installs a value handler that
// holds the bus weakly; returns its token. Throws std::runtime_error "Unable set
// notification callback: [<uuid>]" when the device refuses, or the platform's error.
Platform::EventToken initNotifyCharacteristic(const std::shared_ptr<RawChannelInfo>& info,
                                              const std::shared_ptr<Platform::ICharacteristic>& characteristic,
                                              const std::shared_ptr<IBLEChannel::NotificationBus>& bus);

}  // namespace TsDevice::BLE
