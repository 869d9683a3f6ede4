#pragma once

// The chosen device as the device session holds it.

#include "app/models/network/json_record.h"

// The application's device types, in the library's order.
enum class BciDeviceType {
  OrvaneBand,
  OrvaneBuds,
  OrvaneHeadphones,
  OrvaneKelvra,
  OrvaneAny,
  OrvaneVexilla,
  SinWave,
  Noise,
  LSL,
  FileDevice,
  Unknown,
};

// The value's name ("OrvaneBand", ..., "Unknown").
QString bciDeviceTypeName(BciDeviceType type);

// The device chosen in the device session: an empty model (empty texts, `Unknown`,
// device 0) while none is chosen. Written with the six keys "nameDevice", "name",
// "deviceType" (the value's name), "device", "description", "id".
struct DeviceModel {
  BciDeviceType deviceType = BciDeviceType::Unknown;
  QString nameDevice = {};
  QString name = {};
  std::int64_t device = 0;
  QString description = {};
  QString id = {};

  api::OrderedJson toJson() const;
  bool operator==(const DeviceModel&) const = default;
};
