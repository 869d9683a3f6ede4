#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <regex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "devices/sensor/event_bus.h"
#include "devices/transport/ble/ble_platform.h"
#include "devices/transport/ble/ble_scan_records.h"
#include "devices/transport/device_interfaces.h"
#include "devices/transport/periodic_worker.h"

namespace TsDevice::BLE {

// One alternative of a scan: every present part must hold.
struct ScanFilter {
  std::optional<DeviceId> address{};
  std::optional<Utility::UUID> serviceUuid{};
  // The name equals it, or it is found in the name as a case-insensitive
  // ECMAScript expression. An invalid expression matches the exact name only.
  std::optional<std::string> namePattern{};
  std::optional<std::uint8_t> productCodeByte0{};
  std::optional<std::uint8_t> productCodeByte1{};
};

struct _ScanParam {
  // 0 active scanning (scan responses asked for), anything else passive.
  std::uint32_t scanMode = 0;
  bool requireManufacturerData = false;
  bool requireServiceUuids = false;
  bool requireName = false;
  // Advertisers without the general-discoverable flag must be paired.
  bool checkPairing = false;
  // How long a published device may stay silent.
  std::uint64_t deviceTimeoutSeconds = 5;
  // Any one makes an advertiser wanted; none wants every advertiser.
  std::vector<ScanFilter> filters{};
};

using DevicesBus = Utility::EventBus<const std::vector<std::shared_ptr<DeviceInfo>>&>;

class IBLEDeviceScan : public IDeviceScan<DeviceInfo, RawChannelInfo, IBLEDevice> {
 public:
  using IDeviceScan::createDevice;
  // Subscribers get the whole published list, on the thread that changed it.
  virtual DevicesBus& devicesBus() = 0;
  virtual std::shared_ptr<IBLEDevice> createDevice(const std::shared_ptr<IDeviceId>& id,
                                                   const PairingParam& pairing) = 0;
  virtual bool isScanning() const = 0;
  // Throws rt_exception "BLE adapter not found or disabled" (code 0) when the
  // adapter is missing, cannot be central or is off, or the platform's error.
  virtual void start() = 0;
  virtual void stop() = 0;
};

// Listens to advertisements, merges each advertiser's record, publishes the
// wanted ones while they keep advertising. Advertisements and the watcher's
// stop arrive on platform threads; expiry runs once a second on its own worker.
// Every record handed out is a snapshot.
class DevScan final : public IBLEDeviceScan {
 public:
  // Records kept at most for advertisers outside the published table.
  static constexpr std::size_t kHeardCap = 4096;

  explicit DevScan(const _ScanParam& param);
  // Removes the platform registrations (waiting for handlers in progress) and
  // stops the expiry worker before anything else goes.
  ~DevScan() override;
  DevScan(const DevScan&) = delete;
  DevScan& operator=(const DevScan&) = delete;

  std::vector<std::shared_ptr<DeviceInfo>> devices() const override;
  std::shared_ptr<IBLEDevice> createDevice(const std::shared_ptr<IDeviceId>& id) override;
  std::shared_ptr<IBLEDevice> createDevice(const std::shared_ptr<IDeviceId>& id, const PairingParam& pairing) override;
  DevicesBus& devicesBus() override { return *bus_; }
  bool isScanning() const override;
  void start() override;
  void stop() override;

  // How many advertisers the scanner remembers now.
  std::size_t heardCount() const;

 private:
  struct CompiledFilter {
    ScanFilter filter;
    std::optional<std::regex> pattern;
  };
  struct Heard {
    std::shared_ptr<DeviceInfo> record;
    std::list<DeviceId>::iterator order;
  };

  bool adapterReady() const;
  void onAdvertisement(const Platform::Advertisement& advertisement);
  void onStopped();
  std::shared_ptr<DeviceInfo> updateSeen(const DeviceId& id, const Platform::Advertisement& advertisement);
  bool matchesFilter(const DeviceInfo& record) const;
  bool filterHolds(const CompiledFilter& filter, const DeviceInfo& record) const;
  void evictHeard();
  void publishDevices();
  void expireDevices();
  bool silentFor(const DeviceInfo& record, std::chrono::nanoseconds now, std::uint64_t factor) const;

  const _ScanParam param_;
  std::vector<CompiledFilter> filters_;
  std::unordered_map<DeviceId, Heard> seen_;
  std::list<DeviceId> heardOrder_;  // least recently heard first
  std::unordered_map<DeviceId, std::shared_ptr<DeviceInfo>> matched_;
  mutable std::shared_mutex lock_;
  std::shared_ptr<DevicesBus> bus_;
  std::atomic<bool> scanning_{false};
  std::unique_ptr<Utility::PeriodicWorker> expiryWorker_;
  std::shared_ptr<Platform::IAdvertisementWatcher> watcher_;
  Platform::EventToken receivedToken_ = 0;
  Platform::EventToken stoppedToken_ = 0;
};

// A scanner over the installed platform. Installs no handler of its own for
// processor faults.
std::shared_ptr<IBLEDeviceScan> createScan(const _ScanParam& param);

}  // namespace TsDevice::BLE
