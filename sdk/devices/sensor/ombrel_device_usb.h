#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/protocols/ombrel/ombrel_serial_port_protocol.h"
#include "devices/sensor/amplifier_sensors.h"
#include "devices/transport/serial_interfaces.h"

namespace TsDevice::Ombrel {

// The Ombrel amplifier on a USB serial adapter: the serial device and one
// protocol on its first channel. The class configures the line and maps sensor
// commands to the protocol; it takes no lock of its own (the protocol orders
// the commands, the device the port access). Members never change after
// construction.
class OmbrelDeviceUSB final : public IOmbrelDevice {
 public:
  // Configures the line (921600 baud, 8N1) of the open device and builds the
  // protocol, which identifies the amplifier. The protocol's rt_exception
  // passes unchanged, as does the rt_exception of a device that reports no
  // serial channel; other failures become std::runtime_error "Cannot create
  // Ombrel USB Device: ...".
  explicit OmbrelDeviceUSB(const std::shared_ptr<SerialPortUSB::ISPDevice>& device);
  // Releases the protocol (which stops its workers), then the device. Sends
  // nothing of its own and leaves closing the port to the device.
  ~OmbrelDeviceUSB() override;

  // An open port: true, line untouched. A closed one is opened and its line
  // configured: false when it cannot be opened; throws std::runtime_error
  // "Cannot set Ombrel USB Device Serial Port Options." when a setting is refused.
  bool connect() override;
  // Closes the port; the protocol stays as it is.
  void disconnect() override;
  Sensor::FeatureSet supportedFeatures() const override;
  Sensor::CommandSet supportedCommands() const override;
  Sensor::ParameterMap supportedParameters() const override;
  // Commands 0-3, 21, 27-30, 34 and 35; any other (22 included) fails with
  // code 0 and no message. Whether the amplifier has the feature is left to
  // the protocol.
  OpResult execCommand(const SensorCommand& command) override;

  std::weak_ptr<ConnectionStateBus> connectionStateSource() const override;
  OpResult readName(std::string& name) const override;
  // 0 while the port is open, 1 when closed.
  OpResult readState(SensorState& state) const override;
  // The text of the serial device's identity.
  OpResult readAddress(std::string& address) const override;

  std::uint8_t deviceType() const override;
  ResistBus& resistBus() override;
  AmpModeBus& ampModeBus() override;
  SignalBus& signalBus() override;
  OpResult readSerialNumber(std::string& serial) const override;
  OpResult readParameter5(std::int32_t& value) const override;
  OpResult readSamplingFrequency(std::uint8_t& code) const override;
  OpResult readDeviceInfo(OmbrelDeviceInfoRecord& record) const override;
  OpResult readVersion(std::uint8_t& version) const override;
  OpResult readAmpMode(std::uint8_t& mode) const override;
  OpResult readGain(std::uint8_t& code) const override;
  OpResult readStimulationParam(OmbrelStimulationParam& param) const override;
  OpResult writeStimulationParam(const OmbrelStimulationParam& param) override;
  OpResult readChannels(std::vector<EEGChannelInfo>& channels) const override;
  OpResult readParameter36(std::uint8_t& value) const override;
  OpResult writeParameter36(const std::uint8_t& value) override;
  OpResult readParameter37(std::uint8_t& value) const override;
  OpResult writeParameter37(const std::uint8_t& value) override;

 private:
  // Baud rate, parity, character size, stop bits, in this order.
  void configureLine();

  std::shared_ptr<SerialPortUSB::ISPDevice> device_;
  std::shared_ptr<OmbrelSerialPortProtocol> protocol_;
};

}  // namespace TsDevice::Ombrel
