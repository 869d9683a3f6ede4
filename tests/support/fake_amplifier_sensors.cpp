/*
 * Plays an amplifier that answers every read from a fixed Identity, and makes the device layer
 * build it. While a ScopedOmbrelMaker lives, the maker it installed wraps the port it is given in
 * a new FakeOmbrelSensor. Its destructor puts the previous makers back, so nested scopes must end
 * in reverse order.
 */
#include "support/fake_amplifier_sensors.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace lumaro::test {

// Counts the sensors alive in the whole process. Being atomic, it stays right when they are made
// and destroyed on different threads.
std::atomic<int> FakeOmbrelSensor::live_{0};

FakeOmbrelSensor::FakeOmbrelSensor(std::shared_ptr<TsDevice::SerialPortUSB::ISPDevice> port, Identity identity)
    : port_(std::move(port)), identity_(std::move(identity)) {
  ++live_;
}

FakeOmbrelSensor::~FakeOmbrelSensor() { --live_; }

TsDevice::OpResult FakeOmbrelSensor::readName(std::string& name) const {
  name = "Fake Ombrel";
  return {};
}

TsDevice::OpResult FakeOmbrelSensor::readState(SensorState& state) const {
  // A null port reads as not connected and is no error.
  state = port_ && port_->isOpen() ? SensorStateConnected : SensorStateNotConnected;
  return {};
}

TsDevice::OpResult FakeOmbrelSensor::readAddress(std::string& address) const {
  address = port_->deviceId().toString();
  return {};
}

TsDevice::OpResult FakeOmbrelSensor::readSerialNumber(std::string& serial) const {
  serial = identity_.serial;
  return {};
}

TsDevice::OpResult FakeOmbrelSensor::readDeviceInfo(TsDevice::Ombrel::OmbrelDeviceInfoRecord& record) const {
  record = {};
  // 11 is the length of the text without its terminator.
  std::memcpy(record.name, "Fake Ombrel", 11);
  record.typeCode = identity_.typeCode;
  record.kind = identity_.kind;
  record.firmwareVersion = identity_.firmware;
  record.hardwareVersion = identity_.hardware;
  // A serial longer than the field is cut to its size and then has no terminating zero.
  std::memcpy(record.serialNumber, identity_.serial.data(),
              std::min(identity_.serial.size(), sizeof(record.serialNumber)));
  return {};
}

TsDevice::OpResult FakeOmbrelSensor::readChannels(std::vector<TsDevice::EEGChannelInfo>& channels) const {
  channels = identity_.channels;
  return {};
}

ScopedOmbrelMaker::ScopedOmbrelMaker(FakeOmbrelSensor::Identity identity, std::function<void()> onMake) {
  TsDevice::Sensor::AmplifierSensorMakers makers;
  makers.ombrel = [identity = std::move(identity),
                   onMake = std::move(onMake)](const std::shared_ptr<TsDevice::SerialPortUSB::ISPDevice>& port)
      -> std::shared_ptr<TsDevice::Ombrel::IOmbrelDevice> {
    // An empty onMake is allowed. It runs before the sensor exists, so if it throws, no sensor is
    // made.
    if (onMake) onMake();
    // Each sensor gets its own copy of the identity, so the maker can be called repeatedly.
    return std::make_shared<FakeOmbrelSensor>(port, identity);
  };
  previous_ = TsDevice::Sensor::setAmplifierSensorMakers(std::move(makers));
}

ScopedOmbrelMaker::~ScopedOmbrelMaker() { TsDevice::Sensor::setAmplifierSensorMakers(std::move(previous_)); }

}  // namespace lumaro::test
