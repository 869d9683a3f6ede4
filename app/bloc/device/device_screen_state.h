#pragma once

// The device session's small types: its states, one electrode's resistance, the
// accumulated-fatigue states and the main screen's tab selection. The SDK binding and
// the pure rules read these without the holder's interface.

#include <QString>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "app/bloc/device/device_info.h"
#include "app/bloc/device/nfb_classifier.h"

// The accumulated-fatigue states.
enum class AcFatigueState { preparing, littleTired, tired, veryTired, resting };
// "AcFatigueState.preparing".
QString enumText(AcFatigueState value);

// One electrode: its channel name and its resistance in ohms.
struct Resistance {
  QString channelName;
  double ohms = 0;
  bool operator==(const Resistance&) const = default;
};

// The kinds of the device session's states, one closed set: a reader tells states apart
// by their kind, and a visit over kinds has to say what it does with each.
// The initial state: no device, or the device was dropped.
struct LoadingDeviceScreenState {};
// A device search has been asked for.
struct SearchDeviceScreenState {};
// A search result (`devices`), also empty after a failed lock.
struct DataSearchDeviceScreenState {};
// Connecting to the chosen device (`devices`: the last search result).
struct DeviceConnectionState {};
// The device reported a connection state (`connectionState`).
struct DeviceConnectionReceivedState {};
// No device is connected, or the connection was lost.
struct DeviceNotConnectedState {};
// Connecting failed, the device reported state 2, or the session reported an error.
struct ErrorDeviceConnectionState {};
// A resistance or battery report (`resistances`, `batteryLevel`, `contactFlags`).
struct DataResistanceScreenState {};
// The battery level changed (`resistances`, `batteryLevel`, `firmwareVersion`).
struct DeviceBatteryUpdatedState {};
// Session data changed; screens re-read the holder's values.
struct DataNfbState {};
// The individual calibration ended; `failReason` of the holder tells how.
struct CalibrationFinished {};
// The feedback and gravity baselines are known. The four named values repeat the
// baseline fields for the quick-training logic.
struct BaselinesReceived {
  double alphaGravity = 0;
  double alpha = 0;
  double beta = 0;
  double theta = 0;
};
using DeviceScreenKind = std::variant<LoadingDeviceScreenState, SearchDeviceScreenState, DataSearchDeviceScreenState,
                                      DeviceConnectionState, DeviceConnectionReceivedState, DeviceNotConnectedState,
                                      ErrorDeviceConnectionState, DataResistanceScreenState, DeviceBatteryUpdatedState,
                                      DataNfbState, CalibrationFinished, BaselinesReceived>;

// The device session's states: a kind and the fields every state carries (a kind differs
// only in which of them it fills). A state is held as a shared constant object, so every
// emitted state reaches the listeners. The live samples are no states: the holder tells
// them as readings (device_readings.h).
class DeviceScreenState final {
 public:
  DeviceScreenState() = default;
  explicit DeviceScreenState(DeviceScreenKind kind) : kind(std::move(kind)) {}

  template <typename Kind>
  bool is() const {
    return std::holds_alternative<Kind>(kind);
  }
  // The kind's own values when the state is of that kind; null otherwise.
  template <typename Kind>
  const Kind* as() const {
    return std::get_if<Kind>(&kind);
  }

  DeviceScreenKind kind;
  std::vector<DeviceInfo> devices;
  std::vector<Resistance> resistances;
  std::optional<int> batteryLevel;
  std::optional<int> connectionState;
  std::optional<QString> firmwareVersion;
  // Per-channel contact flags (the electrode contacts); absent in states that carry none.
  std::optional<std::vector<bool>> contactFlags;
  double alphaBaseline = 0;
  double betaBaseline = 0;
  double thetaBaseline = 0;
  double gravityBaseline = 0;
};
using DeviceScreenStatePtr = std::shared_ptr<const DeviceScreenState>;

// A new state of `kind`, its fields unset, for the holder to fill and emit.
template <typename Kind>
std::shared_ptr<DeviceScreenState> makeDeviceState(Kind kind = {}) {
  return std::make_shared<DeviceScreenState>(DeviceScreenKind(std::move(kind)));
}
// `state`'s kind's values when `state` is there and of that kind; null otherwise.
template <typename Kind>
const Kind* stateAs(const DeviceScreenState* state) {
  return state ? state->as<Kind>() : nullptr;
}

// The kind's name ("DataNfbState"), for logs and tests.
const char* kindName(const DeviceScreenState& state);

// Whether a state only carries the device's reports (an electrode or battery report): the
// device, the connection, the session and the tab stand as they were. A listener that
// follows only those may skip it.
bool isDeviceReport(const DeviceScreenState& state);

// Lost-contact test of a state: true without contact flags; otherwise true when more
// than three channels read 3,000,000 ohms or more.
bool isLostResistance(const DeviceScreenState& state);

// The main screen's tab selection, kept in the device session so other code can switch
// tabs.
class TabController {
 public:
  virtual ~TabController() = default;
  virtual int length() const = 0;
  virtual int index() const = 0;
  virtual void animateTo(int index) = 0;
};
