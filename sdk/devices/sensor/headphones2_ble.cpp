/*
 * Builds a headphones sensor on one of two protocols and answers for the settings only one of them
 * offers here. The constructor picks the protocol from the model byte and leaves the other pointer
 * empty. That choice is then the switch for the whole class: shared commands go through
 * protocol(), while motion and PPG calls test smartBand_ first and fail at once when it is null.
 */
#include "devices/sensor/headphones2_ble.h"

#include <stdexcept>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/device_info_strings.h"

namespace TsDevice::Headphones2 {

namespace {

// One answer for both the gated commands and the codes execCommand does not know.
OpResult unsupportedCommand() { return {false, kErrorUnsupportedCommand, "Unsupported command"}; }
OpResult unsupportedParameter() { return {false, kErrorUnsupportedParam, "Unsupported parameter"}; }

}  // namespace

Headphones2BLE::Headphones2BLE(const std::shared_ptr<BLE::IBLEDevice>& device, const std::uint8_t& model) try
    : HeadsetSensor(device) {
  const auto information = BLE::copyChannelMap(device_->channels(), BLE::kDeviceInformationService);
  // Model 2 still gets the headphones protocol, model 3 the second smart band's; the headband
  // sensor uses the first smart-band class for 3.
  if (model <= 2) {
    headphones_ = std::make_shared<Headphones2BLEProtocol>(device_, information);
  } else {
    smartBand_ = std::make_shared<Tindra::SmartBandBleProtocol2>(device_, information);
  }
  // Comes last, because until a protocol is set protocol() would dereference an empty pointer.
  watchConnection();
} catch (const Utility::rt_exception&) {
  // Caught first so that the handlers below cannot replace its type and text.
  throw;
} catch (const std::exception& e) {
  throw std::runtime_error(std::string("Cannot create Headphones BLE Device: ") + e.what());
} catch (...) {
  throw std::runtime_error("Cannot create Cannot create Headphones BLE Device.");
}

// Runs while the protocol and the sensor's own buses still exist; members are destroyed only after
// this body.
Headphones2BLE::~Headphones2BLE() { shutDown(); }

Tindra::HeadsetBleProtocol& Headphones2BLE::protocol() const {
  if (smartBand_) return *smartBand_;
  return *headphones_;
}

OpResult Headphones2BLE::execCommand(const SensorCommand& command) {
  auto& present = protocol();
  switch (static_cast<std::int32_t>(command)) {
    case SensorCommandStartSignal: return present.startSignal();
    case SensorCommandStopSignal:
    case SensorCommandStopResist:
    case SensorCommandPowerDown:
    case SensorCommandStopSignalAndResist: return present.setPowerDownMode();
    case SensorCommandStartResist: return present.startResist();
    // The test stands here because the common interface has startMEMS for both protocols; without
    // it the headphones protocol would be called.
    case SensorCommandStartMEMS: return smartBand_ ? present.startMEMS() : unsupportedCommand();
    case SensorCommandStopMEMS: return smartBand_ ? present.stopMEMS() : unsupportedCommand();
    case SensorCommandIdle: return present.setIdleMode();
    case SensorCommandStartFPG: return smartBand_ ? present.startFPG() : unsupportedCommand();
    case SensorCommandStopFPG: return smartBand_ ? present.stopFPG() : unsupportedCommand();
    case SensorCommandStartSignalAndResist: return present.startSignalResist();
    default: return unsupportedCommand();
  }
}

OpResult Headphones2BLE::readParameter5(std::int32_t& value) const {
  value = 1;
  return {};
}

OpResult Headphones2BLE::readParameter8(std::uint8_t& value) const {
  // A constant for both protocols, while the headband sensor asks its protocol for this value.
  value = 0;
  return {};
}

OpResult Headphones2BLE::readAmplifierParam(AmplifierParam& param) const {
  // Each concrete class is called directly, and the test is needed because only one pointer is
  // set.
  return smartBand_ ? smartBand_->readAmplifierParam(param) : headphones_->readAmplifierParam(param);
}

OpResult Headphones2BLE::writeAmplifierParam(const AmplifierParam& param) {
  return smartBand_ ? smartBand_->writeAmplifierParam(param) : headphones_->writeAmplifierParam(param);
}

OpResult Headphones2BLE::readIrAmplitude(std::uint8_t& code) const {
  return smartBand_ ? smartBand_->readIrAmplitude(code) : unsupportedParameter();
}

OpResult Headphones2BLE::writeIrAmplitude(const std::uint8_t& code) {
  return smartBand_ ? smartBand_->writeIrAmplitude(code) : unsupportedParameter();
}

OpResult Headphones2BLE::readRedAmplitude(std::uint8_t& code) const {
  return smartBand_ ? smartBand_->readRedAmplitude(code) : unsupportedParameter();
}

OpResult Headphones2BLE::writeRedAmplitude(const std::uint8_t& code) {
  return smartBand_ ? smartBand_->writeRedAmplitude(code) : unsupportedParameter();
}

OpResult Headphones2BLE::readAccelerometerSensitivity(std::uint8_t& code) const {
  return smartBand_ ? smartBand_->readAccelerometerSensitivity(code) : unsupportedParameter();
}

OpResult Headphones2BLE::writeAccelerometerSensitivity(const std::uint8_t& code) {
  // With no smart band the value is dropped before any protocol call.
  return smartBand_ ? smartBand_->writeAccelerometerSensitivity(code) : unsupportedParameter();
}

OpResult Headphones2BLE::readGyroscopeSensitivity(std::uint8_t& code) const {
  return smartBand_ ? smartBand_->readGyroscopeSensitivity(code) : unsupportedParameter();
}

OpResult Headphones2BLE::writeGyroscopeSensitivity(const std::uint8_t& code) {
  return smartBand_ ? smartBand_->writeGyroscopeSensitivity(code) : unsupportedParameter();
}

OpResult Headphones2BLE::readSamplingFrequencyFPG(std::uint8_t& code) const {
  return smartBand_ ? smartBand_->readSamplingFrequencyFPG(code) : unsupportedParameter();
}

OpResult Headphones2BLE::readSamplingFrequencyMEMS(std::uint8_t& code) const {
  return smartBand_ ? smartBand_->readSamplingFrequencyMEMS(code) : unsupportedParameter();
}

}  // namespace TsDevice::Headphones2
