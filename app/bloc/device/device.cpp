/*
 * Wraps one library device, passing its connection, battery, resistance and mode notifications to
 * handler fields and sending commands the other way. create registers the wrapper before it
 * installs the callbacks, since they look it up by handle. The device record is cached in info_,
 * which info fills on first use and loadInfo overwrites. After destroy the handle is zero, and
 * each method then throws, returns an empty answer or does nothing, as its own check decides.
 */
#include "app/bloc/device/device.h"

#include "app/bloc/device/kestrel_entry.h"

namespace {

extern "C" {

static void deviceConnectionStateCallback(kvCDevice device, kvCDeviceConnectionState state) {
  // The state goes on as the library's plain number, while mode codes are mapped to DeviceMode
  // first.
  deliverToWrapper<Device>("deviceConnectionStateCallback", device,
                           [state](Device& d) { d.onConnectionStateChanged(state); });
}

static void deviceBatteryCallback(kvCDevice device, uint8_t percent) {
  deliverToWrapper<Device>("deviceBatteryCallback", device, [percent](Device& d) { d.onBatteryCharge(percent); });
}

static void deviceResistancesCallback(kvCDevice device, const kvCResistances* resistances) {
  deliverToWrapper<Device>("deviceResistancesCallback", device, [resistances](Device& d) {
    std::vector<Resistance> list;
    // Null resistances still reach the handler, as an empty list.
    if (resistances) {
      const auto count = KestrelAPI::_resistancesGetCount()(resistances);
      for (std::int32_t i = 0; i < count; ++i) {
        Resistance r;
        r.channelName = KestrelAPI::takeText(KestrelAPI::_resistancesGetChannelName()(resistances, i));
        r.ohms = KestrelAPI::_resistancesGetResistance()(resistances, i);
        list.push_back(std::move(r));
      }
    }
    // The list lives only as long as this callback, so a handler must copy the values it wants to
    // keep.
    d.onResistances(list);
  });
}

static void deviceModeCallback(kvCDevice device, kvCDeviceMode code) {
  deliverToWrapper<Device>("deviceModeCallback", device, [code](Device& d) {
    // A code unknown to deviceModeAt is dropped without a call to the handler.
    if (const auto mode = deviceModeAt(code)) d.onModeSwitched(*mode);
  });
}

}  // extern "C"

}  // namespace

std::shared_ptr<Device> Device::create(KestrelHandle handle) {
  auto device = std::make_shared<Device>(Key{}, handle);
  // An empty device is neither registered nor given callbacks, so its handlers are not called by
  // the library.
  if (handle == 0) return device;
  KestrelAPI::obj().add(handle, device);
  const auto d = kestrelPointer<kvCDevice>(handle);
  kestrelTrace(KestrelTrace::api, QStringLiteral("_getOnConnectedDeviceEvent: %1").arg(handle));
  KestrelAPI::_setDeviceConnectionEventHandler()(KestrelAPI::_getOnConnectedDeviceEvent()(d),
                                                 deviceConnectionStateCallback);
  kestrelTrace(KestrelTrace::api, QStringLiteral("_getOnDevicesEvent"));
  KestrelAPI::_setBatteryEventHandler()(KestrelAPI::_getBatteryEvent()(d), deviceBatteryCallback);
  KestrelAPI::_setResistancesEventHandler()(KestrelAPI::_getResistancesEvent()(d), deviceResistancesCallback);
  KestrelAPI::_setDeviceModeEventHandler()(KestrelAPI::_getDeviceModeEvent()(d), deviceModeCallback);
  return device;
}

void Device::connect() {
  // The handle is checked before the record is read: reading it needs the library device.
  if (handle_ == 0) throw KestrelError(QStringLiteral("connect Empty handle"));
  // Needed only for the trace line below, but on first use it also reads the record from the
  // library and fills the cache.
  const auto record = info();
  kestrelTrace(KestrelTrace::api, QStringLiteral("_deviceConnect: Try to connect to device ID: %1 Name: %2 Type: %3")
                                      .arg(record ? record->id : QString(), record ? record->name : QString(),
                                           record ? bciDeviceTypeName(record->type) : QString()));
  KestrelAPI::_deviceConnect()(kestrelPointer<kvCDevice>(handle_));
}

void Device::disconnect() {
  kestrelTrace(KestrelTrace::api, QStringLiteral("_deviceDisconnect: Handle(%1)").arg(handle_));
  // An empty handle is skipped, not thrown on, so this may be called after destroy.
  if (handle_ != 0) KestrelAPI::_deviceDisconnect()(kestrelPointer<kvCDevice>(handle_));
}

void Device::switchDeviceMode(DeviceMode mode) {
  kestrelConsole(QStringLiteral("🔌 Device mode switch %1").arg(deviceModeName(mode)));
  if (handle_ == 0) throw KestrelError(QStringLiteral("switchDeviceMode Empty handle"));
  // The enumerator's number is passed as it is, so the values of DeviceMode must match the
  // library's mode codes.
  KestrelAPI::_deviceSwitchMode()(kestrelPointer<kvCDevice>(handle_), static_cast<kvCDeviceMode>(mode));
}

std::optional<DeviceInfo> Device::info() {
  // Checked before the cache, so a destroyed device returns none even while info_ still holds its
  // record.
  if (handle_ == 0) return std::nullopt;
  if (info_) return info_;
  kestrelTrace(KestrelTrace::api, QStringLiteral("_getDeviceInfo"));
  info_ = readDeviceInfo(KestrelAPI::_deviceGetInfo()(kestrelPointer<kvCDevice>(handle_)));
  return info_;
}

void Device::loadInfo(const DeviceInfo& info) {
  kestrelTrace(KestrelTrace::api, QStringLiteral("loadInfo"));
  // From now on info returns this record without asking the library, as long as the handle is not
  // zero.
  info_ = info;
}

bool Device::isConnected() const {
  kestrelTrace(KestrelTrace::api, QStringLiteral("_isDeviceConnected"));
  if (handle_ == 0) return false;
  return KestrelAPI::_isDeviceConnected()(kestrelPointer<kvCDevice>(handle_));
}

bool Device::firmwareVersionReceived() const {
  kestrelTrace(KestrelTrace::plug, QStringLiteral("kvCDevice_FirmwareVersionReceived"));
  if (handle_ == 0) throw KestrelError(QStringLiteral("Empty handle"));
  return KestrelAPI::_firmwareVersionReceived()(kestrelPointer<kvCDevice>(handle_));
}

std::optional<QString> Device::getFirmwareVersion() const {
  kestrelTrace(KestrelTrace::plug, QStringLiteral("kvCDevice_GetFirmwareVersion"));
  if (handle_ == 0) throw KestrelError(QStringLiteral("Empty handle"));
  // The library is asked for the text only once it reports that the version has arrived.
  if (!firmwareVersionReceived()) return std::nullopt;
  kvCStatusCode error = 0;
  // The status written to error plays no part in the result, which is whatever takeString makes of
  // the returned text.
  return KestrelAPI::takeString(KestrelAPI::_getFirmwareVersion()(kestrelPointer<kvCDevice>(handle_), &error));
}

void Device::destroy() {
  // Destroying twice is allowed here, while a locator or client throws on the second call.
  if (handle_ == 0) {
    kestrelConsole(QStringLiteral("Device destroy Empty handle"));
    return;
  }
  kestrelTrace(KestrelTrace::api, QStringLiteral("_releaseDevice: %1").arg(handle_));
  KestrelAPI::_releaseDevice()(kestrelPointer<kvCDevice>(handle_));
  KestrelAPI::obj().remove(handle_);
  // Zeroed after release and removal, which both need the handle; from here on isConnected returns
  // false and connect throws.
  handle_ = 0;
}
