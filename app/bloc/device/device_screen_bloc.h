#pragma once

// What the application shell and its UI kit use of the device session's state holder.
// The device session implements it; the shell finds it in the root view's scopes.
// UI thread only.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/base/async_done.h"
#include "app/bloc/base/state_holder.h"
#include "app/bloc/device/client.h"
#include "app/bloc/device/session.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/models/network/device_model.h"
#include "app/models/network/session_records.h"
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
// A baseline calibration finished with these baselines.
class BaselinesReceived : public DeviceScreenState {
 public:
  double alphaGravity = 0;
  double alpha = 0;
  double beta = 0;
  double theta = 0;
};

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

  // The access token last handed to the library's client (written by the start screen).
  QString accessToken;
  // The main screen's tab controller, or none.
  std::shared_ptr<TabController> tabController;

  // Whether a device object exists (connected or not).
  virtual bool hasDevice() const = 0;
  // The current session, or none.
  virtual const Session* session() const = 0;
  // The baselines of the last baseline calibration.
  virtual double concentrationBaseline() const = 0;
  virtual double relaxBaseline() const = 0;
  // The library's client, made by the constructor.
  virtual Client& client() = 0;

  // False until initClientHandlersAndConnection has finished starting the client.
  bool isClientStarted() const { return clientStarted_; }
  // Starts the update pump and the token refresh, connects the client with the token and
  // finally sets isClientStarted. One guard, set before the first wait, makes a request
  // that arrives while a start is under way (or after it) start nothing, so each holder
  // starts one client; a start that failed may be asked for again.
  void initClientHandlersAndConnection(const QString& accessToken, AsyncDone done = {}) {
    if (clientStarting_) return complete(done);
    clientStarting_ = true;
    startClient(accessToken, [this, alive = aliveToken(), done](AsyncResult result) {
      if (alive.alive()) {
        if (result) clientStarted_ = true;
        else clientStarting_ = false;
      }
      complete(done, std::move(result));
    });
  }
  // Hands a given token to the client's token refresh; immediate.
  virtual void setAccessToken(const std::optional<QString>& accessToken) = 0;
  // Sets the tick sound as the source of the session's audio player.
  virtual void initPlayerMediaSources(AsyncDone done) = 0;
  // Fetches today's accumulated-fatigue slots; a failed request ends with an error.
  virtual void getTodayFatigueStatisticsSlots(AsyncDone done) = 0;
  // Rebuilds the rolling tracking buffers with the capacity; immediate.
  virtual void setTrackingSettings(TrackingsBufferCapacity bufferCapacity, double comparatorY) = 0;
  // Resets the per-device values, ends the session and disconnects the device; never fails.
  virtual void deleteDevices(AsyncDone done) = 0;
  virtual void stopMonitoring() = 0;
  virtual void clearEmotions() = 0;
  virtual void clearTrackingsBuffers() = 0;

 protected:
  // The start itself, run once per holder by initClientHandlersAndConnection.
  virtual void startClient(const QString& accessToken, AsyncDone done) = 0;

 private:
  bool clientStarting_ = false;
  bool clientStarted_ = false;
};
