#pragma once

// What stands in for the subsystems that are not built yet: each answers as the product
// does without a backend or a device (no stored login beyond the tokens, empty data,
// nothing connected). Each subsystem's issue replaces its own stand-in. UI thread only.

#include <memory>

#include "app/bloc/offline/offline_store.h"
#include "app/objectbox/local_repositories.h"

class QString;

// Whether a write with this external uuid waits, not yet delivered, in the container's
// offline store; false while no store is open. The store opens after the holders are
// made, so it is looked up at each question.
bool keptInOfflineStore(const QString& externalUuid);
