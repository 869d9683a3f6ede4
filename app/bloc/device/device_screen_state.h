#pragma once

// The device session's small types: its states, one electrode's resistance, the
// accumulated-fatigue states and the main screen's tab selection. The SDK binding and
// the pure rules read these without the holder's interface.

#include <QString>
#include <memory>
#include <optional>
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

// The device session's states. Every state carries the same fields; a class differs only
// in which of them it fills. A state is held as a shared constant object, so every
// emitted state reaches the listeners; readers tell states apart by their class.
class DeviceScreenState {
 public:
  virtual ~DeviceScreenState() = default;
  std::vector<DeviceInfo> devices;
  std::vector<Resistance> resistances;
  std::optional<int> batteryLevel;
  std::optional<int> connectionState;
  std::optional<QString> firmwareVersion;
  // Per-channel contact flags (the electrode contacts); absent in states that carry none.
  std::optional<std::vector<bool>> contactFlags;
  std::optional<double> trainingValue;
  std::optional<double> trainingRelaxValue;
  std::vector<FeedbackData> feedbackData;
  double alphaBaseline = 0;
  double betaBaseline = 0;
  double thetaBaseline = 0;
  double gravityBaseline = 0;
  std::optional<double> gravityScore;
  std::optional<double> concentrationScore;
  std::optional<int> heartRate;
};
using DeviceScreenStatePtr = std::shared_ptr<const DeviceScreenState>;

// The initial state: no device, or the device was dropped.
class LoadingDeviceScreenState : public DeviceScreenState {};
// A device search has been asked for.
class SearchDeviceScreenState : public DeviceScreenState {};
// A search result (`devices`), also empty after a failed lock.
class DataSearchDeviceScreenState : public DeviceScreenState {};
// Connecting to the chosen device (`devices`: the last search result).
class DeviceConnectionState : public DeviceScreenState {};
// The device reported a connection state (`connectionState`).
class DeviceConnectionReceivedState : public DeviceScreenState {};
// No device is connected, or the connection was lost.
class DeviceNotConnectedState : public DeviceScreenState {};
// Connecting failed, the device reported state 2, or the session reported an error.
class ErrorDeviceConnectionState : public DeviceScreenState {};
// A resistance or battery report (`resistances`, `batteryLevel`, `contactFlags`).
class DataResistanceScreenState : public DeviceScreenState {};
// The battery level changed (`resistances`, `batteryLevel`, `firmwareVersion`).
class DeviceBatteryUpdatedState : public DeviceScreenState {};
// Session data changed; screens re-read the holder's values.
class DataNfbState : public DeviceScreenState {};
// The individual calibration ended; `failReason` of the holder tells how.
class CalibrationFinished : public DeviceScreenState {};
// One alpha/beta/theta feedback sample (`feedbackData`).
class FeedBackDataReceived : public DeviceScreenState {};
// One productivity sample (`gravityScore`, `concentrationScore`).
class ProductivityMetricsReceived : public DeviceScreenState {};
// Today's accumulated-fatigue slots were fetched, or the fatigue watch ran one step.
class SlotsUpdated : public DeviceScreenState {};
// One heart-rate sample (`heartRate`).
class CardioDataReceived : public DeviceScreenState {};
// One training information pair (`trainingValue`, `trainingRelaxValue`).
class TrainingInfoReceived : public DeviceScreenState {};
// The feedback and gravity baselines are known. The four named values repeat the
// baseline fields for the quick-training logic.
class BaselinesReceived : public DeviceScreenState {
 public:
  double alphaGravity = 0;
  double alpha = 0;
  double beta = 0;
  double theta = 0;
};

// Whether a state only carries live readings (a feedback, heart-rate, training or
// productivity sample, an electrode or battery report, the fatigue watch's step): the
// device, the connection, the session and the tab stand as they were. A listener that
// follows only those may skip it; the session emits dozens of these a second.
bool isLiveReading(const DeviceScreenState& state);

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
