/*
 * Drives an amplifier over a serial port: the constructor sets the line, takes the first channel
 * and builds the protocol on it, and from then on the work is split between the two objects. Port
 * matters (opening, closing, connection state, address) go to the device; commands, parameters and
 * data buses go to the protocol. The protocol's numeric codes are cast to the sensor enumerations,
 * and its results pass back unchanged. Later methods use both pointers without a null check,
 * because a constructor that fails leaves no object behind.
 */
#include "devices/sensor/ombrel_device_usb.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include <spdlog/spdlog.h>

#include "devices/protocols/rt_exception.h"

namespace TsDevice::Ombrel {

namespace {

constexpr std::uint32_t kBaudRate = 921600;
constexpr int kParityNone = 0;
constexpr std::uint8_t kCharacterBits = 8;
// A code for one stop bit, not a count.
constexpr int kOneStopBit = 0;

// `text` cut to `size` bytes into a cleared field (not terminated when it fills it).
void fillField(const std::string& text, char* field, std::size_t size) {
  std::memset(field, 0, size);
  // Bounded by the shorter length: 5 characters in a 16-byte field leave 11 zero bytes, 20
  // characters are cut to 16.
  std::memcpy(field, text.data(), std::min(text.size(), size));
}

}  // namespace

OmbrelDeviceUSB::OmbrelDeviceUSB(const std::shared_ptr<SerialPortUSB::ISPDevice>& device) : device_(device) {
  try {
    // Ends up in the std::exception branch below, so the caller sees "Cannot create Ombrel USB
    // Device: no serial device".
    if (!device_) throw std::invalid_argument("no serial device");
    // The line has to be set before the protocol exists, since the protocol identifies the
    // amplifier over it while being built.
    configureLine();
    const auto channels = device_->channels();
    if (channels.empty() || !channels.front()) {
      throw Utility::rt_exception("Ombrel USB Device reports no serial channel.");
    }
    protocol_ = std::make_shared<OmbrelSerialPortProtocol>(channels.front());
  } catch (const Utility::rt_exception&) {
    // Comes before the std::exception branch so that type and text survive, including those of the
    // exception thrown above for a missing channel.
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Cannot create Ombrel USB Device: ") + e.what());
  } catch (...) {
    throw std::runtime_error("Cannot create Cannot create Ombrel USB Device.");
  }
}

OmbrelDeviceUSB::~OmbrelDeviceUSB() {
  // The protocol works on a channel of the device, so it goes first.
  protocol_.reset();
  device_.reset();
}

void OmbrelDeviceUSB::configureLine() {
  // Short-circuits at the first refused setting: the later ones are not tried, and the earlier
  // ones are not undone.
  if (!device_->setBaudRate(kBaudRate) || !device_->setParity(kParityNone) ||
      !device_->setCharacterSize(kCharacterBits) || !device_->setStopBits(kOneStopBit)) {
    throw std::runtime_error("Cannot set Ombrel USB Device Serial Port Options.");
  }
}

bool OmbrelDeviceUSB::connect() {
  if (device_->isOpen()) return true;
  try {
    device_->connect();
  } catch (const std::exception& e) {
    // A failed open is only logged here; the isOpen check below decides the outcome.
    spdlog::warn("Cannot open the Ombrel USB Device port: {}", e.what());
  }
  if (!device_->isOpen()) return false;
  // Outside the try block, so a refused setting reaches the caller as an exception rather than as
  // false.
  configureLine();
  return true;
}

void OmbrelDeviceUSB::disconnect() { device_->disconnect(); }

Sensor::FeatureSet OmbrelDeviceUSB::supportedFeatures() const {
  Sensor::FeatureSet out;
  for (const auto feature : protocol_->supportedFeatures()) out.insert(static_cast<SensorFeature>(feature));
  return out;
}

Sensor::CommandSet OmbrelDeviceUSB::supportedCommands() const {
  Sensor::CommandSet out;
  for (const auto command : protocol_->supportedCommands()) out.insert(static_cast<SensorCommand>(command));
  return out;
}

Sensor::ParameterMap OmbrelDeviceUSB::supportedParameters() const {
  Sensor::ParameterMap out;
  for (const auto& [parameter, access] : protocol_->supportedParameters()) {
    // If a parameter were listed twice, emplace would keep the first access.
    out.emplace(static_cast<SensorParameter>(parameter), static_cast<SensorParameterAccess>(access));
  }
  return out;
}

OpResult OmbrelDeviceUSB::execCommand(const SensorCommand& command) {
  switch (command) {
    case SensorCommandStartSignal: return protocol_->startSignal();
    case SensorCommandStopSignal:
    case SensorCommandStopResist:
    case SensorCommandIdle: return protocol_->stop();
    case SensorCommandStartResist: return protocol_->startResist();
    case SensorCommandStartPhotoStimulation: return protocol_->startPhotoStimul();
    // Both kinds of stimulation end through the same protocol call, which is not told which kind
    // was meant.
    case SensorCommandStopPhotoStimulation:
    case SensorCommandStopAcousticStimulation: return protocol_->stopStimul();
    case SensorCommandStartAcousticStimulation: return protocol_->startAcousticStimul();
    case SensorCommandStartCalibrateSignal: return protocol_->startCalibrateSignal();
    case SensorCommandStopCalibrateSignal: return protocol_->stopCalibrateSignal();
    default: return {false, 0, {}};
  }
}

std::weak_ptr<ConnectionStateBus> OmbrelDeviceUSB::connectionStateSource() const {
  return device_->connectionStateBus();
}

OpResult OmbrelDeviceUSB::readName(std::string& name) const { return protocol_->readDeviceName(name); }

OpResult OmbrelDeviceUSB::readState(SensorState& state) const {
  // Any state but 0 counts as not connected.
  state = device_->connectionState() == 0 ? SensorStateConnected : SensorStateNotConnected;
  return {};
}

OpResult OmbrelDeviceUSB::readAddress(std::string& address) const {
  address = device_->deviceId().toString();
  return {};
}

std::uint8_t OmbrelDeviceUSB::deviceType() const { return protocol_->typeCode(); }
IOmbrelDevice::ResistBus& OmbrelDeviceUSB::resistBus() { return *protocol_->resistData(); }
IOmbrelDevice::AmpModeBus& OmbrelDeviceUSB::ampModeBus() { return *protocol_->ampModeChanged(); }
IOmbrelDevice::SignalBus& OmbrelDeviceUSB::signalBus() { return *protocol_->signalData(); }

OpResult OmbrelDeviceUSB::readSerialNumber(std::string& serial) const { return protocol_->readSerialNumber(serial); }
OpResult OmbrelDeviceUSB::readParameter5(std::int32_t& value) const { return protocol_->readFirmwareMode(value); }
OpResult OmbrelDeviceUSB::readSamplingFrequency(std::uint8_t& code) const {
  return protocol_->readSamplingFrequency(code);
}

OpResult OmbrelDeviceUSB::readDeviceInfo(OmbrelDeviceInfoRecord& record) const {
  // Stops at the first failed read and hands back its result; fields filled before it keep their
  // new values, so the record is complete only on success.
  if (auto result = protocol_->readModelCode(record.typeCode); !result.success) return result;
  if (auto result = protocol_->readModelIndex(record.kind); !result.success) return result;
  std::int32_t version = 0;
  if (auto result = protocol_->readVersionByte(version); !result.success) return result;
  // The signed value converts modulo 2^32: 3 stays 3, while -1 would become 4294967295.
  record.firmwareVersion = static_cast<std::uint32_t>(version);
  if (auto result = protocol_->readHardwareRevision(version); !result.success) return result;
  record.hardwareVersion = static_cast<std::uint32_t>(version);
  std::string text;
  if (auto result = protocol_->readSerialNumber(text); !result.success) return result;
  fillField(text, record.serialNumber, sizeof(record.serialNumber));
  // Emptied so that the name read starts without the serial number's text.
  text.clear();
  if (auto result = protocol_->readDeviceName(text); !result.success) return result;
  fillField(text, record.name, sizeof(record.name));
  return {};
}

// Yields the same model code that readDeviceInfo stores in typeCode.
OpResult OmbrelDeviceUSB::readVersion(std::uint8_t& version) const { return protocol_->readModelCode(version); }
OpResult OmbrelDeviceUSB::readAmpMode(std::uint8_t& mode) const { return protocol_->readAmpMode(mode); }
OpResult OmbrelDeviceUSB::readGain(std::uint8_t& code) const { return protocol_->readGain(code); }

OpResult OmbrelDeviceUSB::readStimulationParam(OmbrelStimulationParam& param) const {
  return protocol_->readStimulParams(param);
}
OpResult OmbrelDeviceUSB::writeStimulationParam(const OmbrelStimulationParam& param) {
  return protocol_->writeStimulParams(param);
}

OpResult OmbrelDeviceUSB::readChannels(std::vector<EEGChannelInfo>& channels) const {
  return protocol_->readChannels(channels);
}

OpResult OmbrelDeviceUSB::readParameter36(std::uint8_t& value) const { return protocol_->readDeviceFlag1(value); }
// Passed on without a range check here; accepting or refusing a value is left to the protocol.
OpResult OmbrelDeviceUSB::writeParameter36(const std::uint8_t& value) { return protocol_->writeDeviceFlag1(value); }
OpResult OmbrelDeviceUSB::readParameter37(std::uint8_t& value) const { return protocol_->readDeviceFlag2(value); }
OpResult OmbrelDeviceUSB::writeParameter37(const std::uint8_t& value) { return protocol_->writeDeviceFlag2(value); }

}  // namespace TsDevice::Ombrel
