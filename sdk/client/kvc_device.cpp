// The flat functions of the device locator and the device.
#include <algorithm>

#include "client/client_exceptions.h"
#include "client/client_private.h"
#include "client/device_locator_private.h"
#include "client/device_private.h"
#include "client/kvc_common.h"

using namespace kestrel::client;
using namespace kestrel::client::flat;

namespace {

// Until the handle has been resolved the call has no logger, so a refused handle is reported
// through the default one. Once the locator is found, later failures in the same call go to its
// client's logger.
DeviceLocatorPrivate& LocatorOf(Call& call, kvCDeviceLocator handle) {
  auto& locator = Checked(FindLocator(handle));
  call.logger = &locator.GetClient().GetLogger();
  return locator;
}

// Does for devices what LocatorOf does for locators: resolve first, then point the call at the
// client's logger.
DevicePrivate& DeviceOf(Call& call, kvCDevice handle) {
  auto& device = Checked(FindDevice(handle));
  call.logger = &device.GetClient().GetLogger();
  return device;
}

// The channel-name list of a live device.
const DeviceChannelNames& ChannelNamesOf(kvCDeviceChannelNames handle) {
  // The handle is the address of the list inside a device, so it is matched against each live
  // client's device. Once that device is gone the walk finds nothing and Checked raises.
  const DeviceChannelNames* found = nullptr;
  if (handle != nullptr) {
    ForEachClient([&](ClientPrivate& client) {
      if (auto* device = client.GetDevice();
          device != nullptr && &device->GetChannelNames() == static_cast<const void*>(handle)) {
        found = &device->GetChannelNames();
      }
      return found != nullptr;
    });
  }
  return Checked(found);
}

// An event handle is the address of a member inside a device. Each live client's device is tried,
// and FindEvent accepts a client without one. Only the given member is offered, so passing the
// handle of a different event is refused instead of being cast to the wrong type.
template <class Event, class Fn, class Wrap>
void InstallDeviceEvent(void* event, Fn fn, Event DevicePrivate::*member, Wrap&& wrap) {
  Silent([&] {
    Event* target = nullptr;
    ForEachClient([&](ClientPrivate& client) {
      target = FindEvent(event, client.GetDevice(), {member});
      return target != nullptr;
    });
    // If no device matched, Checked raises before anything is installed and Silent swallows it;
    // the caller gets no sign. A NULL fn puts the no-op handler back.
    Install(Checked(target), fn, wrap);
  });
}

}  // namespace

extern "C" {

// ---- Device locator ----

void kvCDeviceLocator_RequestDevices(kvCDeviceLocator handle, int32_t seconds) {
  Handled({.name = "kvCDeviceLocator_RequestDevices"},
          [&](Call& call) { LocatorOf(call, handle).RequestDevices(seconds); });
}

kvCDevice kvCDeviceLocator_CreateDevice(kvCDeviceLocator handle, const char* id) {
  return Handled<kvCDevice>({.name = "kvCDeviceLocator_CreateDevice"}, nullptr, [&](Call& call) {
    // A NULL id becomes an empty string. What goes out is the plain address of the device, which
    // later calls must find again through FindDevice.
    return ToHandle<kvCDevice>(&LocatorOf(call, handle).CreateDevicePrivate(Text(id), nullptr));
  });
}

void kvCDeviceLocator_Destroy(kvCDeviceLocator handle) {
  // The client owns the locator, so the release goes through the client; the handle itself is
  // never deleted here.
  Silent([&] { Checked(FindLocator(handle)).GetClient().ReleaseDeviceLocator(); });
}

// The result is the address of a member of the locator, so it lives no longer than the locator and
// must not be freed.
kvCDeviceLocatorDelegateDeviceInfoListd* kvCDeviceLocator_GetOnDevicesEvent(kvCDeviceLocator handle) {
  return Silent<kvCDeviceLocatorDelegateDeviceInfoListd*>(nullptr, [&] {
    return ToHandle<kvCDeviceLocatorDelegateDeviceInfoListd*>(&Checked(FindLocator(handle)).onDevicesPrivate);
  });
}

void kvCDeviceLocatorDelegateDeviceInfoList_Set(kvCDeviceLocatorDelegateDeviceInfoListd* event,
                                                kvCDeviceLocatorDelegateDeviceInfoList fn) {
  Silent([&] {
    decltype(DeviceLocatorPrivate::onDevicesPrivate)* target = nullptr;
    ForEachClient([&](ClientPrivate& client) {
      target = FindEvent(event, client.GetDeviceLocator(), {&DeviceLocatorPrivate::onDevicesPrivate});
      return target != nullptr;
    });
    Install(Checked(target), fn, [](kvCDeviceLocatorDelegateDeviceInfoList f) {
      // The handler outlives this call, so it captures the function pointer by value and none of
      // the locals around it.
      return [f](DeviceLocatorPrivate& locator, const DeviceListResult& result) {
        if (result.has_value()) {
          // Registration lets the list readers accept this handle while f runs. It ends when the
          // scope is left, so a list handle kept by the callback is refused afterwards.
          ScopedData live(Kind::DeviceList, &*result);
          f(ToHandle<kvCDeviceLocator>(&locator), ToHandle<kvCDeviceInfoList>(&*result), 0);
          return;
        }
        const auto reason = static_cast<std::int32_t>(result.error());
        // Only reasons 1 and 2 are passed on; others become 0, the same number as success. The
        // callback must therefore test the list for NULL: error 2 arrives as (NULL, 2), error 3 as
        // (NULL, 0), a result as (list, 0).
        f(ToHandle<kvCDeviceLocator>(&locator), nullptr, reason == 1 || reason == 2 ? reason : 0);
      };
    });
  });
}

// ---- Device ----

void kvCDevice_Connect(kvCDevice handle) {
  // There is no status argument, so a failure to connect is visible only in the log.
  Handled({.name = "kvCDevice_Connect"}, [&](Call& call) { DeviceOf(call, handle).Connect(); });
}

void kvCDevice_Disconnect(kvCDevice handle) {
  Handled({.name = "kvCDevice_Disconnect"}, [&](Call& call) { DeviceOf(call, handle).Disconnect(); });
}

void kvCDevice_SwitchMode(kvCDevice handle, kvCDeviceMode mode) {
  Handled({.name = "kvCDevice_SwitchMode"},
          [&](Call& call) { DeviceOf(call, handle).SwitchMode(static_cast<DeviceMode>(mode)); });
}

// False also covers a handle that no longer names a live device.
bool kvCDevice_IsConnected(kvCDevice handle) {
  return Silent(false, [&] { return Checked(FindDevice(handle)).IsConnected(); });
}

// A charge of 0 may be a real reading or a refused handle; kvCDevice_IsConnected does not separate
// the two cases either, as it answers false for a refused handle.
uint8_t kvCDevice_GetBatteryCharge(kvCDevice handle) {
  return Silent<uint8_t>(0, [&] { return Checked(FindDevice(handle)).GetBatteryCharge(); });
}

kvCDeviceMode kvCDevice_GetMode(kvCDevice handle) {
  return Silent<kvCDeviceMode>(0, [&] { return static_cast<kvCDeviceMode>(Checked(FindDevice(handle)).GetMode()); });
}

// Hands out the address of the device's own identity. InfoOf recognises it by comparing with
// GetInfo() again, so that method has to keep returning a reference to the same object.
kvCDeviceInfo kvCDevice_GetInfo(kvCDevice handle) {
  return Silent<kvCDeviceInfo>(nullptr,
                               [&] { return ToHandle<kvCDeviceInfo>(&Checked(FindDevice(handle)).GetInfo()); });
}

bool kvCDevice_FirmwareVersionReceived(kvCDevice handle) {
  return Silent(false, [&] { return Checked(FindDevice(handle)).GetFirmwareVersion().has_value(); });
}

kvCString kvCDevice_GetFirmwareVersion(kvCDevice handle, kvCStatusCode* status) {
  // Neither failure is logged.
  return Handled<kvCString>({.name = "kvCDevice_GetFirmwareVersion", .status = status, .log = false}, nullptr,
                            [&](Call& call) -> kvCString {
                              // Success is written first and replaced on each failure path below,
                              // so a caller's old status value does not survive the call.
                              call.Write(kvCStatusNone);
                              // DeviceOf is not needed here: with logging off, no logger has to be
                              // set.
                              auto& device = Checked(FindDevice(handle));
                              try {
                                const auto& firmware = device.GetFirmwareVersion();
                                // No version received yet counts as a failure: NULL with
                                // kvCStatusFailure. kvCDevice_FirmwareVersionReceived tells
                                // beforehand whether there is one.
                                if (!firmware) {
                                  call.Write(kvCStatusFailure);
                                  return nullptr;
                                }
                                return CStr_To_kvCString(*firmware);
                              } catch (const ClientException&) {
                                // This inner catch gives client exceptions their own status.
                                // Others, a refused handle among them, pass on to Handled, which
                                // writes kvCStatusFailure.
                                call.Write(kvCStatusClientException);
                                return nullptr;
                              }
                            });
}

// The list stays inside the device; the two readers and the name search below accept this handle
// only while that device is live.
kvCDeviceChannelNames kvCDevice_GetChannelNames(kvCDevice handle) {
  return Silent<kvCDeviceChannelNames>(
      nullptr, [&] { return ToHandle<kvCDeviceChannelNames>(&Checked(FindDevice(handle)).GetChannelNames()); });
}

int64_t kvCDevice_GetChannelsCount(kvCDeviceChannelNames names) {
  return Silent<int64_t>(0, [&] { return static_cast<int64_t>(ChannelNamesOf(names).size()); });
}

kvCString kvCDevice_GetChannelNameByIndex(kvCDeviceChannelNames names, int32_t index) {
  return Silent<kvCString>(nullptr, [&] {
    const auto& list = ChannelNamesOf(names);
    CheckIndex(index, list.size());
    return CStr_To_kvCString(list[static_cast<std::size_t>(index)]);
  });
}

int32_t kvCDevice_GetChannelIndexByName(kvCDeviceChannelNames names, const char* name) {
  return Silent<int32_t>(-1, [&] {
    const auto& list = ChannelNamesOf(names);
    // The comparison is exact and case-sensitive, and the first of equal names wins. For a list of
    // C3, C4 the name C4 gives 1 and c4 gives -1. A NULL name is searched as an empty string.
    const auto found = std::find(list.begin(), list.end(), Text(name));
    return found == list.end() ? -1 : static_cast<int32_t>(found - list.begin());
  });
}

void kvCDevice_Release(kvCDevice handle) {
  Silent([&] { Checked(FindDevice(handle)).GetClient().ReleaseDevice(); });
}

// Each expansion defines one getter that returns the address of an event member, or NULL for a
// refused handle. The matching _Set function looks for that same member, so the member named here
// and the one named there must agree.
#define KVC_DEVICE_EVENT_GETTER(Function, Type, Member)                                                  \
  Type* Function(kvCDevice handle) {                                                                     \
    return Silent<Type*>(nullptr, [&] { return ToHandle<Type*>(&Checked(FindDevice(handle)).Member); }); \
  }

KVC_DEVICE_EVENT_GETTER(kvCDevice_GetOnBatteryChargeEvent, kvCDeviceDelegateUChard, onBatteryChargePrivate)
KVC_DEVICE_EVENT_GETTER(kvCDevice_GetOnConnectionStateChangedEvent, kvCDeviceDelegateDeviceConnectionStated,
                        onConnectionStatePrivate)
KVC_DEVICE_EVENT_GETTER(kvCDevice_GetOnModeSwitchedEvent, kvCDeviceDelegateModed, onModePrivate)
KVC_DEVICE_EVENT_GETTER(kvCDevice_GetOnResistancesEvent, kvCDeviceDelegateResistancesd, onResistancesPrivate)
KVC_DEVICE_EVENT_GETTER(kvCDevice_GetOnEEGDataEvent, kvCDeviceDelegateEEGDatad, onEEGDataPrivate)
KVC_DEVICE_EVENT_GETTER(kvCDevice_GetOnMEMSDataEvent, kvCDeviceDelegateMEMSDatad, onMEMSDataPrivate)
KVC_DEVICE_EVENT_GETTER(kvCDevice_GetOnPPGDataEvent, kvCDeviceDelegatePPGDatad, onPPGDataPrivate)
#undef KVC_DEVICE_EVENT_GETTER

void kvCDeviceDelegateBatteryCharge_Set(kvCDeviceDelegateUChard* event, kvCDeviceDelegateBatteryCharge fn) {
  // The charge arrives by value, so unlike the data events below nothing needs registering during
  // the callback.
  InstallDeviceEvent(event, fn, &DevicePrivate::onBatteryChargePrivate, [](kvCDeviceDelegateBatteryCharge f) {
    return [f](DevicePrivate& device, std::uint8_t percent) { f(ToHandle<kvCDevice>(&device), percent); };
  });
}

void kvCDeviceDelegateConnectionState_Set(kvCDeviceDelegateDeviceConnectionStated* event,
                                          kvCDeviceDelegateConnectionState fn) {
  InstallDeviceEvent(event, fn, &DevicePrivate::onConnectionStatePrivate, [](kvCDeviceDelegateConnectionState f) {
    return [f](DevicePrivate& device, DeviceConnectionState state) {
      // The state crosses as its bare number, so the C constants have to keep the same values as
      // the C++ enumeration.
      f(ToHandle<kvCDevice>(&device), static_cast<kvCDeviceConnectionState>(state));
    };
  });
}

void kvCDeviceDelegateMode_Set(kvCDeviceDelegateModed* event, kvCDeviceDelegateMode fn) {
  InstallDeviceEvent(event, fn, &DevicePrivate::onModePrivate, [](kvCDeviceDelegateMode f) {
    return [f](DevicePrivate& device, DeviceMode mode) {
      f(ToHandle<kvCDevice>(&device), static_cast<kvCDeviceMode>(mode));
    };
  });
}

void kvCDeviceDelegateResistances_Set(kvCDeviceDelegateResistancesd* event, kvCDeviceDelegateResistances fn) {
  InstallDeviceEvent(event, fn, &DevicePrivate::onResistancesPrivate, [](kvCDeviceDelegateResistances f) {
    return [f](DevicePrivate& device, const Resistance& data) {
      // Must stand before the call to f: the kvCResistances readers refuse an address that is not
      // registered, and would report a count of 0 inside the callback.
      ScopedData live(Kind::Resistances, &data);
      f(ToHandle<kvCDevice>(&device), reinterpret_cast<const kvCResistances*>(&data));
    };
  });
}

void kvCDeviceDelegateEEGData_Set(kvCDeviceDelegateEEGDatad* event, kvCDeviceDelegateEEGData fn) {
  InstallDeviceEvent(event, fn, &DevicePrivate::onEEGDataPrivate, [](kvCDeviceDelegateEEGData f) {
    return [f](DevicePrivate& device, const EEGTimedData& data) {
      // The block is passed by address, not copied. A callback that needs the samples later has to
      // read them out before it returns, because the readers then refuse the pointer.
      ScopedData live(Kind::EEGData, &data);
      f(ToHandle<kvCDevice>(&device), reinterpret_cast<const kvCEEGTimedData*>(&data));
    };
  });
}

void kvCDeviceDelegateMEMSData_Set(kvCDeviceDelegateMEMSDatad* event, kvCDeviceDelegateMEMSData fn) {
  InstallDeviceEvent(event, fn, &DevicePrivate::onMEMSDataPrivate, [](kvCDeviceDelegateMEMSData f) {
    return [f](DevicePrivate& device, const kestrel::mems::MEMSTimedData& data) {
      // The kind has to be the one the motion readers ask for; under a different kind the same
      // address would be refused.
      ScopedData live(Kind::MEMSData, &data);
      f(ToHandle<kvCDevice>(&device), reinterpret_cast<const kvCMEMSTimedData*>(&data));
    };
  });
}

void kvCDeviceDelegatePPGData_Set(kvCDeviceDelegatePPGDatad* event, kvCDeviceDelegatePPGData fn) {
  InstallDeviceEvent(event, fn, &DevicePrivate::onPPGDataPrivate, [](kvCDeviceDelegatePPGData f) {
    return [f](DevicePrivate& device, const kestrel::cardio::PPGTimedData& data) {
      // The destructor also runs if the callback throws, so the entry does not outlast the data.
      ScopedData live(Kind::PPGData, &data);
      f(ToHandle<kvCDevice>(&device), reinterpret_cast<const kvCPPGTimedData*>(&data));
    };
  });
}

void kvCDeviceDelegate_Set(kvCDeviceDelegated* event, kvCDeviceDelegate fn) {
  // No event of this kind is ever handed out, so no handle can name one.
  (void)event;
  (void)fn;
}

}  // extern "C"
