#pragma once

#include <cstdint>
#include <string_view>

#include "Include/Core/device_records.h"
#include "Include/Core/export.h"
#include "client/client_types.h"
#include "client/core_private.h"

namespace kestrel::client {

class DevicePrivate;

// The client's one device, made by DeviceLocator::CreateDevice. Requests go to
// the server; state and data arrive by the events inside the client's Update.
// Destroying the handle releases the client's device (at the end of the current
// Update when called from an event handler) without disconnecting it on the server.
class KESTREL_EXPORT Device {
 public:
  ~Device();
  Device(Device&& other) noexcept;
  // Releases the device this handle held, then takes over the other's.
  Device& operator=(Device&& other) noexcept;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Asks the server to connect it, then for every stream marked wanted. Not connected: nothing.
  void Connect();
  // Switches the wanted streams off, then asks the server to disconnect it. Not connected: nothing.
  void Disconnect();
  // The stored mode changes when the server's mode broadcast arrives. Not connected: nothing.
  void SwitchMode(DeviceMode mode);

  const device::DeviceInfo& GetInfo() const&;
  DeviceChannelNames GetChannelNames() const;
  std::uint8_t GetBatteryCharge() const;
  DeviceMode GetMode() const;
  // Throws ClientException "Firmware version read failed" before the first device state.
  std::string_view GetFirmwareVersion() const;
  bool IsConnected() const;
  bool IsValid() const { return impl_ != nullptr; }

  Delegate<void(Device&, DeviceConnectionState)>& GetOnConnectionStateChangedEvent() &;
  Delegate<void(Device&, const Resistance&)>& GetOnResistancesEvent() &;
  Delegate<void(Device&, std::uint8_t)>& GetOnBatteryChargeEvent() &;
  Delegate<void(Device&, DeviceMode)>& GetOnModeSwitchedEvent() &;
  // The data events mark their stream as wanted: it is requested at the next Connect.
  Delegate<void(Device&, const mems::MEMSTimedData&)>& GetOnMEMSDataEvent() &;
  Delegate<void(Device&, const cardio::PPGTimedData&)>& GetOnPPGDataEvent() &;
  Delegate<void(Device&, const EEGTimedData&)>& GetOnEEGDataEvent() &;

  DevicePrivate* GetImpl() const { return impl_; }

 private:
  friend class Client;
  friend class DeviceLocator;
  friend class DevicePrivate;
  Device() : impl_(nullptr) {}
  DevicePrivate& CheckValid() const;

  DevicePrivate* impl_;
};

}  // namespace kestrel::client
