/*
 * Copies a library device entry into a plain DeviceInfo, tracing the values as they are read.
 */
#include "app/bloc/device/device_info.h"

#include "app/bloc/device/kestrel_entry.h"

DeviceInfo readDeviceInfo(kvCDeviceInfo info) {
  DeviceInfo result;
  result.id = KestrelAPI::takeText(KestrelAPI::_deviceGetID()(info));
  kestrelTrace(KestrelTrace::api, QStringLiteral("_deviceGetID: %1 ").arg(result.id));
  result.name = KestrelAPI::takeText(KestrelAPI::_deviceGetName()(info));
  kestrelTrace(KestrelTrace::api, QStringLiteral("_deviceGetName: %1 ").arg(result.name));
  const auto code = KestrelAPI::_deviceGetType()(info);
  kestrelTrace(KestrelTrace::api, QStringLiteral("_deviceGetType: %1").arg(code));
  const auto type = deviceTypeFromCode(code);
  // The code is traced before this check, so a rejected one still shows in the trace; no partly
  // filled DeviceInfo is returned.
  if (!type) throw KestrelError(QStringLiteral("Unknown device type code %1").arg(code));
  result.type = *type;
  return result;
}
