#include "app/objectbox/store_service.h"

#include <QStandardPaths>

#include <SQLiteCpp/Exception.h>

namespace objectbox {

std::shared_ptr<Store> openStore(const std::filesystem::path& folder, std::shared_ptr<const ColumnSealer> sealer) {
  try {
    return Store::open(folder, getObjectBoxModel(), storeIndexes(), std::move(sealer));
  } catch (const std::exception& error) {
    throw StoreError("cannot open the offline store in " + folder.string() + ": " + error.what());
  }
}

}  // namespace objectbox

std::filesystem::path StoreService::defaultFolder() {
  return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()) /
         "lumaro_local_db";
}

StoreService::StoreService(std::filesystem::path folder, SealerSource sealer)
    : folder_(std::move(folder)), sealer_(std::move(sealer)) {}

void StoreService::init() { store_ = objectbox::openStore(folder_, sealer_ ? sealer_() : nullptr); }

void StoreService::init(AsyncDone done) {
  try {
    init();
  } catch (const std::exception& error) {
    return complete(done, std::unexpected(QString::fromUtf8(error.what())));
  }
  complete(done);
}

std::shared_ptr<objectbox::Store> StoreService::store() const {
  if (!store_) throw objectbox::StoreError("the offline store is not open");
  return store_;
}
