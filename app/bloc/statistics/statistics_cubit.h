#pragma once

// What the shell uses of the statistics holder (shared by the root view with the device
// session). Each request reports server errors through the holder's states and completes
// normally; a request that fails without any answer ends with an error. UI thread only.

#include <QString>

#include "app/bloc/base/async_done.h"
#include "app/bloc/base/state_holder.h"

struct StatisticsState {
  bool loaded = false;
  bool operator==(const StatisticsState&) const = default;
};

class StatisticsCubit : public StateHolder<StatisticsState> {
 public:
  StatisticsCubit() : StateHolder(StatisticsState{}) {}
  // The last seven individual-alpha values.
  virtual void getLastIapfs(AsyncDone done) = 0;
  // Per-session individual-alpha statistics of the period ("yyyy-MM-ddT00:00:00" to
  // "yyyy-MM-ddT23:59:59", local dates).
  virtual void getAvgIapfStats(const QString& from, const QString& to, AsyncDone done) = 0;
  // The all-time average individual-alpha values.
  virtual void getAvgIafStatsFromAllTime(AsyncDone done) = 0;
  // Back to the start values (after a log-out or an account deletion): nothing of the
  // previous user stays.
  virtual void reset() { emitState(StatisticsState{}); }
};
