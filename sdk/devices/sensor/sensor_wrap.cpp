/*
 * Gives C callers one sensor behind an opaque handle, plus a CRC-32 routine that needs no sensor.
 * createSensor chooses the scanner's BLE or serial side by the record's family, builds the sensor
 * there and returns a SensorWrap as the handle, which the caller later gives to freeSensor. The
 * other sensor functions turn the handle back into that SensorWrap, which passes the request to
 * its ISensor or, for calls that differ between families, through onFamily to the concrete type.
 * Failures are reported in the caller's _OpStatus; queries that take no status answer 0 or the
 * unknown family instead.
 */
#include "devices/sensor/sensor_wrap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "devices/protocols/format_c_string.h"
#include "devices/protocols/rt_exception.h"
#include "devices/sensor/amplifier_sensors.h"
#include "devices/sensor/headband_ble.h"
#include "devices/sensor/headphones2_ble.h"
#include "devices/sensor/headphones_ble.h"
#include "devices/sensor/op_status.h"
#include "devices/sensor/record_text.h"
#include "devices/sensor/sdk_logger.h"
#include "devices/sensor/sensor_families.h"
#include "devices/sensor/sensor_scanner.h"
#include "devices/sensor/uuid.h"

namespace TsDevice::Sensor {

namespace {

// Shared by the read methods, both for a type that lacks the call and for an empty result from
// onFamily.
OpResult readFailure() { return {false, kSensorReadFailed, sensorErrorText(kSensorReadFailed)}; }

// The service a device must offer before makeBleSensor builds a sensor for it. Headband ends in
// CA95 and Pelmora in 7297; any other family gets CA96, so a family makeBleSensor cannot build is
// turned away by its own switch, not here.
Utility::UUID familyService(std::uint8_t family) {
  switch (family) {
    case SensorFamilyHeadband:
      return Utility::UUID(kestrel::utils::FormatCString("7E400001-B534-F393-68A9-E50E24DCCA%s", "95"));
    case SensorFamilyPelmora:
      return Utility::UUID(kestrel::utils::FormatCString("7E400001-B534-F393-68A9-E50E24DC72%s", "97"));
    default: return Utility::UUID(kestrel::utils::FormatCString("7E400001-B534-F393-68A9-E50E24DCCA%s", "96"));
  }
}

// The pointer is borrowed from the shared_ptr and valid only while that holds the sensor; it is
// null when the sensor is of another type or empty.
Ombrel::IOmbrelDevice* asOmbrel(const std::shared_ptr<ISensor>& sensor) {
  return dynamic_cast<Ombrel::IOmbrelDevice*>(sensor.get());
}
Pelmora::IPelmora* asPelmora(const std::shared_ptr<ISensor>& sensor) {
  return dynamic_cast<Pelmora::IPelmora*>(sensor.get());
}

// Fills the fields in the declared order of SensorVersion, firmware before hardware; the seventh
// has no source in the record and is set to 0.
void fillVersion(const DeviceInfoRecord& record, SensorVersion& version) {
  version = SensorVersion{record.firmwareMajor,
                          record.firmwareMinor,
                          record.firmwarePatch,
                          record.hardwareMajor,
                          record.hardwareMinor,
                          record.hardwarePatch,
                          0};
}

// The CRC-32 lookup table of the reflected polynomial 0xEDB88320.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    // Each step drops the lowest bit and folds in the polynomial if that bit was 1. For i = 128,
    // seven plain shifts give 1 and the eighth step gives 0xEDB88320, so table[128] is the
    // polynomial itself.
    for (int bit = 0; bit < 8; ++bit) value = (value & 1u) != 0 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    table[i] = value;
  }
  return table;
}
// Built at compile time, so calcCRC32 needs no initialisation call and can be used from several
// threads at once.
constexpr auto kCrcTable = makeCrcTable();

}  // namespace

// Returns null when the device lacks the family's service or the family has no BLE sensor;
// createSensor reports both as 109. The service check comes first, so no sensor object is made for
// a device whose channels do not fit the record.
std::shared_ptr<ISensor> makeBleSensor(const std::shared_ptr<BLE::IBLEDevice>& device, const _SensorInfo& info) {
  const auto services = device->channels();
  if (services.find(familyService(info.family)) == services.end()) return nullptr;
  switch (info.family) {
    case SensorFamilyHeadband: return std::make_shared<Headband::HeadbandBLE>(device, info.model);
    case SensorFamilyHeadphones2: return std::make_shared<Headphones2::Headphones2BLE>(device, info.model);
    case SensorFamilyHeadphones: return std::make_shared<Headphones::HeadphonesBLE>(device);
    case SensorFamilyPelmora:
      // The maker is looked up at run time and may be absent; a Pelmora device then yields null
      // like an unsupported family.
      if (const auto maker = amplifierSensorMakers().pelmora) return maker(device, info.model);
      return nullptr;
    default: return nullptr;
  }
}

// The sensor must not be null, since the methods dereference it unchecked; createSensor tests it
// before wrapping. The family has to match the sensor's real type, because it steers onFamily,
// channelsCount and the headphones write.
SensorWrap::SensorWrap(std::shared_ptr<ISensor> sensor, std::uint8_t family)
    : sensor_(std::move(sensor)), family_(family) {}

SensorWrap::~SensorWrap() = default;

bool SensorWrap::connect() { return sensor_->connect(); }
void SensorWrap::disconnect() { sensor_->disconnect(); }

OpResult SensorWrap::execCommand(std::int8_t command) {
  // The signed byte is widened before it becomes an enum value, so a negative number stays
  // negative: -1 reaches the sensor as -1, not 255.
  return sensor_->execCommand(static_cast<SensorCommand>(static_cast<std::int32_t>(command)));
}

// The set orders the commands by their unsigned byte value, which is also the order
// getCommandsSensor copies them in.
std::set<std::uint8_t> SensorWrap::supportedCommands() const {
  std::set<std::uint8_t> out;
  for (const auto command : sensor_->supportedCommands()) out.insert(static_cast<std::uint8_t>(command));
  return out;
}

std::set<std::uint8_t> SensorWrap::supportedFeatures() const {
  std::set<std::uint8_t> out;
  for (const auto feature : sensor_->supportedFeatures()) out.insert(static_cast<std::uint8_t>(feature));
  return out;
}

// Keeps the order of the sensor's own list, narrowing both enum values to the signed bytes of the
// flat record.
std::vector<_SensorParameterInfo> SensorWrap::supportedParameters() const {
  std::vector<_SensorParameterInfo> out;
  for (const auto& [parameter, access] : sensor_->supportedParameters()) {
    out.push_back({static_cast<std::int8_t>(parameter), static_cast<std::int8_t>(access)});
  }
  return out;
}

std::uint32_t SensorWrap::commandsCount() const {
  return static_cast<std::uint32_t>(sensor_->supportedCommands().size());
}
std::uint32_t SensorWrap::featuresCount() const {
  return static_cast<std::uint32_t>(sensor_->supportedFeatures().size());
}
std::uint32_t SensorWrap::parametersCount() const {
  return static_cast<std::uint32_t>(sensor_->supportedParameters().size());
}

bool SensorWrap::isSupportedCommand(std::int8_t command) const {
  return sensor_->isSupportedCommand(static_cast<SensorCommand>(static_cast<std::int32_t>(command)));
}
bool SensorWrap::isSupportedFeature(std::int8_t feature) const {
  return sensor_->isSupportedFeature(static_cast<SensorFeature>(static_cast<std::int32_t>(feature)));
}
bool SensorWrap::isSupportedParameter(std::int8_t parameter) const {
  return sensor_->isSupportedParameter(static_cast<SensorParameter>(static_cast<std::int32_t>(parameter)));
}

// The headphone and headband counts are fixed, while the two amplifier families are asked for
// their channel list on every call, so the count can involve the device. If the sensor is not of
// the amplifier type its family names, the list stays empty and the count is 0.
std::uint32_t SensorWrap::channelsCount() const {
  std::vector<EEGChannelInfo> channels;
  switch (family_) {
    case SensorFamilyHeadphones: return 7;
    case SensorFamilyHeadphones2:
    case SensorFamilyHeadband: return 4;
    case SensorFamilyOmbrel:
      if (auto* ombrel = asOmbrel(sensor_)) ombrel->readChannels(channels);
      return static_cast<std::uint32_t>(channels.size());
    case SensorFamilyPelmora:
      if (auto* pelmora = asPelmora(sensor_)) pelmora->readChannels(channels);
      return static_cast<std::uint32_t>(channels.size());
    default: return 0;
  }
}

OpResult SensorWrap::ping(std::uint8_t value) {
  // Ombrel is refused before the dispatch, so the answer does not depend on whether its type has a
  // ping method.
  if (family_ == SensorFamilyOmbrel) return {false, kSensorCommandFailed, sensorErrorText(kSensorCommandFailed)};
  return onFamily(sensor_, family_,
                  [value](auto& typed) -> OpResult {
                    // Tested at compile time for each type onFamily passes in; a type without ping
                    // compiles to the failure branch instead of breaking the build.
                    if constexpr (requires { typed.ping(value); }) {
                      return typed.ping(value);
                    } else {
                      return {false, kSensorCommandFailed, sensorErrorText(kSensorCommandFailed)};
                    }
                  })
      .value_or(OpResult{false, kSensorCommandFailed, sensorErrorText(kSensorCommandFailed)});
}

OpResult SensorWrap::readBatteryPower(std::int32_t& value) const {
  return onFamily(sensor_, family_,
                  [&value](auto& typed) -> OpResult {
                    // A type without this call reports a read failure and leaves the caller's
                    // value as it was.
                    if constexpr (requires { typed.readBatteryPower(value); }) {
                      return typed.readBatteryPower(value);
                    } else {
                      return readFailure();
                    }
                  })
      .value_or(readFailure());
}

OpResult SensorWrap::readState(std::uint8_t* state) const {
  // Checked before the dispatch because the lambda writes through the pointer unconditionally.
  if (state == nullptr) return readFailure();
  return onFamily(sensor_, family_,
                  [state](auto& typed) -> OpResult {
                    // Preset so that a read that fails without setting a value reports "not
                    // connected". The byte is written even when the result is a failure, but stays
                    // untouched if onFamily yields no result.
                    SensorState value = SensorStateNotConnected;
                    const auto result = typed.readState(value);
                    *state = static_cast<std::uint8_t>(value);
                    return result;
                  })
      .value_or(readFailure());
}

OpResult SensorWrap::readFirmwareVersion(SensorVersion& version) const {
  return onFamily(sensor_, family_,
                  [&version](auto& typed) -> OpResult {
                    // Ombrel reports one number each for firmware and hardware, so they become the
                    // major parts: firmware 3 and hardware 2 give {3, 0, 0, 2, 0, 0, 0}. The other
                    // types fill all six parts through fillVersion.
                    if constexpr (std::is_base_of_v<Ombrel::IOmbrelDevice, std::remove_cvref_t<decltype(typed)>>) {
                      Ombrel::OmbrelDeviceInfoRecord info;
                      const auto result = typed.readDeviceInfo(info);
                      version = SensorVersion{info.firmwareVersion, 0, 0, info.hardwareVersion, 0, 0, 0};
                      return result;
                    } else {
                      DeviceInfoRecord record;
                      const auto result = typed.readDeviceInfo(record);
                      fillVersion(record, version);
                      return result;
                    }
                  })
      .value_or(readFailure());
}

OpResult SensorWrap::readSerialNumber(char* buffer, std::size_t length) const {
  std::string serial;
  const auto result =
      onFamily(sensor_, family_, [&serial](auto& typed) -> OpResult { return typed.readSerialNumber(serial); });
  // An empty optional means no typed call was made, and the buffer is left alone. Once a call was
  // made, its text is copied even if its result is a failure, so callers must look at the result
  // before using the buffer.
  if (!result) return readFailure();
  copyText(serial.c_str(), buffer, length);
  return *result;
}

// The record must hold at least 22 bytes; its length cannot be checked here. Null, or a sensor
// that is not of the Headphones family, gives a write failure and sends nothing.
OpResult SensorWrap::writeAmplifierParamHeadphones(const std::uint8_t* record) {
  auto* headphones =
      family_ == SensorFamilyHeadphones ? dynamic_cast<Headphones::IHeadphones*>(sensor_.get()) : nullptr;
  if (headphones == nullptr || record == nullptr)
    return {false, kSensorWriteFailed, sensorErrorText(kSensorWriteFailed)};
  HeadphonesAmplifierParam param;
  // The record holds three runs of seven bytes, then the current at 21. Channel 2, for instance,
  // takes its signal use from byte 2, its resistance use from byte 9 and its gain from byte 16.
  // Any nonzero use flag is sent as 1, while the gain passes unchanged.
  for (int c = 0; c < 7; ++c) {
    param.signalUse[c] = record[c] != 0 ? 1 : 0;
    param.resistUse[c] = record[7 + c] != 0 ? 1 : 0;
    param.gain[c] = record[14 + c];
  }
  param.current = record[21];
  return headphones->writeAmplifierParam(param);
}

}  // namespace TsDevice::Sensor

using TsDevice::OpResult;
using TsDevice::Sensor::SensorScannerWrap;
using TsDevice::Sensor::SensorWrap;

namespace {

// Throws on null so that callers need no check of their own. Each caller must therefore run inside
// runSensorCall or catch the exception itself, as the functions below do.
SensorWrap& wrapOf(_Sensor* sensor) {
  if (sensor == nullptr) throw std::invalid_argument("sensor == nullptr");
  return *SensorWrap::fromHandle(sensor);
}

// The failure of an out-of-contract argument of a flat function.
uint8_t invalidArgument(std::uint32_t code, _OpStatus* status) {
  return TsDevice::setOpStatus(TsDevice::sensorErrorText(code), code, status, 0);
}

// Copies the leading entries that fit and sets *count to the number copied: with 10 entries and
// *count of 4, the first 4 are copied and *count stays 4. Callers must have checked that *count is
// above 0, because a negative value would turn into a huge size_t and the copy would run past the
// buffer.
template <class Entries, class Out>
uint8_t copyEntries(const Entries& entries, Out* out, int32_t* count, _OpStatus* status) {
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(*count), entries.size());
  // Walked by iterator because the commands and features come as a std::set, which has no index
  // access.
  auto it = entries.begin();
  for (std::size_t i = 0; i < n; ++i, ++it) out[i] = static_cast<Out>(*it);
  *count = static_cast<int32_t>(n);
  return TsDevice::setOpStatusOk(status);
}

}  // namespace

extern "C" {

// Every path that returns a value sets the status first. Code 106 stands for a bad argument or a
// scanner without the needed transport, 108 for a BLE device that could not be created, and 109
// when no sensor fits the record.
_Sensor* createSensor(_SensorScanner* scanner, _SensorInfo* info, _OpStatus* status) {
  if (scanner == nullptr || info == nullptr || info->family == 0) {
    invalidArgument(106, status);
    return nullptr;
  }
  return TsDevice::runSensorCall<_Sensor*>(status, 107, nullptr, [&]() -> _Sensor* {
    auto* wrap = SensorScannerWrap::fromHandle(scanner);
    switch (info->family) {
      case SensorFamilyHeadphones:
      case SensorFamilyHeadphones2:
      case SensorFamilyHeadband:
      case SensorFamilyPelmora: {
        // Null when the scanner was made without BLE; the local shared_ptr keeps the transport
        // alive for the whole call.
        const auto ble = wrap->bleScanner();
        if (!ble) {
          invalidArgument(106, status);
          return nullptr;
        }
        const auto id = std::make_shared<TsDevice::BLE::DeviceId>(TsDevice::Sensor::recordText(info->address));
        const auto device = ble->createDevice(id, TsDevice::BLE::PairingParam{info->needsPairing != 0});
        if (!device) {
          invalidArgument(108, status);
          return nullptr;
        }
        auto sensor = TsDevice::Sensor::makeBleSensor(device, *info);
        if (!sensor) {
          invalidArgument(109, status);
          return nullptr;
        }
        // Ownership passes to the caller with the handle; only freeSensor deletes the wrapper.
        auto* made = new SensorWrap(std::move(sensor), info->family);
        TsDevice::setOpStatusOk(status);
        return made->handle();
      }
      case SensorFamilyOmbrel: {
        const auto serial = wrap->serialScanner();
        if (!serial) {
          invalidArgument(106, status);
          return nullptr;
        }
        // The listing is returned by value, so the scanner's lock is free again before the loop
        // body runs. That matters because opening a device takes the same non-recursive mutex.
        for (const auto& device : serial->devices()) {
          // Only the chosen port is opened: identifying an amplifier sets its line.
          if (!device || !device->id() ||
              std::strncmp(device->id()->toString().c_str(), info->address, sizeof(info->address)) != 0) {
            continue;
          }
          // A probe that does not match releases its port before the next is opened.
          auto converted = TsDevice::Sensor::convertSerialDevice(*device, *serial, true);
          // The chosen amplifier is there but its sensor cannot be built: say why.
          if (converted.constructionError &&
              std::strncmp(converted.info.address, info->address, sizeof(info->address)) == 0) {
            // Leaves as an exception for runSensorCall, so the real cause is not replaced by the
            // general 109 after the loop.
            std::rethrow_exception(converted.constructionError);
          }
          // A record offered before identification has no serial number: its port decides.
          const bool serialMatches =
              info->serialNumber[0] == '\0' ||
              std::strncmp(converted.info.serialNumber, info->serialNumber, sizeof(info->serialNumber)) == 0;
          // The identified device must still agree with the chosen record in address, serial
          // number and family; otherwise the search goes on. An empty serial number in the record
          // matches any, while a filled one must be equal.
          if (converted.sensor && std::strncmp(converted.info.address, info->address, sizeof(info->address)) == 0 &&
              serialMatches && converted.info.family == info->family) {
            // Moving the sensor out keeps it, and with it the port, alive after the conversion
            // result is dropped.
            auto* made = new SensorWrap(std::move(converted.sensor), converted.info.family);
            TsDevice::setOpStatusOk(status);
            return made->handle();
          }
        }
        invalidArgument(109, status);
        return nullptr;
      }
      default: invalidArgument(109, status); return nullptr;
    }
  });
}

void freeSensor(_Sensor* sensor) {
  if (sensor == nullptr) return;
  // No exception may cross the C interface, and there is no status to fill, so a failure while
  // deleting is only logged.
  try {
    delete SensorWrap::fromHandle(sensor);
  } catch (...) {
    TsDevice::Utility::logError("Failed to free the sensor");
  }
}

uint8_t connectSensor(_Sensor* sensor, _OpStatus* status) {
  return TsDevice::runSensorCall<uint8_t>(status, 110, 0, [&]() -> uint8_t {
    // A refused connection is reported as false rather than thrown, so it is turned into 110 here,
    // the same code that is given to runSensorCall.
    if (!wrapOf(sensor).connect()) return invalidArgument(110, status);
    return TsDevice::setOpStatusOk(status);
  });
}

uint8_t disconnectSensor(_Sensor* sensor, _OpStatus* status) {
  return TsDevice::runSensorCall<uint8_t>(status, 111, 0, [&] {
    // disconnect returns nothing, so short of an exception the call counts as a success.
    wrapOf(sensor).disconnect();
    return TsDevice::setOpStatusOk(status);
  });
}

// A null handle also ends in the catch and gives SensorFamilyUnknown, a value createSensor never
// accepts for a record.
SensorFamily getFamilySensor(_Sensor* sensor) {
  try {
    return static_cast<SensorFamily>(wrapOf(sensor).familyOf());
  } catch (...) {
    return SensorFamilyUnknown;
  }
}

uint8_t execCommandSensor(_Sensor* sensor, int8_t command, _OpStatus* status) {
  return TsDevice::runSensorCall<uint8_t>(status, 118, 0, [&] {
    const OpResult result = wrapOf(sensor).execCommand(command);
    return TsDevice::setOpStatusFromResult(&result, status, 118);
  });
}

// Defines a count query that answers 0 for a null handle or an exception, so 0 does not tell an
// empty list from a failure. The counts are suited to sizing the buffers of the list functions
// below.
#define KESTREL_COUNT_QUERY(name, method)                   \
  int32_t name(_Sensor* sensor) {                           \
    try {                                                   \
      return static_cast<int32_t>(wrapOf(sensor).method()); \
    } catch (...) {                                         \
      return 0;                                             \
    }                                                       \
  }
KESTREL_COUNT_QUERY(getChannelsCountSensor, channelsCount)
KESTREL_COUNT_QUERY(getCommandsCountSensor, commandsCount)
KESTREL_COUNT_QUERY(getFeaturesCountSensor, featuresCount)
KESTREL_COUNT_QUERY(getParametersCountSensor, parametersCount)
#undef KESTREL_COUNT_QUERY

uint8_t getCommandsSensor(_Sensor* sensor, int8_t* commands, int32_t* count, _OpStatus* status) {
  // The order of the tests matters: count is checked for null before it is read, and copyEntries
  // relies on *count being positive. Bad arguments give 114, while 115 is kept for the call
  // itself.
  if (sensor == nullptr || commands == nullptr || count == nullptr || *count <= 0) return invalidArgument(114, status);
  return TsDevice::runSensorCall<uint8_t>(
      status, 115, 0, [&] { return copyEntries(wrapOf(sensor).supportedCommands(), commands, count, status); });
}

uint8_t getFeaturesSensor(_Sensor* sensor, int8_t* features, int32_t* count, _OpStatus* status) {
  if (sensor == nullptr || features == nullptr || count == nullptr || *count <= 0) return invalidArgument(112, status);
  return TsDevice::runSensorCall<uint8_t>(
      status, 113, 0, [&] { return copyEntries(wrapOf(sensor).supportedFeatures(), features, count, status); });
}

uint8_t getParametersSensor(_Sensor* sensor, _SensorParameterInfo* parameters, int32_t* count, _OpStatus* status) {
  if (sensor == nullptr || parameters == nullptr || count == nullptr || *count <= 0) {
    return invalidArgument(116, status);
  }
  return TsDevice::runSensorCall<uint8_t>(
      status, 117, 0, [&] { return copyEntries(wrapOf(sensor).supportedParameters(), parameters, count, status); });
}

// Returns 0 both for an unsupported command and for a null handle or an exception; the feature and
// parameter queries below do the same.
uint8_t isSupportedCommandSensor(_Sensor* sensor, int8_t command) {
  try {
    return wrapOf(sensor).isSupportedCommand(command) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

uint8_t isSupportedFeatureSensor(_Sensor* sensor, int8_t feature) {
  try {
    return wrapOf(sensor).isSupportedFeature(feature) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

uint8_t isSupportedParameterSensor(_Sensor* sensor, int8_t parameter) {
  try {
    return wrapOf(sensor).isSupportedParameter(parameter) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Uses the same code, 118, as execCommandSensor. Families without a ping come back as a failed
// result, not as an exception.
uint8_t pingTindra(_Sensor* sensor, uint8_t value, _OpStatus* status) {
  return TsDevice::runSensorCall<uint8_t>(status, 118, 0, [&] {
    const OpResult result = wrapOf(sensor).ping(value);
    return TsDevice::setOpStatusFromResult(&result, status, 118);
  });
}

// Computes the standard CRC-32, so the ASCII text "123456789" gives 0xCBF43926. Null data or a
// length of 0 or less gives 0, and crc may be null when the return value is enough.
uint32_t calcCRC32(const uint8_t* data, int32_t length, uint32_t* crc) {
  uint32_t value = 0;
  if (data != nullptr && length > 0) {
    // Starting from all ones makes leading zero bytes count; from 0 they would leave the value at
    // 0, as table[0] is 0.
    value = 0xFFFFFFFFu;
    for (int32_t i = 0; i < length; ++i) {
      // For a single zero byte the index is 0xFF, and 0x2D02EF8D ^ 0x00FFFFFF gives 0x2DFD1072,
      // which the final inversion turns into 0xD202EF8D.
      value = TsDevice::Sensor::kCrcTable[(value ^ data[i]) & 0xFFu] ^ (value >> 8);
    }
    value ^= 0xFFFFFFFFu;
  }
  if (crc != nullptr) *crc = value;
  return value;
}

}  // extern "C"
