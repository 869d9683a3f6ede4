#pragma once

// What the shell uses of the user's tracking settings holder. UI thread only.

#include <QString>

#include "app/bloc/base/async_done.h"
#include "app/bloc/base/state_holder.h"

enum class TrackingsBufferCapacity { small, regular, large };

struct TrackingSettingsState {
  TrackingsBufferCapacity bufferCapacity = TrackingsBufferCapacity::regular;
  // Accumulated fatigue (0 to 10) from which fatigue counts as moderate.
  double acFatigueComparatorY = 3;
  // Accumulated fatigue from which fatigue counts as severe.
  double acFatigueComparatorZ = 6;
  bool operator==(const TrackingSettingsState&) const = default;
};

class TrackingSettingsCubit : public StateHolder<TrackingSettingsState> {
 public:
  TrackingSettingsCubit() : StateHolder(TrackingSettingsState{}) {}
  // Emits the defaults, then the user's settings and presets from the per-user keys of
  // the e-mail address; completes when done.
  virtual void getUserTrakingSettings(const QString& email, AsyncDone done = {}) = 0;
};
