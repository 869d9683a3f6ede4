#pragma once

// What the application shell and its UI kit use of the device session's state holder.
// The device session implements it; the shell finds it in the root view's scopes.
// UI thread only.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/base/state_holder.h"
#include "app/models/network/device_model.h"
#include "app/utils/instant.h"

namespace DeviceTypeName {
// The small picture asset of a device type.
QString miniImagePath(BciDeviceType type);
}  // namespace DeviceTypeName

// One electrode: its channel name and its resistance in ohms.
struct Resistance {
  QString channelName;
  double ohms = 0;
  bool operator==(const Resistance&) const = default;
};

// The device session's states. A state is held as a shared constant object, so every
// emitted state reaches the listeners.
class DeviceScreenState {
 public:
  virtual ~DeviceScreenState() = default;
  std::vector<Resistance> resistances;
  std::optional<int> batteryLevel;
  // Per-channel contact flags; absent in states that carry none.
  std::optional<std::vector<bool>> contactFlags;
};
using DeviceScreenStatePtr = std::shared_ptr<const DeviceScreenState>;

// The idle session without a device object.
class LoadingDeviceScreenState : public DeviceScreenState {};
// No device is connected, or the connection was lost.
class DeviceNotConnectedState : public DeviceScreenState {};
// A resistance or battery report.
class DataResistanceScreenState : public DeviceScreenState {};
// Today's accumulated-fatigue slots were fetched.
class SlotsUpdated : public DeviceScreenState {};
// Connecting failed or the session reported an error.
class ErrorDeviceConnectionState : public DeviceScreenState {};

class DeviceScreenBloc : public StateHolder<DeviceScreenStatePtr> {
 public:
  using StateHolder::StateHolder;

  // Battery level of the connected device in percent.
  virtual int batteryLevel() const = 0;
  // The last resistance report, one entry per channel in channel order.
  virtual const std::vector<Resistance>& resistances() const = 0;
  // The chosen device's record; absent before a device is chosen.
  virtual std::optional<DeviceModel> deviceModel() const = 0;
  // Whether a device object exists and reports itself connected.
  virtual bool isDeviceConnected() const = 0;
  // Whether a device object exists, reports itself connected and has a session.
  virtual bool onCheckConnectDevice() const = 0;
  // True while a monitoring measure runs.
  virtual bool isMonitoring() const = 0;
  // The index of the selected main-screen tab.
  virtual int currentTab() const = 0;
  // Stores the tab index and emits the matching state; does not move the tab bar.
  virtual void changeTab(int index) = 0;
  // Accumulated fatigue, 0 to 10.
  virtual double accumulatedFatigue() const = 0;
  // When the current work period started; absent before the baseline is calibrated.
  virtual std::optional<app::Instant> workStartTime() const = 0;
};
