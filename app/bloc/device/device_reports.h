#pragma once

// What the connected device has reported, as the connection screens read it: the last
// search result, the connection state, the resistances with their contact flags and the
// battery level averaged over its samples. Values in, values out: the device holder
// feeds it the library's reports, then emits the states and shows the toasts. UI thread
// only.

#include <cstddef>
#include <vector>

#include "app/bloc/device/client.h"
#include "app/bloc/device/device_screen_state.h"

class DeviceReports {
 public:
  // The samples a battery level is averaged over once a first level is known.
  static constexpr std::size_t kBatterySamples = 31;
  // Below this level in percent the low-battery toast is due, once.
  static constexpr int kLowBattery = 10;

  void setDevices(const std::vector<DeviceInfo>& list) { devices_ = list; }
  void setConnectionState(int state) { connectionState_ = state; }

  // Takes a resistance report in channel order. The headband's c0, c1, c2, c3 are kept as
  // c1, c0, c3, c2. A channel has contact above 0 and below 1,000,000 ohms (NaN has none).
  void addResistances(std::vector<Resistance> list, bool headband);
  // Takes a battery sample; true when it gives a new level: the first sample while no
  // level is known (or the level is 0), otherwise the mean of kBatterySamples samples,
  // rounded down. The samples start again after a new level.
  bool addBatterySample(int percent);
  // Drops the samples gathered (a mode switch makes them stale).
  void clearBatterySamples() { batterySamples_.clear(); }
  // True once per holder, the first time the level is below kLowBattery.
  bool takeLowBatteryNotice();
  // Forgets the search result, the resistances, the contacts and the battery; the
  // connection state and the low-battery notice stay.
  void clear();
  void clearContacts() { electrodeContacts_.clear(); }

  const std::vector<DeviceInfo>& devices() const { return devices_; }
  int connectionState() const { return connectionState_; }
  const std::vector<Resistance>& resistances() const { return resistances_; }
  const std::vector<bool>& electrodeContacts() const { return electrodeContacts_; }
  int batteryLevel() const { return batteryLevel_; }

 private:
  std::vector<DeviceInfo> devices_;
  int connectionState_ = 99;
  std::vector<Resistance> resistances_;
  std::vector<bool> electrodeContacts_;
  int batteryLevel_ = 0;
  std::vector<int> batterySamples_;
  bool lowBatteryNotified_ = false;
};
