/*
 * Adapts the Bluetooth LE protocol object to the sensor interface: calls go to the protocol, and
 * its numeric features, commands and parameters are cast to the public enums. A handler on the
 * device's connection bus tells the protocol when the link drops. That handler shares a mutex and
 * an open flag with the destructor, which closes the gate before releasing the protocol and the
 * device.
 */
#include "devices/sensor/pelmora_ble.h"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/device_info_strings.h"

namespace TsDevice::Pelmora {

// The function try block also covers the member initialiser. A constructor's handlers cannot
// return normally, so a failed construction always reaches the caller as an exception.
PelmoraBLE::PelmoraBLE(const std::shared_ptr<BLE::IBLEDevice>& device, std::uint8_t /*model*/) try : device_(device) {
  const auto information = BLE::copyChannelMap(device_->channels(), BLE::kDeviceInformationService);
  protocol_ = std::make_shared<PelmoraBleProtocol>(device_, information);
  gate_ = std::make_shared<HandlerGate>();
  // The gate is captured by strong reference, so its mutex still exists if a delivery arrives
  // after the sensor is gone.
  connectionHandler_ =
      std::make_shared<std::function<void()>>([gate = gate_, weakDevice = std::weak_ptr<BLE::IBLEDevice>(device_),
                                               weakProtocol = std::weak_ptr<PelmoraBleProtocol>(protocol_)] {
        std::lock_guard lock(gate->mutex);
        // The lock is held until the handler returns, so the gate cannot close while the protocol
        // is in use here.
        if (!gate->open) return;
        const auto link = weakDevice.lock();
        const auto protocol = weakProtocol.lock();
        if (!link || !protocol) return;
        // State 1 is the lost link; any other value is only logged.
        const auto state = link->connectionState();
        spdlog::trace("Dev [{}] [State]:[{}]", link->deviceId().toString(), state == 1 ? "Disconnected" : "Connected");
        if (state == 1) protocol->markDisconnected();
      });
  if (const auto source = device_->connectionStateBus().lock()) source->subscribe(connectionHandler_);
} catch (const Utility::rt_exception&) {
  // Passed on unchanged so that its device code survives for setOpStatusFromException.
  throw;
} catch (const std::exception& e) {
  throw std::runtime_error(std::string("Cannot create Pelmora BLE Device: ") + e.what());
} catch (...) {
  throw std::runtime_error("Cannot create Cannot create Pelmora BLE Device.");
}

PelmoraBLE::~PelmoraBLE() {
  // The protocol is told directly, without relying on the connection handler to report the loss.
  protocol_->markDisconnected();
  try {
    // An exception leaving a destructor would end the program, so a failed disconnect is logged
    // and the release goes on.
    device_->disconnect();
  } catch (const std::exception& e) {
    spdlog::warn("[PelmoraBLE] disconnect failed: {}", e.what());
  }
  Utility::logTrace("[PelmoraBLE]:[deleted]");
  {
    // Waits for a handler in progress, which may hold temporary strong references; later
    // deliveries see the closed gate and return. The mutex is not held during the disconnect
    // above, because a state change delivered from inside that call would need it too.
    std::lock_guard lock(gate_->mutex);
    gate_->open = false;
  }
  connectionHandler_.reset();
  protocol_.reset();
  device_.reset();
}

bool PelmoraBLE::connect() {
  device_->connect();
  return protocol_->refreshDeviceInfo();
}

void PelmoraBLE::disconnect() { device_->disconnect(); }

Sensor::FeatureSet PelmoraBLE::supportedFeatures() const {
  Sensor::FeatureSet features;
  for (const auto feature : protocol_->supportedFeatures()) features.insert(static_cast<SensorFeature>(feature));
  return features;
}

Sensor::CommandSet PelmoraBLE::supportedCommands() const {
  Sensor::CommandSet commands;
  for (const auto command : protocol_->supportedCommands()) commands.insert(static_cast<SensorCommand>(command));
  return commands;
}

Sensor::ParameterMap PelmoraBLE::supportedParameters() const {
  Sensor::ParameterMap parameters;
  for (const auto& [parameter, access] : protocol_->supportedParameters()) {
    parameters.emplace(static_cast<SensorParameter>(parameter), static_cast<SensorParameterAccess>(access));
  }
  return parameters;
}

OpResult PelmoraBLE::execCommand(const SensorCommand& command) {
  switch (static_cast<std::int32_t>(command)) {
    case SensorCommandStartSignal: return protocol_->startSignal();
    // These three commands share one action, since power-down ends signal and resistance alike.
    case SensorCommandStopSignal:
    case SensorCommandPowerDown:
    case SensorCommandStopSignalAndResist: return protocol_->setPowerDownMode();
    case SensorCommandStartResist: return protocol_->startResist();
    case SensorCommandStopResist: {
      // Stopping the resistances of signal with resistance leaves the signal running.
      std::uint8_t mode = 0;
      // With mode 5 (SignalResist) the signal is started again on its own; mode 4 (Resist) goes to
      // power-down. A failed read also ends in power-down, whatever mode holds.
      if (protocol_->readAmpModeValue(mode).success && mode == static_cast<std::uint8_t>(DevAmpStatus::SignalResist)) {
        return protocol_->startSignal();
      }
      return protocol_->setPowerDownMode();
    }
    case SensorCommandIdle: return protocol_->setIdleMode();
    case SensorCommandStartSignalAndResist: return protocol_->startSignalResist();
    case SensorCommandStartFileStream: return protocol_->fsStreamOn();
    case SensorCommandStopFileStream: return protocol_->fsStreamOff();
    case SensorCommandPelmoraAuxCommand: return protocol_->execAuxCommand33();
    default: return {false, 0, {}};
  }
}

OpResult PelmoraBLE::readParameter33(std::int32_t& value) const {
  std::uint32_t word = 0;
  auto result = protocol_->readStartArgument(word);
  // The output changes only on success. The cast mirrors the one in writeParameter33, so -1 is
  // written as 0xFFFFFFFF and read back as -1.
  if (result.success) value = static_cast<std::int32_t>(word);
  return result;
}

OpResult PelmoraBLE::readDeviceInfo(DeviceInfoRecord& record) const {
  // The protocol call's outcome is not examined here, so a failure shows only if it throws; the
  // same holds for readBatteryPower.
  protocol_->readDeviceInfo(record);
  return {};
}

OpResult PelmoraBLE::readBatteryPower(std::int32_t& value) const {
  value = protocol_->readBatteryPower();
  return {};
}

std::shared_ptr<IPelmora> makePelmoraBLE(const std::shared_ptr<BLE::IBLEDevice>& device, std::uint8_t model) {
  return std::make_shared<PelmoraBLE>(device, model);
}

}  // namespace TsDevice::Pelmora
