#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/protocols/device_info_record.h"
#include "devices/protocols/eeg_channel_info.h"
#include "devices/protocols/ombrel/ombrel_serial_port_protocol.h"
#include "devices/protocols/pelmora/pelmora_ble_protocol.h"
#include "devices/sensor/isensor.h"
#include "devices/transport/serial_interfaces.h"

// The interfaces of the two amplifier families as the sensor factory and the
// callbacks use them, and the one place where the factory finds their device
// classes. A family whose class is not built into the library has an empty
// maker, and the factory answers "Sensor unsupported" for it.

namespace TsDevice::Ombrel {

// The identity record of an Ombrel amplifier (natural alignment).
struct OmbrelDeviceInfoRecord {
  char name[128] = {};        // zero-filled, not terminated at 128 characters
  std::uint8_t typeCode = 0;  // 20 for the amplifiers the scanner reports
  std::uint8_t kind = 0;      // the model byte of the scan record
  std::uint32_t firmwareVersion = 0;
  std::uint32_t hardwareVersion = 0;
  char serialNumber[16] = {};  // zero-filled, not terminated at 16 characters
};
static_assert(offsetof(OmbrelDeviceInfoRecord, typeCode) == 128);
static_assert(offsetof(OmbrelDeviceInfoRecord, kind) == 129);
static_assert(offsetof(OmbrelDeviceInfoRecord, firmwareVersion) == 132);
static_assert(offsetof(OmbrelDeviceInfoRecord, hardwareVersion) == 136);
static_assert(offsetof(OmbrelDeviceInfoRecord, serialNumber) == 140);
static_assert(sizeof(OmbrelDeviceInfoRecord) == 156);

// The Ombrel family (13): an amplifier on a USB serial adapter. Its buses are
// filled by the protocol's workers, and their subscribers run on them. Every
// operation runs on the caller's thread; those that talk to the amplifier
// block while another command holds the line.
class IOmbrelDevice : public Sensor::ISensor {
 public:
  using SignalBus = OmbrelSerialPortProtocol::SignalBus;
  using ResistBus = OmbrelSerialPortProtocol::ResistBus;
  using AmpModeBus = OmbrelSerialPortProtocol::AmpModeBus;

  // The device-type code of the attached amplifier.
  virtual std::uint8_t deviceType() const = 0;
  virtual ResistBus& resistBus() = 0;
  virtual AmpModeBus& ampModeBus() = 0;
  virtual SignalBus& signalBus() = 0;
  // Decimal text of the amplifier's address.
  virtual OpResult readSerialNumber(std::string& serial) const = 0;
  virtual OpResult readParameter5(std::int32_t& value) const = 0;
  // Frequency code of the sampling rate; 255 for a rate without one.
  virtual OpResult readSamplingFrequency(std::uint8_t& code) const = 0;
  // Stops at the first failing read and returns it; the fields after it stay as they were.
  virtual OpResult readDeviceInfo(OmbrelDeviceInfoRecord& record) const = 0;
  // 20 for the device types of the family's scan records, 0 for the others.
  virtual OpResult readVersion(std::uint8_t& version) const = 0;
  // 3 while the signal runs, 4 while resistance is measured, 2 otherwise.
  virtual OpResult readAmpMode(std::uint8_t& mode) const = 0;
  virtual OpResult readGain(std::uint8_t& code) const = 0;
  // The parameters the next stimulation command plays.
  virtual OpResult readStimulationParam(OmbrelStimulationParam& param) const = 0;
  virtual OpResult writeStimulationParam(const OmbrelStimulationParam& param) = 0;
  virtual OpResult readChannels(std::vector<EEGChannelInfo>& channels) const = 0;
  // The two device switches (0 or 1) as last read back; a write sends both.
  virtual OpResult readParameter36(std::uint8_t& value) const = 0;
  virtual OpResult writeParameter36(const std::uint8_t& value) = 0;
  virtual OpResult readParameter37(std::uint8_t& value) const = 0;
  virtual OpResult writeParameter37(const std::uint8_t& value) = 0;
};

}  // namespace TsDevice::Ombrel

namespace TsDevice::Pelmora {

using PelmoraAmplifierParam = AmplifierParam;

// The Pelmora family (14): a Bluetooth LE amplifier with an on-device file
// system. Its buses are filled by the protocol's worker, and their subscribers
// run on it. The file operations block the caller for their exchanges and
// report the protocol's codes (518-526, device codes, 513 for a lost link).
class IPelmora : public Sensor::ISensor {
 public:
  using BatteryBus = PelmoraBleProtocol::BatteryBus;
  using SignalBus = PelmoraBleProtocol::SignalBus;
  using ResistBus = PelmoraBleProtocol::ResistBus;
  using SignalResistBus = PelmoraBleProtocol::SignalResistBus;
  using RawBus = PelmoraBleProtocol::RawBus;
  using FileStreamBus = PelmoraBleProtocol::FileStreamBus;
  using AmpModeBus = PelmoraBleProtocol::AmpModeBus;
  using FSStatusBus = PelmoraBleProtocol::FSStatusBus;

  virtual BatteryBus& batteryBus() = 0;
  virtual SignalBus& signalBus() = 0;
  virtual ResistBus& resistBus() = 0;
  virtual SignalResistBus& signalResistBus() = 0;
  virtual RawBus& signalRawBus() = 0;
  virtual FileStreamBus& fileStreamReadBus() = 0;
  virtual AmpModeBus& ampModeBus() = 0;
  virtual FSStatusBus& fsStatusBus() = 0;
  virtual OpResult ping(std::uint8_t value) = 0;
  virtual OpResult readFileInfo(std::string name, _FileInfo& info) = 0;
  virtual OpResult writeFile(std::string name, std::vector<std::uint8_t> data, const std::uint32_t& offset) = 0;
  // Appends the bytes read to `data`.
  virtual OpResult readFile(std::string name, std::vector<std::uint8_t>& data, const std::uint32_t& size,
                            const std::uint32_t& offset) = 0;
  virtual OpResult deleteFile(std::string name) = 0;
  virtual OpResult deleteAllFiles(std::string name) = 0;
  virtual OpResult readFileCRC32(std::string name, const std::uint32_t& size, const std::uint32_t& offset,
                                 std::uint32_t& crc) = 0;
  virtual OpResult fileStreamAutosave(std::string name) = 0;
  // The data arrives later on `fileStreamReadBus`.
  virtual OpResult fileStreamRead(std::string name, const std::uint32_t& size, const std::uint32_t& offset) = 0;
  virtual OpResult readFileInfoAll(std::vector<_FileInfo>& files) = 0;
  virtual OpResult readSerialNumber(std::string& serial) const = 0;
  virtual OpResult readParameter5(std::int32_t& value) const = 0;
  virtual OpResult readSamplingFrequency(std::uint8_t& code) const = 0;
  virtual OpResult readSamplingFrequencyResist(std::uint8_t& code) const = 0;
  virtual OpResult readChannels(std::vector<EEGChannelInfo>& channels) const = 0;
  virtual OpResult readParameter33(std::int32_t& value) const = 0;
  // Only in power-down or idle (else 517); sends nothing.
  virtual OpResult writeParameter33(const std::int32_t& value) = 0;
  virtual OpResult readFSStatus(_PelmoraFSStatus& status) const = 0;
  virtual OpResult readDeviceInfo(DeviceInfoRecord& record) const = 0;
  virtual OpResult readBatteryPower(std::int32_t& value) const = 0;
  virtual OpResult readModelNumber(std::uint8_t& model) const = 0;
  virtual OpResult readAmpMode(std::uint8_t& mode) const = 0;
  virtual OpResult readAmplifierParam(PelmoraAmplifierParam& param) const = 0;
  virtual OpResult writeAmplifierParam(const PelmoraAmplifierParam& param) = 0;
  // Total and free storage in bytes.
  virtual OpResult readStorageSpace(std::array<std::uint64_t, 2>& space) = 0;
};

}  // namespace TsDevice::Pelmora

namespace TsDevice::Sensor {

// How the factory builds the amplifier families' device classes. An empty maker
// means the family is not built in; a maker throws what the class's constructor
// throws.
struct AmplifierSensorMakers {
  std::function<std::shared_ptr<Ombrel::IOmbrelDevice>(const std::shared_ptr<SerialPortUSB::ISPDevice>&)> ombrel;
  std::function<std::shared_ptr<Pelmora::IPelmora>(const std::shared_ptr<BLE::IBLEDevice>&, std::uint8_t model)>
      pelmora;
};

// Replaces the makers (any thread); returns the ones installed before.
AmplifierSensorMakers setAmplifierSensorMakers(AmplifierSensorMakers makers);
// A copy of the installed makers.
AmplifierSensorMakers amplifierSensorMakers();

}  // namespace TsDevice::Sensor
