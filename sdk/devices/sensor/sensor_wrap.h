#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "Include/Core/export.h"
#include "devices/sensor/isensor.h"
#include "devices/sensor/op_result.h"
#include "devices/sensor/sensor_callbacks.h"
#include "devices/sensor/sensor_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Version numbers of a sensor; `extension` is always 0. */
typedef struct _SensorVersion {
  uint32_t fwMajor;
  uint32_t fwMinor;
  uint32_t fwPatch;
  uint32_t hwMajor;
  uint32_t hwMinor;
  uint32_t hwPatch;
  uint32_t extension;
} SensorVersion;

/* Opens the found sensor through the scanner that found it; the sensor is not
   connected. 106 bad arguments, 108 not found, 109 unsupported, 107 other failures. */
KESTREL_EXPORT _Sensor* createSensor(_SensorScanner* scanner, _SensorInfo* info, _OpStatus* status);
/* Releases the handle; the device lives on while a callback handle still holds it. */
KESTREL_EXPORT void freeSensor(_Sensor* sensor);
/* 110 when the link cannot be made. */
KESTREL_EXPORT uint8_t connectSensor(_Sensor* sensor, _OpStatus* status);
/* 111. */
KESTREL_EXPORT uint8_t disconnectSensor(_Sensor* sensor, _OpStatus* status);
/* 0 for a null handle. */
KESTREL_EXPORT SensorFamily getFamilySensor(_Sensor* sensor);
/* A failure without a code of its own is 118. */
KESTREL_EXPORT uint8_t execCommandSensor(_Sensor* sensor, int8_t command, _OpStatus* status);
KESTREL_EXPORT int32_t getChannelsCountSensor(_Sensor* sensor);
KESTREL_EXPORT int32_t getCommandsCountSensor(_Sensor* sensor);
KESTREL_EXPORT int32_t getFeaturesCountSensor(_Sensor* sensor);
KESTREL_EXPORT int32_t getParametersCountSensor(_Sensor* sensor);
/* Copy at most *count entries (ascending; parameters in map order) and set *count. */
KESTREL_EXPORT uint8_t getCommandsSensor(_Sensor* sensor, int8_t* commands, int32_t* count, _OpStatus* status);
KESTREL_EXPORT uint8_t getFeaturesSensor(_Sensor* sensor, int8_t* features, int32_t* count, _OpStatus* status);
KESTREL_EXPORT uint8_t getParametersSensor(_Sensor* sensor, _SensorParameterInfo* parameters, int32_t* count,
                                           _OpStatus* status);
KESTREL_EXPORT uint8_t isSupportedCommandSensor(_Sensor* sensor, int8_t command);
KESTREL_EXPORT uint8_t isSupportedFeatureSensor(_Sensor* sensor, int8_t feature);
KESTREL_EXPORT uint8_t isSupportedParameterSensor(_Sensor* sensor, int8_t parameter);
/* Writes the marker value to the device; 118 for families without ping. */
KESTREL_EXPORT uint8_t pingTindra(_Sensor* sensor, uint8_t value, _OpStatus* status);
/* CRC-32 (IEEE 802.3) of `length` bytes, stored in *crc when given; 0 for a null
   buffer or a length of 0 or less. */
KESTREL_EXPORT uint32_t calcCRC32(const uint8_t* data, int32_t length, uint32_t* crc);

#ifdef __cplusplus
}
#endif

struct _SensorFileInfo;

namespace TsDevice::Sensor {

// The object behind a _Sensor handle: the shared device object and the family it
// was made for. Its members never change, so any thread may call it; the device
// class orders what reaches the device.
class SensorWrap {
 public:
  SensorWrap(std::shared_ptr<ISensor> sensor, std::uint8_t family);
  virtual ~SensorWrap();
  SensorWrap(const SensorWrap&) = delete;
  SensorWrap& operator=(const SensorWrap&) = delete;

  static SensorWrap* fromHandle(_Sensor* handle) { return reinterpret_cast<SensorWrap*>(handle); }
  _Sensor* handle() { return reinterpret_cast<_Sensor*>(this); }
  const std::shared_ptr<ISensor>& sensor() const { return sensor_; }

  bool connect();
  void disconnect();
  OpResult execCommand(std::int8_t command);
  std::uint8_t familyOf() const { return family_; }
  std::set<std::uint8_t> supportedCommands() const;
  std::set<std::uint8_t> supportedFeatures() const;
  std::vector<_SensorParameterInfo> supportedParameters() const;
  std::uint32_t commandsCount() const;
  std::uint32_t featuresCount() const;
  std::uint32_t parametersCount() const;
  bool isSupportedCommand(std::int8_t command) const;
  bool isSupportedFeature(std::int8_t feature) const;
  bool isSupportedParameter(std::int8_t parameter) const;
  // 7 for the first headphones, 4 for the four-channel headsets, the channel
  // list's length for the amplifiers, else 0.
  std::uint32_t channelsCount() const;
  OpResult ping(std::uint8_t value);
  // Families without the read: 119 "Failed read the sensor parameter".
  OpResult readBatteryPower(std::int32_t& value) const;
  OpResult readState(std::uint8_t* state) const;
  OpResult readFirmwareVersion(SensorVersion& version) const;
  // Copies the text cut to length - 1 characters; a null buffer or length 0 gets nothing.
  OpResult readSerialNumber(char* buffer, std::size_t length) const;
  // The 22-byte amplifier record of the first headphones; other families: 120.
  OpResult writeAmplifierParamHeadphones(const std::uint8_t* record);

  // Subscriptions of the flat callbacks (sensor_callbacks.cpp). A family
  // without the bus gives 124 "Failed add callback the sensor" and leaves
  // `handle` alone. The subscription holds the device, not this wrap.
  OpResult addAmpModeCallback(AmpModeCallback callback, void** handle, void* user);
  OpResult addBatteryCallback(BatteryCallback callback, void** handle, void* user);
  OpResult addConnectionStateCallback(ConnectionStateCallback callback, void** handle, void* user);
  OpResult addFPGDataCallback(FPGDataCallback callback, void** handle, void* user);
  OpResult addMEMSDataCallback(MEMSDataCallback callback, void** handle, void* user);
  OpResult addSignalDataCallbackHeadband(HeadbandSignalDataCallback callback, void** handle, void* user);
  OpResult addResistCallbackHeadband(HeadbandResistCallback callback, void** handle, void* user);
  OpResult addSignalDataCallbackHeadphones2(Headphones2SignalDataCallback callback, void** handle, void* user);
  OpResult addResistCallbackHeadphones2(Headphones2ResistCallback callback, void** handle, void* user);
  OpResult addSignalDataCallbackHeadphones(HeadphonesSignalDataCallback callback, void** handle, void* user);
  OpResult addResistCallbackHeadphones(HeadphonesResistCallback callback, void** handle, void* user);
  OpResult addSignalDataCallbackBrisella(BrisellaSignalDataCallback callback, void** handle, void* user);
  OpResult addResistCallbackBrisella(BrisellaResistCallback callback, void** handle, void* user);
  OpResult addSignalCallbackPelmora(PelmoraSignalCallback callback, void** handle, void* user);
  OpResult addResistCallbackPelmora(PelmoraResistCallback callback, void** handle, void* user);
  OpResult addSignalResistCallbackPelmora(PelmoraSignalResistCallback callback, void** handle, void* user);
  OpResult addSignalRawCallbackPelmora(PelmoraSignalRawCallback callback, void** handle, void* user);
  OpResult addFileStreamReadCallbackPelmora(PelmoraFileStreamCallback callback, void** handle, void* user);

  // The Pelmora files (pelmora_exports.cpp): another family gets the code the
  // exported function names and nothing reaches a device. Pointers are checked
  // by the exported functions.
  OpResult deleteFile(const char* name);
  OpResult deleteAllFiles(const char* name);
  OpResult fileStreamAutosave(const char* name);
  OpResult fileStreamRead(const char* name, std::uint32_t size, std::uint32_t offset);
  OpResult readFileCRC32(const char* name, std::uint32_t size, std::uint32_t offset, std::uint32_t* crc);
  OpResult readFileInfo(const char* name, _SensorFileInfo* info);
  OpResult readFileInfoAll(_SensorFileInfo* files, std::uint32_t* count);
  OpResult readFile(const char* name, std::uint8_t* buffer, std::uint32_t* size, std::uint32_t offset);
  OpResult writeFile(const char* name, const std::uint8_t* data, std::uint32_t length, std::uint32_t offset);

 private:
  std::shared_ptr<ISensor> sensor_;
  std::uint8_t family_;
};

// Builds the device class of the record's family over the opened device; null
// when the device lacks the family's service or the family is not built in.
std::shared_ptr<ISensor> makeBleSensor(const std::shared_ptr<BLE::IBLEDevice>& device, const _SensorInfo& info);

}  // namespace TsDevice::Sensor
