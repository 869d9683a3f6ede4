/*
 * Relays a device's connection changes through a shared, mutex-guarded target and writes their
 * trace line.
 */
#include "devices/sensor/headset_sensor.h"

#include <spdlog/spdlog.h>

namespace TsDevice::Sensor {

ConnectionWatch::ConnectionWatch(const std::shared_ptr<BLE::IBLEDevice>& device, std::function<void()> onChange)
    : liveness_(std::make_shared<Liveness>()) {
  liveness_->target = std::move(onChange);
  // Captures the shared state instead of this, so a late delivery still finds a live mutex, and an
  // empty target.
  handler_ = std::make_shared<std::function<void()>>([liveness = liveness_] {
    std::lock_guard lock(liveness->mutex);
    if (liveness->target) liveness->target();
  });
  if (const auto source = device->connectionStateBus().lock()) source->subscribe(handler_);
}

void ConnectionWatch::close() {
  {
    // Waits out a running handler, so close must not be called from within that handler.
    std::lock_guard lock(liveness_->mutex);
    liveness_->target = nullptr;
  }
  handler_.reset();
}

namespace detail {

void logConnectionChange(const std::string& device, std::int32_t state) {
  spdlog::trace("Dev [{}] [State]:[{}]", device, state == 1 ? "Disconnected" : "Connected");
}

}  // namespace detail

}  // namespace TsDevice::Sensor
