#pragma once

// What the library tells of one found device.

#include <QString>

#include "app/bloc/device/kestrel_api.h"

// One found device, read from the library before its notification returns.
struct DeviceInfo {
  QString id;
  QString name;
  BciDeviceType type = BciDeviceType::Unknown;
};

// Reads a library device entry (identifier, name, type); the entry is not kept.
// Throws KestrelError for a type code outside the device types.
DeviceInfo readDeviceInfo(kvCDeviceInfo info);
