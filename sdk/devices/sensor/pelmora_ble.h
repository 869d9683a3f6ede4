#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/protocols/pelmora/pelmora_ble_protocol.h"
#include "devices/sensor/amplifier_sensors.h"

namespace TsDevice::Pelmora {

// The Pelmora EEG amplifier on Bluetooth LE: one protocol object over the opened
// device, to which nearly everything is forwarded. Takes no lock of its own; its
// members never change after construction and the protocol orders the commands.
class PelmoraBLE final : public IPelmora {
 public:
  // The device must be open with its services discovered; `model` is accepted
  // and not used. The protocol's rt_exception passes unchanged; other failures
  // become std::runtime_error "Cannot create Pelmora BLE Device: ...".
  PelmoraBLE(const std::shared_ptr<BLE::IBLEDevice>& device, std::uint8_t model);
  // Marks the link lost and disconnects (no mode command is sent), then releases
  // the connection handler, the protocol and the device.
  ~PelmoraBLE() override;

  // Throws what the device's connect throws; the protocol is then not refreshed.
  bool connect() override;
  // Drops the link only.
  void disconnect() override;
  Sensor::FeatureSet supportedFeatures() const override;
  Sensor::CommandSet supportedCommands() const override;
  Sensor::ParameterMap supportedParameters() const override;
  // Commands 0-3, 21, 22, 25, 26 and 31-33; any other gives code 0, no message.
  OpResult execCommand(const SensorCommand& command) override;

  BatteryBus& batteryBus() override { return protocol_->batteryChanged(); }
  SignalBus& signalBus() override { return protocol_->signalData(); }
  ResistBus& resistBus() override { return protocol_->resistData(); }
  SignalResistBus& signalResistBus() override { return protocol_->signalResistData(); }
  RawBus& signalRawBus() override { return protocol_->rawData(); }
  FileStreamBus& fileStreamReadBus() override { return protocol_->fileStreamData(); }
  AmpModeBus& ampModeBus() override { return protocol_->ampModeChanged(); }
  FSStatusBus& fsStatusBus() override { return protocol_->fsStatusChanged(); }
  OpResult ping(std::uint8_t value) override { return protocol_->sendPing(value); }
  OpResult readFileInfo(std::string name, _FileInfo& info) override { return protocol_->fsFileInfo(name, info); }
  OpResult writeFile(std::string name, std::vector<std::uint8_t> data, const std::uint32_t& offset) override {
    return protocol_->fsWriteFile(name, data, offset);
  }
  OpResult readFile(std::string name, std::vector<std::uint8_t>& data, const std::uint32_t& size,
                    const std::uint32_t& offset) override {
    return protocol_->fsReadFile(name, data, size, offset);
  }
  OpResult deleteFile(std::string name) override { return protocol_->fsDelete(name); }
  OpResult deleteAllFiles(std::string name) override { return protocol_->fsDeleteAll(name); }
  OpResult readFileCRC32(std::string name, const std::uint32_t& size, const std::uint32_t& offset,
                         std::uint32_t& crc) override {
    return protocol_->fsFileCRC32(name, size, offset, crc);
  }
  OpResult fileStreamAutosave(std::string name) override { return protocol_->fsStreamAutosave(name); }
  OpResult fileStreamRead(std::string name, const std::uint32_t& size, const std::uint32_t& offset) override {
    return protocol_->fsStreamRead(name, size, offset);
  }
  OpResult readFileInfoAll(std::vector<_FileInfo>& files) override { return protocol_->fsFiles(files); }
  OpResult readSerialNumber(std::string& serial) const override { return protocol_->readSerialNumber(serial); }
  OpResult readParameter5(std::int32_t& value) const override { return PelmoraBleProtocol::readConstantOne(value); }
  OpResult readSamplingFrequency(std::uint8_t& code) const override { return protocol_->readFrequencyCode(code); }
  OpResult readSamplingFrequencyResist(std::uint8_t& code) const override { return protocol_->readFrequencyCode(code); }
  OpResult readChannels(std::vector<EEGChannelInfo>& channels) const override {
    return protocol_->readChannelsConfig(channels);
  }
  OpResult readParameter33(std::int32_t& value) const override;
  OpResult writeParameter33(const std::int32_t& value) override {
    return protocol_->writeStartArgument(static_cast<std::uint32_t>(value));
  }
  OpResult readFSStatus(_PelmoraFSStatus& status) const override { return protocol_->readFSStatus(status); }
  OpResult readDeviceInfo(DeviceInfoRecord& record) const override;
  OpResult readBatteryPower(std::int32_t& value) const override;
  OpResult readModelNumber(std::uint8_t& model) const override { return protocol_->readModelMajor(model); }
  OpResult readAmpMode(std::uint8_t& mode) const override { return protocol_->readAmpModeValue(mode); }
  OpResult readAmplifierParam(PelmoraAmplifierParam& param) const override {
    return protocol_->readAmplifierParam(param);
  }
  OpResult writeAmplifierParam(const PelmoraAmplifierParam& param) override {
    return protocol_->writeAmplifierParam(param);
  }
  OpResult readStorageSpace(std::array<std::uint64_t, 2>& space) override { return protocol_->readStorageSpace(space); }

 protected:
  std::shared_ptr<BLE::IBLEDevice> bleDevice() const override { return device_; }

 private:
  // Closed by the destructor (after a delivery in progress ends), so the
  // connection handler never becomes the protocol's last owner.
  struct HandlerGate {
    std::mutex mutex;
    bool open = true;
  };

  std::shared_ptr<BLE::IBLEDevice> device_;
  std::shared_ptr<PelmoraBleProtocol> protocol_;
  std::shared_ptr<HandlerGate> gate_;
  // Reaches the protocol and the device through weak references, so a state
  // change delivered while the sensor goes away does nothing.
  std::shared_ptr<std::function<void()>> connectionHandler_;
};

// The family-14 maker of the sensor factory.
std::shared_ptr<IPelmora> makePelmoraBLE(const std::shared_ptr<BLE::IBLEDevice>& device, std::uint8_t model);

}  // namespace TsDevice::Pelmora
