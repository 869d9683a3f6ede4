#include "devices/sensor/headband_ble.h"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/device_info_strings.h"

namespace TsDevice::Headband {

HeadbandBLE::HeadbandBLE(const std::shared_ptr<BLE::IBLEDevice>& device, const std::uint8_t& model) try
    : device_(device) {
  const auto information = BLE::copyChannelMap(device_->channels(), BLE::kDeviceInformationService);
  if (model <= 2) {
    headband_ = std::make_shared<HeadbandBleProtocol>(device_, information);
  } else if (model <= 4) {
    smartBand_ = std::make_shared<Tindra::SmartBandBleProtocol>(device_, information);
  } else {
    smartBand2_ = std::make_shared<Tindra::SmartBandBleProtocol2>(device_, information);
  }
  liveness_ = std::make_shared<Liveness>();
  liveness_->sensor = this;
  connectionHandler_ = std::make_shared<std::function<void()>>([liveness = liveness_] {
    std::lock_guard lock(liveness->mutex);
    if (liveness->sensor != nullptr) liveness->sensor->onConnectionChanged();
  });
  if (const auto source = device_->connectionStateBus().lock()) source->subscribe(connectionHandler_);
} catch (const Utility::rt_exception&) {
  throw;
} catch (const std::exception& e) {
  throw std::runtime_error(std::string("Cannot create Headband BLE Device: ") + e.what());
} catch (...) {
  throw std::runtime_error("Cannot create Cannot create Headband BLE Device.");
}

HeadbandBLE::~HeadbandBLE() {
  powerDown();
  protocol().markDisconnected();
  disconnectDevice();
  {
    std::lock_guard lock(liveness_->mutex);
    liveness_->sensor = nullptr;
  }
  connectionHandler_.reset();
  smartBand2_.reset();
  smartBand_.reset();
  headband_.reset();
  device_.reset();
}

Tindra::HeadsetBleProtocol& HeadbandBLE::protocol() const {
  if (smartBand2_) return *smartBand2_;
  if (smartBand_) return *smartBand_;
  return *headband_;
}

void HeadbandBLE::onConnectionChanged() {
  const auto state = device_->connectionState();
  spdlog::trace("Dev [{}] [State]:[{}]", device_->deviceId().toString(), state == 1 ? "Disconnected" : "Connected");
  if (device_->connectionState() != 1) return;
  if (headband_) headband_->markDisconnected();
  if (smartBand_) smartBand_->markDisconnected();
  if (smartBand2_) smartBand2_->markDisconnected();
}

bool HeadbandBLE::connect() {
  device_->connect();
  return protocol().refreshDeviceInfo();
}

void HeadbandBLE::powerDown() {
  if (device_->connectionState() == 0) execCommand(SensorCommandPowerDown);
}

void HeadbandBLE::disconnectDevice() {
  powerDown();
  device_->disconnect();
}

void HeadbandBLE::disconnect() { disconnectDevice(); }

Sensor::FeatureSet HeadbandBLE::supportedFeatures() const {
  Sensor::FeatureSet features;
  for (const auto feature : protocol().supportedFeatures()) features.insert(static_cast<SensorFeature>(feature));
  return features;
}

Sensor::CommandSet HeadbandBLE::supportedCommands() const {
  Sensor::CommandSet commands;
  for (const auto command : protocol().supportedCommands()) commands.insert(static_cast<SensorCommand>(command));
  return commands;
}

Sensor::ParameterMap HeadbandBLE::supportedParameters() const {
  Sensor::ParameterMap parameters;
  for (const auto& [parameter, access] : protocol().supportedParameters()) {
    parameters.emplace(static_cast<SensorParameter>(parameter), static_cast<SensorParameterAccess>(access));
  }
  return parameters;
}

OpResult HeadbandBLE::execCommand(const SensorCommand& command) {
  auto& present = protocol();
  switch (static_cast<std::int32_t>(command)) {
    case SensorCommandStartSignal: return present.startSignal();
    case SensorCommandStopSignal:
    case SensorCommandStopResist:
    case SensorCommandPowerDown:
    case SensorCommandStopSignalAndResist: return present.setPowerDownMode();
    case SensorCommandStartResist: return present.startResist();
    case SensorCommandStartMEMS: return present.startMEMS();
    case SensorCommandStopMEMS: return present.stopMEMS();
    case SensorCommandIdle: return present.setIdleMode();
    case SensorCommandStartFPG: return present.startFPG();
    case SensorCommandStopFPG: return present.stopFPG();
    case SensorCommandStartSignalAndResist: return present.startSignalResist();
    default: return {false, 0, {}};
  }
}

OpResult HeadbandBLE::readParameter5(std::int32_t& value) const {
  value = 1;
  return {};
}

}  // namespace TsDevice::Headband
