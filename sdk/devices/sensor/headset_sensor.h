#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "devices/protocols/headset_ble_protocol.h"
#include "devices/sensor/isensor.h"
#include "devices/sensor/sensor_types.h"
#include "devices/transport/device_interfaces.h"

namespace TsDevice::Sensor {

namespace detail {
// The trace line of a connection change (state 1 is "Disconnected").
void logConnectionChange(const std::string& device, std::int32_t state);
}  // namespace detail

// Hands a device's connection changes to one handler until closed. Deliveries
// run on the transport's threads.
class ConnectionWatch {
 public:
  ConnectionWatch(const std::shared_ptr<BLE::IBLEDevice>& device, std::function<void()> onChange);
  ~ConnectionWatch() { close(); }
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // Waits for a delivery in progress to end; no later one reaches the handler.
  void close();

 private:
  struct Liveness {
    std::mutex mutex;
    std::function<void()> target;
  };

  std::shared_ptr<Liveness> liveness_;
  std::shared_ptr<std::function<void()>> handler_;
};

// What every headset sensor on Bluetooth LE shares: the opened device, the
// connection handler (a trace line, and the protocol marked disconnected when
// the link is lost), connect and disconnect, the supported sets of the protocol
// and the power-down step. A family class derives from it with its interface,
// calls `watchConnection` once its protocol exists and `shutDown` first in its
// destructor. Takes no lock of its own; the protocol orders the commands.
template <class Interface>
class HeadsetSensor : public Interface {
 public:
  // Makes the link, then lets the protocol reread the device after a loss.
  bool connect() override {
    device_->connect();
    return headset().refreshDeviceInfo();
  }
  // The power-down step, then the device's disconnect.
  void disconnect() override {
    powerDown();
    device_->disconnect();
  }
  FeatureSet supportedFeatures() const override {
    FeatureSet features;
    for (const auto feature : headset().supportedFeatures()) features.insert(static_cast<SensorFeature>(feature));
    return features;
  }
  CommandSet supportedCommands() const override {
    CommandSet commands;
    for (const auto command : headset().supportedCommands()) commands.insert(static_cast<SensorCommand>(command));
    return commands;
  }
  ParameterMap supportedParameters() const override {
    ParameterMap parameters;
    for (const auto& [parameter, access] : headset().supportedParameters()) {
      parameters.emplace(static_cast<SensorParameter>(parameter), static_cast<SensorParameterAccess>(access));
    }
    return parameters;
  }

 protected:
  explicit HeadsetSensor(const std::shared_ptr<BLE::IBLEDevice>& device) : device_(device) {}

  std::shared_ptr<BLE::IBLEDevice> bleDevice() const override { return device_; }
  // The protocol the sensor holds.
  virtual Tindra::HeadsetBleProtocol& headset() const = 0;

  void watchConnection() {
    watch_ = std::make_unique<ConnectionWatch>(device_, [this] { onConnectionChanged(); });
  }
  // Powers a connected device down, marks the link lost, disconnects, and ends
  // the connection handler (waiting for a delivery in progress).
  void shutDown() {
    powerDown();
    headset().markDisconnected();
    disconnect();
    if (watch_) watch_->close();
  }

  // Released after the family's members: the device goes last.
  std::shared_ptr<BLE::IBLEDevice> device_;

 private:
  void powerDown() {
    if (device_->connectionState() == 0) this->execCommand(SensorCommandPowerDown);
  }
  void onConnectionChanged() {
    const auto state = device_->connectionState();
    detail::logConnectionChange(device_->deviceId().toString(), state);
    if (state == 1) headset().markDisconnected();
  }

  std::unique_ptr<ConnectionWatch> watch_;
};

}  // namespace TsDevice::Sensor
