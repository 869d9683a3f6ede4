/*
 * Keeps one Bluetooth LE device open: it resolves the address, pairs if asked, and discovers GATT
 * characteristics into a channel map that outlives the platform object. A platform status event
 * goes to the state bus, whose subscribers include the device's own handler, which drops the
 * platform object once the link is down. Connect and disconnect are serialised by one mutex, while
 * a second, shared lock guards the device pointer, token, infos and map. Handlers are removed
 * outside that second lock, because a running handler may need it.
 */
#include "devices/transport/ble/ble_device.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include <spdlog/spdlog.h>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/ble/ble_gatt_channel.h"
#include "devices/transport/ble/ble_texts.h"

namespace TsDevice::BLE {

namespace {
constexpr int kDiscoveryAttempts = 3;
constexpr std::chrono::milliseconds kRetryPause{500};
constexpr std::chrono::milliseconds kClosePoll{20};
// 500 polls of 20 ms bound the wait in disconnect() to about 10 seconds.
constexpr int kClosePolls = 500;

// One characteristic can yield several modes: read and notify bits together give {Read, Notify}.
// With none of the three bits set the list is empty, and a later startNotify on that channel is
// refused.
std::vector<std::int32_t> channelModes(std::uint32_t properties) {
  std::vector<std::int32_t> modes;
  if ((properties & Platform::ReadBit) != 0) modes.push_back(ChannelMode::Read);
  if ((properties & Platform::WriteBit) != 0) modes.push_back(ChannelMode::Write);
  if ((properties & Platform::NotifyBit) != 0) modes.push_back(ChannelMode::Notify);
  return modes;
}
}  // namespace

std::shared_ptr<Platform::IDevice> deviceFromId(const DeviceId& id) {
  Platform::joinApartment();
  auto device = Platform::platform().deviceFromAddress(deviceAddressToUInt64(id.address()));
  // A null result becomes an exception here, so the constructor and connect() can use the returned
  // pointer without a check.
  if (!device) throw std::runtime_error("Device is not reachable. Device object pointer is null.");
  return device;
}

void onPairingRequested(Platform::IPairingRequest& request) {
  const auto kind = request.kind();
  if (kind == Platform::ConfirmOnly || kind == Platform::DisplayPin) request.accept();
}

BLEDevice::BLEDevice(const DeviceId& id, const PairingParam& pairing) : id_(id), pairingParam_(pairing) {
  try {
    device_ = deviceFromId(id_);
    deviceName_ = wideToUtf8(device_->name());
    // The token and the bus must exist before addConnectionState, whose handler captures weak
    // pointers to both.
    liveToken_ = std::make_shared<bool>(true);
    stateBus_ = std::make_shared<ConnectionStateBus>(Utility::kBusCapacity);
    statusToken_ = addConnectionState();
    // The subscriber captures the gate by shared pointer, so it can still test `closed` when the
    // device object is already gone; `this` is used only after that test has passed. The gate's
    // mutex is released before onConnectionChanged runs, and only the call count marks the call as
    // in progress.
    selfSubscription_ = std::make_shared<ConnectionStateBus::Function>([this, gate = selfGate_] {
      {
        std::lock_guard guard(gate->mutex);
        if (gate->closed) return;
        ++gate->calls;
      }
      // A destructor lowers the count, so the waiting ~BLEDevice is woken however the call ends.
      struct Leave {
        SelfGate& gate;
        ~Leave() {
          std::lock_guard guard(gate.mutex);
          --gate.calls;
          gate.idle.notify_all();
        }
      } leave{*gate};
      onConnectionChanged();
    });
    discoverServices();
    // Subscribed only after discovery: the constructor does not hold `lock_`, so an earlier status
    // event could reset device_ while discoverServices is using it.
    stateBus_->subscribe(selfSubscription_);
  } catch (const std::exception& e) {
    // A constructor that throws does not run ~BLEDevice, so the status registration has to be
    // removed here.
    if (device_ && statusToken_ != 0) device_->removeConnectionStatusChanged(statusToken_);
    spdlog::error("Cannot create BLE device: {}", e.what());
    throw std::runtime_error(std::string("Cannot create BLE device: ") + e.what());
  } catch (...) {
    if (device_ && statusToken_ != 0) device_->removeConnectionStatusChanged(statusToken_);
    spdlog::error("Cannot create BLE device.");
    throw std::runtime_error("Cannot create BLE device.");
  }
}

BLEDevice::~BLEDevice() {
  // The own subscriber uses this object's members: no call may start from now
  // on, and one in progress (on another thread) is waited for.
  {
    std::unique_lock guard(selfGate_->mutex);
    selfGate_->closed = true;
    selfGate_->idle.wait(guard, [&] { return selfGate_->calls == 0; });
  }
  selfSubscription_.reset();
  spdlog::trace("[BLEDevice]:[delete][begin]");
  if (device_) {
    try {
      device_->removeConnectionStatusChanged(statusToken_);
      device_->close();
    } catch (...) {
      // Nothing more can be done for a platform object being released.
    }
    channelMap_.clear();
  }
  spdlog::trace("[BLEDevice]:[delete][end]");
}

// The handler holds only weak pointers and so does not prolong the life of the device or its bus.
// An event arriving after destruction finds the live token expired and is dropped.
Platform::EventToken BLEDevice::addConnectionState() {
  return device_->addConnectionStatusChanged(
      [bus = std::weak_ptr<ConnectionStateBus>(stateBus_), live = std::weak_ptr<bool>(liveToken_)] {
        const auto strongBus = bus.lock();
        const auto strongLive = live.lock();
        if (strongBus && strongLive) strongBus->notify();
      });
}

// Pairing is attempted only when the platform allows it and the device is not yet paired. If it is
// not allowed, an already paired device is accepted and an unpaired one throws.
void BLEDevice::pairDevice() {
  if (!pairingParam_.pairingRequired) return;
  const bool canPair = device_->canPair();
  const bool isPaired = device_->isPaired();
  if (!canPair) {
    if (isPaired) return;
    throw std::runtime_error("Device pairing failed: [Forbidden pairing]");
  }
  if (isPaired) return;
  try {
    // Registered before pair(), because the request arrives while that call is running, and
    // removed on both the normal and the throwing path.
    const auto token =
        device_->addPairingRequested([](Platform::IPairingRequest& request) { onPairingRequested(request); });
    std::int32_t status = 0;
    try {
      status = device_->pair(Platform::ConfirmOnly, 0);
    } catch (...) {
      device_->removePairingRequested(token);
      throw;
    }
    device_->removePairingRequested(token);
    if (status != Platform::kPaired) {
      // The catch below adds its prefix, so the caller sees "Device pairing failed. Pairing
      // result: [...]".
      throw std::runtime_error("Pairing result: [" + pairingStatusText(status) + "]");
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Device pairing failed. ") + e.what());
  }
}

// The channels stay in the map with no characteristic, so pointers held by callers remain valid,
// and a channel that was notifying remembers to resume. The cast holds because discoverServices,
// the only place that inserts, creates BLEChannel objects.
void BLEDevice::detachChannels() {
  for (auto& [service, channels] : channelMap_) {
    for (auto& [uuid, channel] : channels) {
      std::static_pointer_cast<BLEChannel>(channel)->setCharacteristic(nullptr);
    }
  }
}

// Pairs once, then tries discovery up to three times; attemptsLeft reads 2, 1 and 0 inside the
// loop, and 0 marks the last try, where each failure throws. Outside the constructor the caller
// must hold `lock_` exclusively.
void BLEDevice::discoverServices() {
  pairDevice();
  int attemptsLeft = kDiscoveryAttempts;
  while (attemptsLeft-- >= 1) {
    const bool last = attemptsLeft == 0;
    try {
      // The info list is rebuilt on each try so that a partial one leaves no duplicates. The
      // channel map is kept, so a characteristic that is not found again stays there detached.
      rawInfos_.clear();
      detachChannels();
      const auto services = device_->services();
      if (services.status != Platform::Success) {
        const auto text = gattStatusText(services.status);
        if (last) throw Utility::rt_exception("GetGattServices Failed: " + text);
        spdlog::warn("GetGattServices Failed: [{}] [Attemtp]:[{}]", text, attemptsLeft);
        Platform::sleepOnClock(kRetryPause);
        continue;
      }
      bool failed = false;
      for (const auto& service : services.services) {
        const auto serviceUuid = guidToUUID(service->uuid());
        const auto found = service->characteristics();
        if (found.status != Platform::Success) {
          const auto text = gattStatusText(found.status);
          if (last) {
            throw Utility::rt_exception("GetCharacteristics Failed: " + text +
                                        " Service UUID: " + serviceUuid.toString());
          }
          spdlog::warn("GetCharacteristics Failed: [{}] [Service UUID]:[{}]  [Attemtp]:[{}]", text,
                       serviceUuid.toString(), attemptsLeft);
          Platform::sleepOnClock(kRetryPause);
          // The break leaves only the service loop; the flag keeps the partial result from being
          // taken as success and lets the next attempt start.
          failed = true;
          break;
        }
        for (const auto& characteristic : found.characteristics) {
          const auto uuid = guidToUUID(characteristic->uuid());
          auto info = std::make_shared<RawChannelInfo>(serviceUuid, uuid, channelModes(characteristic->properties()));
          rawInfos_.push_back(info);
          auto& inner = channelMap_[serviceUuid];
          const auto existing = inner.find(uuid);
          if (existing == inner.end()) {
            inner.emplace(uuid, std::make_shared<BLEChannel>(info, characteristic));
          } else {
            // Reusing the channel keeps its bus and subscribers, and restarts notifications if
            // they were on. An exception from that restart counts as a failed attempt.
            std::static_pointer_cast<BLEChannel>(existing->second)->setCharacteristic(characteristic);
          }
        }
      }
      if (!failed) return;
    } catch (const Utility::rt_exception&) {
      // Before the last attempt an exception is swallowed and the next attempt starts without the
      // pause.
      if (last) throw;
    } catch (const std::exception& e) {
      if (last) {
        throw Utility::rt_exception(std::string("Failed read BLE GattServices/GatCharacteristics: ") + e.what());
      }
    } catch (...) {
      if (last) throw Utility::rt_exception("Failed read BLE GattServices/GatCharacteristics.");
    }
  }
}

void BLEDevice::connect() {
  std::lock_guard operation(operationMutex_);
  try {
    // A status handler may be running and asking for the state (which needs
    // `lock_`), so the old registration is removed before the lock is taken.
    std::shared_ptr<Platform::IDevice> reused;
    Platform::EventToken stale = 0;
    {
      std::unique_lock lock(lock_);
      if (device_ && device_->connectionStatus() == Platform::ConnectionStatus::Connected) return;
      reused = device_;
      stale = std::exchange(statusToken_, 0);
    }
    // A reused object keeps one registration only, so each change is announced once.
    if (reused && stale != 0) reused->removeConnectionStatusChanged(stale);
    std::unique_lock lock(lock_);
    // Checked again because onConnectionChanged may have reset device_ while the lock was free.
    if (!device_) device_ = deviceFromId(id_);
    discoverServices();
    statusToken_ = addConnectionState();
    // `lock_` is still held here, so subscribers are called from the bus's worker; one that asks
    // for the state waits there until connect() returns.
    stateBus_->notifyAsync();
  } catch (const std::exception& e) {
    spdlog::warn("Failed connect to BLE device: {}", e.what());
    throw std::runtime_error(std::string("Failed connect to BLE device: ") + e.what());
  } catch (...) {
    spdlog::warn("Failed connect to BLE device.");
    throw std::runtime_error("Failed connect to BLE device.");
  }
}

void BLEDevice::disconnect() {
  std::lock_guard operation(operationMutex_);
  try {
    std::shared_ptr<Platform::IDevice> local;
    Platform::EventToken token = 0;
    {
      std::unique_lock lock(lock_);
      if (!device_ || device_->connectionStatus() != Platform::ConnectionStatus::Connected) return;
      detachChannels();
      // From here on connectionState() reports 1, even though the link is still closing.
      local = std::move(device_);
      device_.reset();
      token = std::exchange(statusToken_, 0);
    }
    // Outside the lock: the removal waits for a running status handler, whose
    // subscribers ask for the state.
    local->removeConnectionStatusChanged(token);
    local->close();
    for (int poll = 0; poll < kClosePolls && local->connectionStatus() == Platform::ConnectionStatus::Connected;
         ++poll) {
      Platform::sleepOnClock(kClosePoll);
    }
    // The status handler was removed before the close, so the platform's own event no longer
    // reaches the bus and the change must be announced here. This also happens when the polls run
    // out.
    stateBus_->notifyAsync();
  } catch (const std::exception& e) {
    spdlog::warn("An error occurred while disconnecting BLE device: {}", e.what());
  } catch (...) {
    spdlog::warn("An error occurred while disconnecting  BLE device.");
  }
}

void BLEDevice::onConnectionChanged() {
  try {
    // The operation holding the lock (connect, disconnect, a reader) deals with the change.
    std::unique_lock lock(lock_, std::try_to_lock);
    // When this returns early, device_ stays set although the link is down; connect() then reuses
    // that object.
    if (!lock.owns_lock()) return;
    spdlog::trace("Connection changed: dev:[{}]", device_ ? "NOT_NULL" : "NULL");
    if (device_ && device_->connectionStatus() == Platform::ConnectionStatus::Disconnected) {
      detachChannels();
      device_.reset();
      // The token is forgotten without a removal call, because removal waits for a running status
      // handler and this code may be running inside one.
      statusToken_ = 0;
    }
  } catch (...) {
    spdlog::warn("Coud not process disconnect");
  }
}

std::int32_t BLEDevice::connectionState() const {
  std::shared_lock lock(lock_);
  try {
    return device_ && device_->connectionStatus() == Platform::ConnectionStatus::Connected ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

std::vector<std::shared_ptr<RawChannelInfo>> BLEDevice::channelInfos() const {
  std::shared_lock lock(lock_);
  return rawInfos_;
}

ServiceMap BLEDevice::channels() const {
  std::shared_lock lock(lock_);
  // The copy shares the channel objects, so a caller holding it sees later detaching and
  // reattaching.
  return channelMap_;
}

}  // namespace TsDevice::BLE
