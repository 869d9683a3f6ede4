/*
 * Declares the object behind a device handle: it holds the last state reported by the server,
 * sends the requests and fires the events. HandleReply passes each broadcast to a handler, which
 * updates the fields or builds a data block and then fires a private event. The handle-level
 * events are stored here as well, so they stay in place when the handle moves.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Include/Core/device_records.h"
#include "Include/Core/export.h"
#include "Source/Session/message_types.h"
#include "client/client_types.h"
#include "client/core_private.h"
#include "client/device.h"

namespace kestrel::client {

class ClientPrivate;

// The implementation of Device; on the client's Update thread.
class KESTREL_EXPORT DevicePrivate : public CorePrivate<Device> {
 public:
  // The handle may be null; forwarded events are then dropped until SetHandle supplies one.
  DevicePrivate(device::DeviceInfo info, ClientPrivate& client, Device* handle);
  ~DevicePrivate() override;

  void Connect();
  void Disconnect();
  void SwitchMode(DeviceMode mode);
  // These send at once and leave the wanted flags alone, so a stream switched on this way is not
  // requested again by Connect.
  void RequestEEGData(bool on);
  void RequestPPGData(bool on);
  void RequestMEMSData(bool on);
  // A broadcast the pump does not handle itself; true when it was a device broadcast.
  bool HandleReply(KestrelMessageType type, std::span<const std::uint8_t> table);

  ClientPrivate& GetClient() const { return client_; }
  const device::DeviceInfo& GetInfo() const { return info_; }
  const DeviceChannelNames& GetChannelNames() const { return channelNames_; }
  std::uint8_t GetBatteryCharge() const { return batteryCharge_; }
  DeviceMode GetMode() const { return mode_; }
  const std::optional<std::string>& GetFirmwareVersion() const { return firmware_; }
  bool IsConnected() const { return connected_; }

  // Handle-level events, reached through the getters of Device. They fire only through a forwarder
  // installed on the matching private event.
  Delegate<void(Device&, DeviceConnectionState)> onConnectionState;
  Delegate<void(Device&, const Resistance&)> onResistances;
  Delegate<void(Device&, std::uint8_t)> onBatteryCharge;
  Delegate<void(Device&, DeviceMode)> onMode;
  Delegate<void(Device&, const mems::MEMSTimedData&)> onMEMSData;
  Delegate<void(Device&, const cardio::PPGTimedData&)> onPPGData;
  Delegate<void(Device&, const EEGTimedData&)> onEEGData;
  // The reply handlers fire these directly. Each holds one handler, so setting another one
  // displaces the forwarder to the handle-level event.
  Delegate<void(DevicePrivate&, DeviceConnectionState)> onConnectionStatePrivate;
  Delegate<void(DevicePrivate&, const Resistance&)> onResistancesPrivate;
  Delegate<void(DevicePrivate&, std::uint8_t)> onBatteryChargePrivate;
  Delegate<void(DevicePrivate&, DeviceMode)> onModePrivate;
  // The data streams use the hooked kind: setting a handler marks the stream as wanted, and Remove
  // switches it off.
  PrePostDelegate<void(DevicePrivate&, const mems::MEMSTimedData&)> onMEMSDataPrivate;
  PrePostDelegate<void(DevicePrivate&, const cardio::PPGTimedData&)> onPPGDataPrivate;
  PrePostDelegate<void(DevicePrivate&, const EEGTimedData&)> onEEGDataPrivate;

 private:
  void HandleConnectDevice(std::span<const std::uint8_t> table);
  void HandleChangeDeviceMode(std::span<const std::uint8_t> table);
  void HandleDeviceStateUpdate(std::span<const std::uint8_t> table);
  void HandleEEGDataUpdate(std::span<const std::uint8_t> table);
  void HandlePPGDataUpdate(std::span<const std::uint8_t> table);
  void HandleMEMSDataUpdate(std::span<const std::uint8_t> table);
  void SendStreamRequest(KestrelMessageType type, bool on);

  bool connected_ = false;
  std::uint8_t batteryCharge_ = 0;
  device::DeviceInfo info_;
  // Reads as idle until the first mode broadcast for this device arrives.
  DeviceMode mode_ = DeviceMode::idle;
  // Empty until the first device state; afterwards it has a value, possibly an empty string.
  std::optional<std::string> firmware_;
  DeviceChannelNames channelNames_;
  // A plain reference, so the client must outlive this object.
  ClientPrivate& client_;
  // Set by the install hooks, read by Connect and cleared by the remove hooks. They record what is
  // wanted, not whether the server is sending.
  bool memsWanted_ = false;
  bool ppgWanted_ = false;
  bool eegWanted_ = false;
};

}  // namespace kestrel::client
