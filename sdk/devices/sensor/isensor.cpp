/*
 * Default operations on two virtual foundations: support queries search the family's sets, and
 * connection reads go to whatever bleDevice returns.
 */
#include "devices/sensor/isensor.h"

namespace TsDevice::Sensor {

bool ISensor::isSupportedFeature(const SensorFeature& feature) const { return supportedFeatures().count(feature) != 0; }

bool ISensor::isSupportedCommand(const SensorCommand& command) const { return supportedCommands().count(command) != 0; }

bool ISensor::isSupportedParameter(const SensorParameter& parameter) const {
  return supportedParameters().count(parameter) != 0;
}

std::weak_ptr<ConnectionStateBus> ISensor::connectionStateSource() const {
  const auto device = bleDevice();
  return device ? device->connectionStateBus() : std::weak_ptr<ConnectionStateBus>{};
}

OpResult ISensor::readName(std::string& name) const {
  // Without a device the caller's string stays as it was, and the result is still a success.
  if (const auto device = bleDevice()) name = device->name();
  return {};
}

OpResult ISensor::readState(SensorState& state) const {
  const auto device = bleDevice();
  // The && binds before the ?:, so a null device reads as not connected, as does a state other
  // than 0.
  state = device && device->connectionState() == 0 ? SensorStateConnected : SensorStateNotConnected;
  return {};
}

OpResult ISensor::readAddress(std::string& address) const {
  if (const auto device = bleDevice()) address = device->deviceId().toString();
  return {};
}

}  // namespace TsDevice::Sensor
