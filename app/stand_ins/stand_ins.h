#pragma once

// The product's holder makers (productHolderMakers, declared in app/state_holder_makers.h,
// defined beside this header): each makes one of the program's state holders from the
// service container. UI thread only.

#include <memory>

#include "app/bloc/offline/offline_store.h"
#include "app/objectbox/local_repositories.h"

class QString;

// Whether a write with this external uuid waits, not yet delivered, in the container's
// offline store; false while no store is open. The store opens after the holders are
// made, so it is looked up at each question.
bool keptInOfflineStore(const QString& externalUuid);
