#pragma once

// What the shell uses of the tracking and productivity holders. UI thread only.

#include "app/bloc/base/state_holder.h"

struct ProductivityState {
  bool offlineStats = false;
  bool operator==(const ProductivityState&) const = default;
};

class ProductivityBloc : public StateHolder<ProductivityState> {
 public:
  ProductivityBloc() : StateHolder(ProductivityState{}) {}
  // ProductivityEvent.getOfflineStats: computes the offline productivity statistics.
  virtual void getOfflineStats() = 0;
};

struct ProdTimerState {
  int seconds = 0;
  bool started = false;
  bool resting = false;
  bool operator==(const ProdTimerState&) const = default;
};

class ProdTimerBloc : public StateHolder<ProdTimerState> {
 public:
  ProdTimerBloc() : StateHolder(ProdTimerState{}) {}
};
