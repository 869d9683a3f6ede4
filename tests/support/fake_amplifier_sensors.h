#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/sensor/amplifier_sensors.h"

namespace lumaro::test {

// An Ombrel amplifier as the sensor layer sees it, over an opened serial device
// that it keeps open (so its port stays taken) until it is destroyed. Its
// identity comes from the test; its buses publish only what the test notifies.
class FakeOmbrelSensor final : public TsDevice::Ombrel::IOmbrelDevice {
 public:
  struct Identity {
    std::string serial = "1001";
    std::uint8_t typeCode = 20;
    std::uint8_t kind = 2;
    std::uint32_t firmware = 7;
    std::uint32_t hardware = 3;
    std::vector<TsDevice::EEGChannelInfo> channels{};
  };

  FakeOmbrelSensor(std::shared_ptr<TsDevice::SerialPortUSB::ISPDevice> port, Identity identity);
  ~FakeOmbrelSensor() override;

  // How many fakes hold their port right now.
  static int liveCount() { return live_.load(); }

  bool connect() override { return true; }
  void disconnect() override {}
  TsDevice::Sensor::FeatureSet supportedFeatures() const override { return {SensorFeatureSignal}; }
  TsDevice::Sensor::CommandSet supportedCommands() const override { return {SensorCommandStartSignal}; }
  TsDevice::Sensor::ParameterMap supportedParameters() const override { return {}; }
  TsDevice::OpResult execCommand(const SensorCommand&) override { return {false, 0, {}}; }
  TsDevice::OpResult readName(std::string& name) const override;
  TsDevice::OpResult readState(SensorState& state) const override;
  TsDevice::OpResult readAddress(std::string& address) const override;

  std::uint8_t deviceType() const override { return identity_.typeCode; }
  ResistBus& resistBus() override { return resistBus_; }
  AmpModeBus& ampModeBus() override { return ampModeBus_; }
  SignalBus& signalBus() override { return signalBus_; }
  TsDevice::OpResult readSerialNumber(std::string& serial) const override;
  TsDevice::OpResult readDeviceInfo(TsDevice::Ombrel::OmbrelDeviceInfoRecord& record) const override;
  TsDevice::OpResult readChannels(std::vector<TsDevice::EEGChannelInfo>& channels) const override;
  // The amplifier's settings are not part of the fake: each answers "not supported".
  TsDevice::OpResult readParameter5(std::int32_t&) const override { return unsupported(); }
  TsDevice::OpResult readSamplingFrequency(std::uint8_t&) const override { return unsupported(); }
  TsDevice::OpResult readVersion(std::uint8_t& version) const override {
    version = identity_.typeCode;
    return {true, 0, {}};
  }
  TsDevice::OpResult readAmpMode(std::uint8_t&) const override { return unsupported(); }
  TsDevice::OpResult readGain(std::uint8_t&) const override { return unsupported(); }
  TsDevice::OpResult readStimulationParam(TsDevice::Ombrel::OmbrelStimulationParam&) const override {
    return unsupported();
  }
  TsDevice::OpResult writeStimulationParam(const TsDevice::Ombrel::OmbrelStimulationParam&) override {
    return unsupported();
  }
  TsDevice::OpResult readParameter36(std::uint8_t&) const override { return unsupported(); }
  TsDevice::OpResult writeParameter36(const std::uint8_t&) override { return unsupported(); }
  TsDevice::OpResult readParameter37(std::uint8_t&) const override { return unsupported(); }
  TsDevice::OpResult writeParameter37(const std::uint8_t&) override { return unsupported(); }

 private:
  static TsDevice::OpResult unsupported() { return {false, 0, {}}; }

  static std::atomic<int> live_;
  std::shared_ptr<TsDevice::SerialPortUSB::ISPDevice> port_;
  Identity identity_;
  ResistBus resistBus_{TsDevice::Utility::kBusCapacity};
  AmpModeBus ampModeBus_{TsDevice::Utility::kBusCapacity};
  SignalBus signalBus_{TsDevice::Utility::kBusCapacity};
};

// Installs makers of the amplifier families for one test and puts the previous
// ones back. The Ombrel maker builds FakeOmbrelSensor with `identity`; `onMake`
// (when given) runs first, while no fake of the new port exists yet.
class ScopedOmbrelMaker {
 public:
  explicit ScopedOmbrelMaker(FakeOmbrelSensor::Identity identity, std::function<void()> onMake = {});
  ~ScopedOmbrelMaker();
  ScopedOmbrelMaker(const ScopedOmbrelMaker&) = delete;
  ScopedOmbrelMaker& operator=(const ScopedOmbrelMaker&) = delete;

 private:
  TsDevice::Sensor::AmplifierSensorMakers previous_;
};

}  // namespace lumaro::test
