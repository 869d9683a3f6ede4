#pragma once

// What stands in for the subsystems that are not built yet: each answers as the product
// does without a backend or a device (no stored login beyond the tokens, empty data,
// nothing connected). Each subsystem's issue replaces its own stand-in. UI thread only.

#include <memory>

#include "app/bloc/offline/offline_store.h"
#include "app/objectbox/local_repositories.h"

// The object store's stand-in: it opens nothing; the repositories keep their records in
// memory for the run.
class StandInStoreService final : public StoreService {
 public:
  void init(AsyncDone done) override {
    open_ = true;
    complete(done);
  }
  bool isOpen() const override { return open_; }

 private:
  bool open_ = false;
};

// The four repositories' stand-ins, made once each.
std::shared_ptr<LocalStateRepository> makeStandInStateRepository();
std::shared_ptr<LocalNfbRepository> makeStandInNfbRepository();
std::shared_ptr<LocalOtherRequestRepository> makeStandInOtherRequestRepository();
std::shared_ptr<LocalSessionRepository> makeStandInSessionRepository();
