#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "devices/sensor/op_result.h"
#include "devices/sensor/sensor_types.h"
#include "devices/transport/device_interfaces.h"

namespace TsDevice::Sensor {

using FeatureSet = std::set<SensorFeature>;
using CommandSet = std::set<SensorCommand>;
using ParameterMap = std::unordered_map<SensorParameter, SensorParameterAccess>;

// The interface of every device class of the layer; one class per sensor family
// implements it. Operations run on the caller's thread; which of them may block
// on the device is said by each family.
class ISensor {
 public:
  virtual ~ISensor() = default;

  // Makes the link when it is down, then refreshes what the device reports.
  // Throws std::runtime_error when the link cannot be made.
  virtual bool connect() = 0;
  // Puts a connected device to rest and drops the link. Never throws.
  virtual void disconnect() = 0;
  virtual FeatureSet supportedFeatures() const = 0;
  virtual CommandSet supportedCommands() const = 0;
  virtual ParameterMap supportedParameters() const = 0;
  // Each asks the family's set (through the virtual operation above).
  virtual bool isSupportedFeature(const SensorFeature& feature) const;
  virtual bool isSupportedCommand(const SensorCommand& command) const;
  virtual bool isSupportedParameter(const SensorParameter& parameter) const;
  // A command the family does not map fails with code 0 and no message.
  virtual OpResult execCommand(const SensorCommand& command) = 0;

  // Shared by the Bluetooth LE families: the device's connection-state source
  // (subscribers run on the transport's threads and read `readState`), its name,
  // its state (0 connected, 1 not) and its address text. The reads always succeed.
  virtual std::weak_ptr<ConnectionStateBus> connectionStateSource() const;
  virtual OpResult readName(std::string& name) const;
  virtual OpResult readState(SensorState& state) const;
  virtual OpResult readAddress(std::string& address) const;

 protected:
  ISensor() = default;
  ISensor(const ISensor&) = delete;
  ISensor& operator=(const ISensor&) = delete;

  // The Bluetooth LE device the shared operations read; families on another
  // transport override those operations instead.
  virtual std::shared_ptr<BLE::IBLEDevice> bleDevice() const { return nullptr; }
};

}  // namespace TsDevice::Sensor
