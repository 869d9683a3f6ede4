#include "devices/sensor/headset_sensor.h"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "devices/protocols/rt_exception.h"

namespace TsDevice::Sensor {

ConnectionWatch::ConnectionWatch(const std::shared_ptr<BLE::IBLEDevice>& device, std::function<void()> onChange)
    : liveness_(std::make_shared<Liveness>()) {
  liveness_->target = std::move(onChange);
  handler_ = std::make_shared<std::function<void()>>([liveness = liveness_] {
    std::lock_guard lock(liveness->mutex);
    if (liveness->target) liveness->target();
  });
  if (const auto source = device->connectionStateBus().lock()) source->subscribe(handler_);
}

void ConnectionWatch::close() {
  {
    std::lock_guard lock(liveness_->mutex);
    liveness_->target = nullptr;
  }
  handler_.reset();
}

void rethrowCreationFailure(const char* device) {
  try {
    throw;
  } catch (const Utility::rt_exception&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Cannot create ") + device + " BLE Device: " + e.what());
  } catch (...) {
    throw std::runtime_error(std::string("Cannot create Cannot create ") + device + " BLE Device.");
  }
}

OpResult runHeadsetCommand(Tindra::HeadsetBleProtocol& protocol, std::int32_t command, bool motionAndPpg,
                           const OpResult& other) {
  switch (command) {
    case SensorCommandStartSignal: return protocol.startSignal();
    case SensorCommandStopSignal:
    case SensorCommandStopResist:
    case SensorCommandPowerDown:
    case SensorCommandStopSignalAndResist: return protocol.setPowerDownMode();
    case SensorCommandStartResist: return protocol.startResist();
    case SensorCommandIdle: return protocol.setIdleMode();
    case SensorCommandStartSignalAndResist: return protocol.startSignalResist();
    default: break;
  }
  if (!motionAndPpg) return other;
  switch (command) {
    case SensorCommandStartMEMS: return protocol.startMEMS();
    case SensorCommandStopMEMS: return protocol.stopMEMS();
    case SensorCommandStartFPG: return protocol.startFPG();
    case SensorCommandStopFPG: return protocol.stopFPG();
    default: return other;
  }
}

namespace detail {

void logConnectionChange(const std::string& device, std::int32_t state) {
  spdlog::trace("Dev [{}] [State]:[{}]", device, state == 1 ? "Disconnected" : "Connected");
}

}  // namespace detail

}  // namespace TsDevice::Sensor
