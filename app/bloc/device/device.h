#pragma once

// The wrapper of the client's one library device. UI thread only; its notifications
// arrive inside the client's `update`.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/device/device_info.h"
#include "app/bloc/device/device_screen_state.h"

class Device : public KestrelWrapper {
  struct Key {};

 public:
  Device(Key, KestrelHandle handle) : handle_(handle) {}
  // Registers the device under `handle` and installs its four entries.
  static std::shared_ptr<Device> create(KestrelHandle handle);

  KestrelHandle handle() const { return handle_; }

  // Asks the library to connect; the outcome comes as connection states.
  // Empty handle: throws "connect Empty handle" before anything is read.
  void connect();
  // Does nothing on an empty handle; the device stays registered.
  void disconnect();
  // Empty handle: throws "switchDeviceMode Empty handle".
  void switchDeviceMode(DeviceMode mode);
  // The device's record, read once from the library and cached; none on an empty handle.
  std::optional<DeviceInfo> info();
  // Replaces the cached record.
  void loadInfo(const DeviceInfo& info);
  // False on an empty handle, without a library call.
  bool isConnected() const;
  // Empty handle: throws "Empty handle".
  bool firmwareVersionReceived() const;
  // None until the device reported its version. Empty handle: throws "Empty handle".
  std::optional<QString> getFirmwareVersion() const;
  // Releases the library device and unregisters; on an empty handle only a console line.
  void destroy();

  std::function<void(int)> onConnectionStateChanged = [](int) {};
  std::function<void(int)> onBatteryCharge = [](int) {};
  std::function<void(const std::vector<Resistance>&)> onResistances = [](const std::vector<Resistance>&) {};
  std::function<void(DeviceMode)> onModeSwitched = [](DeviceMode) {};

 private:
  KestrelHandle handle_ = 0;
  std::optional<DeviceInfo> info_;
};
