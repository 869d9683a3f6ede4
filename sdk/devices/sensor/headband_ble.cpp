/*
 * Builds a headband sensor on one of three protocols and passes commands to it. The constructor
 * copies the device information channels, creates the protocol that fits the model byte, and then
 * starts watching the connection. From then on protocol() finds the one pointer that is set, and
 * execCommand turns each command code it knows into a call on it.
 */
#include "devices/sensor/headband_ble.h"

#include <stdexcept>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/device_info_strings.h"

namespace TsDevice::Headband {

HeadbandBLE::HeadbandBLE(const std::shared_ptr<BLE::IBLEDevice>& device, const std::uint8_t& model) try
    : HeadsetSensor(device) {
  const auto information = BLE::copyChannelMap(device_->channels(), BLE::kDeviceInformationService);
  if (model <= 2) {
    headband_ = std::make_shared<HeadbandBleProtocol>(device_, information);
  } else if (model <= 4) {
    smartBand_ = std::make_shared<Tindra::SmartBandBleProtocol>(device_, information);
  } else {
    smartBand2_ = std::make_shared<Tindra::SmartBandBleProtocol2>(device_, information);
  }
  watchConnection();
} catch (const Utility::rt_exception&) {
  throw;
} catch (const std::exception& e) {
  throw std::runtime_error(std::string("Cannot create Headband BLE Device: ") + e.what());
} catch (...) {
  throw std::runtime_error("Cannot create Cannot create Headband BLE Device.");
}

// Must run in this destructor: in a base destructor the protocol members would be gone and
// headset() would no longer reach this class.
HeadbandBLE::~HeadbandBLE() { shutDown(); }

Tindra::HeadsetBleProtocol& HeadbandBLE::protocol() const {
  if (smartBand2_) return *smartBand2_;
  if (smartBand_) return *smartBand_;
  return *headband_;
}

OpResult HeadbandBLE::execCommand(const SensorCommand& command) {
  auto& present = protocol();
  switch (static_cast<std::int32_t>(command)) {
    case SensorCommandStartSignal: return present.startSignal();
    // Four commands share one action, so stopping only the signal or only the resistance also goes
    // through power-down.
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
    // Fails with code 0 and no message, unlike the headphones sensor's 514.
    default: return {false, 0, {}};
  }
}

OpResult HeadbandBLE::readParameter5(std::int32_t& value) const {
  value = 1;
  return {};
}

}  // namespace TsDevice::Headband
