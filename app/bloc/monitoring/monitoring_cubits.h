#pragma once

// The monitoring holders the root view provides (inside the device subtree). UI thread only.

#include "app/bloc/base/state_holder.h"

struct MonitoringGraphicState {
  // Selected graphics: cognitive, focus and relaxation by default; control, anger and
  // tension not.
  bool cognitive = true, focus = true, relaxation = true;
  bool control = false, anger = false, tension = false;
  bool operator==(const MonitoringGraphicState&) const = default;
};

class MonitoringGraphicCubit : public StateHolder<MonitoringGraphicState> {
 public:
  MonitoringGraphicCubit() : StateHolder(MonitoringGraphicState{}) {}
};

struct MonitoringSettingsState {
  bool defaultSettings = true, notifications = true, pulseView = true, fourth = true;
  bool operator==(const MonitoringSettingsState&) const = default;
};

class MonitoringSettingsCubit : public StateHolder<MonitoringSettingsState> {
 public:
  MonitoringSettingsCubit() : StateHolder(MonitoringSettingsState{}) {}
};
