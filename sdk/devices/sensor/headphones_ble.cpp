/*
 * Builds the protocol for a Bluetooth LE device, turns sensor commands into protocol calls and
 * answers two parameters with constants.
 */
#include "devices/sensor/headphones_ble.h"

#include <stdexcept>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/device_info_strings.h"

namespace TsDevice::Headphones {

HeadphonesBLE::HeadphonesBLE(const std::shared_ptr<BLE::IBLEDevice>& device) try : HeadsetSensor(device) {
  protocol_ = std::make_shared<HeadphonesBLEProtocol>(
      device_, BLE::copyChannelMap(device_->channels(), BLE::kDeviceInformationService));
  // Must follow the creation of the protocol: a lost link makes the handler call headset(), which
  // dereferences protocol_.
  watchConnection();
} catch (const Utility::rt_exception&) {
  throw;
} catch (const std::exception& e) {
  throw std::runtime_error(std::string("Cannot create Cerebrix BLE Device: ") + e.what());
} catch (...) {
  throw std::runtime_error("Cannot create Cannot create Cerebrix BLE Device.");
}

// Has to run here, while this class is still whole: shutDown reaches execCommand and headset
// through virtual calls, and headset is pure in the base.
HeadphonesBLE::~HeadphonesBLE() { shutDown(); }

OpResult HeadphonesBLE::execCommand(const SensorCommand& command) {
  switch (static_cast<std::int32_t>(command)) {
    case SensorCommandStartSignal: return protocol_->startSignal();
    // The three stops share the power-down call; the idle mode is entered by Idle alone.
    case SensorCommandStopSignal:
    case SensorCommandStopResist:
    case SensorCommandPowerDown:
    case SensorCommandStopSignalAndResist: return protocol_->setPowerDownMode();
    case SensorCommandStartResist: return protocol_->startResist();
    case SensorCommandIdle: return protocol_->setIdleMode();
    case SensorCommandStartSignalAndResist: return protocol_->startSignalResist();
    default: return {false, 0, {}};
  }
}

OpResult HeadphonesBLE::readParameter5(std::int32_t& value) const {
  value = 1;
  return {};
}

OpResult HeadphonesBLE::readParameter8(std::uint8_t& value) const {
  value = 0;
  return {};
}

}  // namespace TsDevice::Headphones
