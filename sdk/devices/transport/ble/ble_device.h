#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "devices/transport/ble/ble_platform.h"
#include "devices/transport/device_interfaces.h"

namespace TsDevice::BLE {

// A Bluetooth LE peripheral: opened by address, paired when asked, its GATT
// services discovered into channels that stay the same objects across link
// drops, reconnections and rediscoveries. Connection changes are announced on
// `connectionStateBus`, from the platform's thread (link changes) or from the
// bus's worker (`connect`, `disconnect`).
class BLEDevice final : public IBLEDevice {
 public:
  // Opens, pairs when required and discovers; blocks until done. Throws
  // std::runtime_error "Cannot create BLE device: <cause>" (or "Cannot create BLE
  // device." for a platform error).
  BLEDevice(const DeviceId& id, const PairingParam& pairing);
  // Stops its own subscriber first and waits for a call of it in progress.
  ~BLEDevice() override;
  BLEDevice(const BLEDevice&) = delete;
  BLEDevice& operator=(const BLEDevice&) = delete;

  std::vector<std::shared_ptr<RawChannelInfo>> channelInfos() const override;
  // 0 connected, 1 not connected (also while dropped or when the query fails).
  std::int32_t connectionState() const override;
  std::string name() const override { return deviceName_; }
  // Returns at once when connected. Otherwise reopens, pairs when required and
  // rediscovers into the same channels, then announces the change once. Throws
  // std::runtime_error "Failed connect to BLE device: <cause>".
  void connect() override;
  // Detaches the channels, closes the link and waits (at most about 10 s) until
  // the platform reports it down, then announces the change. Never throws.
  void disconnect() override;
  ServiceMap channels() const override;
  std::weak_ptr<ConnectionStateBus> connectionStateBus() const override { return stateBus_; }
  DeviceId deviceId() const override { return id_; }

 private:
  Platform::EventToken addConnectionState();
  void pairDevice();
  void discoverServices();
  void detachChannels();
  void onConnectionChanged();

  DeviceId id_;
  PairingParam pairingParam_;
  std::shared_ptr<Platform::IDevice> device_;
  std::string deviceName_;
  std::shared_ptr<bool> liveToken_;
  std::shared_ptr<ConnectionStateBus> stateBus_;
  Platform::EventToken statusToken_ = 0;
  ConnectionStateBus::Callback selfSubscription_;
  std::vector<std::shared_ptr<RawChannelInfo>> rawInfos_;
  ServiceMap channelMap_;
  mutable std::shared_mutex lock_;
  // Orders connect and disconnect; neither holds `lock_` while it removes the
  // status registration (its handler's subscribers read the state under `lock_`).
  std::mutex operationMutex_;

  // Calls of the device's own subscriber in progress, and whether it may still
  // run. The subscriber shares it: a delivery that picked the subscriber up just
  // before the device went still arrives, and must find it closed.
  struct SelfGate {
    std::mutex mutex;
    std::condition_variable idle;
    int calls = 0;
    bool closed = false;
  };
  std::shared_ptr<SelfGate> selfGate_ = std::make_shared<SelfGate>();
};

// The platform's object for the device's address. Throws std::runtime_error
// "Device is not reachable. Device object pointer is null." when there is none.
std::shared_ptr<Platform::IDevice> deviceFromId(const DeviceId& id);

// Accepts "confirm only" and "display PIN" requests; leaves every other kind
// unanswered. Registered only for the length of our own pairing call.
void onPairingRequested(Platform::IPairingRequest& request);

}  // namespace TsDevice::BLE
