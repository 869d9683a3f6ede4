#include "devices/sensor/headband_ble.h"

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
} catch (...) {
  Sensor::rethrowCreationFailure("Headband");
}

HeadbandBLE::~HeadbandBLE() { shutDown(); }

Tindra::HeadsetBleProtocol& HeadbandBLE::protocol() const {
  if (smartBand2_) return *smartBand2_;
  if (smartBand_) return *smartBand_;
  return *headband_;
}

OpResult HeadbandBLE::execCommand(const SensorCommand& command) {
  return Sensor::runHeadsetCommand(protocol(), command, true, {false, 0, {}});
}

}  // namespace TsDevice::Headband
