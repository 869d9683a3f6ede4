#pragma once

// What the shell uses of the live chart's state holder (shared by the root view with the
// device session). UI thread only.

#include "app/bloc/base/state_holder.h"

struct ChartScreenState {
  // The chart data was cleared.
  bool cleared = false;
  // The one-minute frame is available.
  bool oneMinuteFrame = true;
  bool operator==(const ChartScreenState&) const = default;
};

class ChartScreenBloc : public StateHolder<ChartScreenState> {
 public:
  ChartScreenBloc() : StateHolder(ChartScreenState{}) {}
  // Forgets the chart data and emits the clear-chart state.
  virtual void clearCharts() = 0;
};
