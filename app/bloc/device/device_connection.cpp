// The locator, the awaited and the locked device, and their two timers.

#include "app/bloc/device/device_connection.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/bloc/device/device_screen_bloc_log.h"
#include "app/utils/scheduler.h"

namespace {

using namespace std::chrono_literals;
using namespace device_screen_bloc_detail;

}  // namespace

// Takes a headset from search to connection: the locator finds devices, a repeating wait checks
// the search result for the chosen one, and lock creates, connects and watches it. Progress
// reaches the holder through the handlers, and the holder calls back in to lock, abandon or reset.
// A locator must be installed before requestDevices, which throws without one.
DeviceConnection::DeviceConnection(BciDeviceType deviceType, Handlers handlers)
    : deviceType_(deviceType), handlers_(std::move(handlers)) {}

void DeviceConnection::installLocator(Client& client) {
  locator_ = client.chooseDeviceType(deviceType_);
  locator_->onDevices = handlers_.devicesFound;
}

void DeviceConnection::ensureLocator(Client& client) {
  if (!locator_) installLocator(client);
}

void DeviceConnection::requestDevices() {
  if (!locator_) throw std::runtime_error("No device locator");
  locator_->requestDevices();
  locator_->onDevices = handlers_.devicesFound;
}

void DeviceConnection::dropDevice() {
  if (device_) {
    // The member is already null when destroy runs, so a throw from destroy does not leave the
    // device held.
    auto held = std::exchange(device_, nullptr);
    held->destroy();
  }
  model_ = DeviceModel{};
}

void DeviceConnection::await(const DeviceInfo& chosen) {
  waitingDeviceId_ = chosen.id;
  waiting_ = appScheduler().callEvery(200ms, [this, chosen] {
    // Every string contains the empty one, so without this check any listed device would pass for
    // the awaited one.
    if (waitingDeviceId_.isEmpty()) return;
    const bool listed = std::ranges::any_of(handlers_.devices(),
                                            [&](const DeviceInfo& info) { return info.id.contains(waitingDeviceId_); });
    // The wait does not end itself: while the device stays listed, each tick calls the handler
    // again until stopAwaiting, which lock calls first.
    if (listed) handlers_.awaitedDeviceListed(chosen);
  });
}

void DeviceConnection::stopAwaiting() {
  waiting_.cancel();
  waitingDeviceId_.clear();
}

void DeviceConnection::lock(const DeviceInfo& info) {
  stopAwaiting();
  if (!locator_) return;
  std::shared_ptr<Device> made;
  try {
    made = locator_->lockDevice(info.id);
    made->loadInfo(info);
    made->onConnectionStateChanged = handlers_.connectionStateChanged;
    // Before this assignment only the local pointer holds the new device, so the catch block
    // destroys it itself; afterwards dropDeviceAndLocator does, and the comparison there prevents
    // a second destroy.
    device_ = made;
    model_ = DeviceModel{.deviceType = info.type,
                         .nameDevice = {},
                         .name = info.name,
                         .device = 0,
                         .description = info.name,
                         .id = info.id};
    made->connect();
    lockWatch_ = appScheduler().callEvery(500ms, [this, made] { onLockWatchTick(made); });
  } catch (const std::exception&) {
    // The library refuses a second locator while one exists: destroy what was made
    // before dropping it, so that a later search can run.
    if (made && made != device_) logged([&] { made->destroy(); });
    dropDeviceAndLocator();
    throw;
  }
}

void DeviceConnection::onLockWatchTick(std::shared_ptr<Device> made) {
  // Counting from 0, ticks 1 to 29 return here and the 30th reports the timeout.
  if (++lockAttempts_ < kLockAttempts) return;
  handlers_.lockTimedOut(made);
}

void DeviceConnection::abandonLock(const std::shared_ptr<Device>& made) {
  logged([&] {
    made->disconnect();
    made->destroy();
  });
  if (device_ == made) device_ = nullptr;
  lockAttempts_ = 0;
  lockWatch_.cancel();
}

void DeviceConnection::stopLockWatch(bool connected) {
  lockWatch_.cancel();
  if (connected) lockAttempts_ = 0;
}

void DeviceConnection::reset() {
  stopAwaiting();
  if (device_) {
    logged([&] {
      device_->disconnect();
      device_->destroy();
    });
  }
  lockWatch_.cancel();
  model_ = DeviceModel{};
  device_ = nullptr;
  lockAttempts_ = 0;
}

void DeviceConnection::dropDeviceAndLocator() {
  // Two separate guards, so a device that fails to be destroyed does not keep the locator from its
  // turn.
  if (device_) logged([&] { device_->destroy(); });
  if (locator_) logged([&] { locator_->destroy(); });
  locator_ = nullptr;
  device_ = nullptr;
}

void DeviceConnection::disconnectDevice() {
  if (device_) device_->disconnect();
}

void DeviceConnection::cancelTimers() {
  waiting_.cancel();
  lockWatch_.cancel();
}
