#include "devices/sensor/headphones_ble.h"

#include "devices/transport/device_info_strings.h"

namespace TsDevice::Headphones {

HeadphonesBLE::HeadphonesBLE(const std::shared_ptr<BLE::IBLEDevice>& device) try : HeadsetSensor(device) {
  protocol_ = std::make_shared<HeadphonesBLEProtocol>(
      device_, BLE::copyChannelMap(device_->channels(), BLE::kDeviceInformationService));
  watchConnection();
} catch (...) {
  Sensor::rethrowCreationFailure("Cerebrix");
}

HeadphonesBLE::~HeadphonesBLE() { shutDown(); }

OpResult HeadphonesBLE::execCommand(const SensorCommand& command) {
  return Sensor::runHeadsetCommand(*protocol_, command, false, {false, 0, {}});
}

}  // namespace TsDevice::Headphones
