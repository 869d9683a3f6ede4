/*
 * Wraps one GATT characteristic as a channel whose characteristic can be taken away and replaced
 * while its users keep the same object. Incoming values go from the platform handler to the
 * channel's notification bus. Two flags drive notifications: one records that they are wanted, the
 * other that a handler is registered on the current characteristic. Reads and writes return false
 * while the channel is detached.
 */
#include "devices/transport/ble/ble_gatt_channel.h"

#include <mutex>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "devices/transport/ble/ble_texts.h"

namespace TsDevice::BLE {

namespace {}  // namespace

Platform::EventToken initNotifyCharacteristic(const std::shared_ptr<RawChannelInfo>& info,
                                              const std::shared_ptr<Platform::ICharacteristic>& characteristic,
                                              const std::shared_ptr<IBLEChannel::NotificationBus>& bus) {
  Platform::joinApartment();
  // GATT devices send notifications only after this descriptor has been written, so a failure here
  // stops before a handler is added.
  if (characteristic->writeNotifyDescriptor() != Platform::Success) {
    throw std::runtime_error("Unable set notification callback: [" + info->id() + "]");
  }
  // The weak pointer keeps the registration from extending the bus's life; values arriving after
  // the channel is gone are discarded.
  return characteristic->addValueChanged(
      [weak = std::weak_ptr<IBLEChannel::NotificationBus>(bus)](const Platform::Bytes& value) {
        if (const auto strong = weak.lock()) strong->notify(value);
      });
}

BLEChannel::BLEChannel(std::shared_ptr<RawChannelInfo> info, std::shared_ptr<Platform::ICharacteristic> characteristic)
    : info_(std::move(info)), characteristic_(std::move(characteristic)) {
  if (!info_) throw std::runtime_error("Raw Channel Info cannot be null.");
  if (!characteristic_) throw std::runtime_error("Gatt Characteristic cannot be null.");
  bus_ = std::make_shared<NotificationBus>(Utility::kBusCapacity);
}

BLEChannel::~BLEChannel() {
  if (handlerRegistered_ && characteristic_) {
    handlerRegistered_ = false;
    try {
      characteristic_->removeValueChanged(token_);
    } catch (...) {
      // The platform object is going away with the channel.
    }
  }
}

// Appends to `out` instead of replacing it: 3 bytes already there plus a 2-byte value give 5. A
// detached channel or a failed read leaves `out` as it was.
bool BLEChannel::read(std::vector<std::uint8_t>& out) const {
  std::unique_lock lock(lock_);
  if (!characteristic_) return false;
  try {
    auto result = characteristic_->readValue();
    if (result.status != Platform::Success) {
      spdlog::warn("Failed read characteristic value: {}", gattStatusText(result.status));
      return false;
    }
    if (out.capacity() < result.value.size()) out.reserve(result.value.size());
    out.insert(out.end(), result.value.begin(), result.value.end());
    return true;
  } catch (const std::exception& e) {
    spdlog::warn("Failed read characteristic value: {}", e.what());
  } catch (...) {
    spdlog::warn("Failed read characteristic value.");
  }
  return false;
}

bool BLEChannel::write(const std::vector<std::uint8_t>& data) {
  std::unique_lock lock(lock_);
  if (!characteristic_) return false;
  try {
    return characteristic_->writeValue(data) == Platform::Success;
  } catch (const std::exception& e) {
    spdlog::warn("Failed write characteristic value: {}", e.what());
  } catch (const Platform::PlatformError& e) {
    spdlog::warn("Failed write characteristic value: {}", e.message());
  } catch (...) {
    spdlog::warn("Failed write characteristic value.");
  }
  return false;
}

void BLEChannel::startNotify() {
  spdlog::trace("[BLEChannel][startNotify]");
  std::unique_lock lock(lock_);
  if (!initNotify()) {
    throw std::runtime_error("Unable start notify: [" + info_->id() + "] [unsupported mode]");
  }
}

// The caller must hold `lock_` exclusively.
bool BLEChannel::initNotify() {
  if (handlerRegistered_) return true;
  if (!info_->hasMode(ChannelMode::Notify)) return false;
  if (!characteristic_) {
    // While detached only the wish is recorded, and startNotify succeeds; setCharacteristic
    // registers the handler once a characteristic arrives.
    notifyEnabled_ = true;
    return true;
  }
  spdlog::trace("[BLEChannel][initNotify][begin]");
  // Throws before either flag is set, so a failed start is not mistaken for a registration.
  token_ = initNotifyCharacteristic(info_, characteristic_, bus_);
  notifyEnabled_ = true;
  handlerRegistered_ = true;
  spdlog::trace("[BLEChannel][initNotify][end]");
  return true;
}

void BLEChannel::stopNotify() {
  spdlog::trace("[BLEChannel][stopNotify]");
  std::unique_lock lock(lock_);
  if (!handlerRegistered_) return;
  handlerRegistered_ = false;
  // No null check is needed: a registered handler implies a characteristic, since
  // setCharacteristic clears the flag before swapping.
  characteristic_->removeValueChanged(token_);
  notifyEnabled_ = false;
}

bool BLEChannel::isNotifying() const {
  std::shared_lock lock(lock_);
  // Reports the wish, so it stays true across a link drop.
  return notifyEnabled_;
}

void BLEChannel::setCharacteristic(std::shared_ptr<Platform::ICharacteristic> characteristic) {
  std::unique_lock lock(lock_);
  if (handlerRegistered_) {
    handlerRegistered_ = false;
    try {
      // The token belongs to the old characteristic, so removal must come before the replacement.
      characteristic_->removeValueChanged(token_);
    } catch (const std::exception&) {
      // The old characteristic belongs to a link that is gone.
    }
  }
  characteristic_ = std::move(characteristic);
  if (notifyEnabled_ && characteristic_) {
    spdlog::trace("[BLEChannel][setCharacteristic]");
    // Registers on the new characteristic and may throw; discoverServices treats that as a failed
    // attempt.
    initNotify();
  }
}

}  // namespace TsDevice::BLE
