#pragma once

// What the shell uses of the offline store: the store service that main opens, and the
// periodic re-send of stored uploads. UI thread only.

#include "app/bloc/base/async_done.h"
#include "app/bloc/base/state_holder.h"

class StoreService {
 public:
  virtual ~StoreService() = default;
  // Opens the object store ("lumaro_local_db" in the user's documents folder); fails
  // when it cannot be opened. The repositories need it open.
  virtual void init(AsyncDone done) = 0;
  virtual bool isOpen() const = 0;
};

enum class PeriodicSendStatus { initial, waiting, sending };

class PeriodicSendBloc : public StateHolder<PeriodicSendStatus> {
 public:
  PeriodicSendBloc() : StateHolder(PeriodicSendStatus::initial) {}
  // The start event: after 30 s the stored not-uploaded records are sent again.
  virtual void start() = 0;
};
