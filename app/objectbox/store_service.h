#pragma once

// Opening the offline store once at start.

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/bloc/base/async_done.h"
#include "app/objectbox/objectbox_model.h"

namespace objectbox {

// Opens (creating when missing) the store in `folder` with getObjectBoxModel. Throws
// StoreError naming the folder and the cause; a refused file is left as it was.
std::shared_ptr<Store> openStore(const std::filesystem::path& folder,
                                 std::shared_ptr<const ColumnSealer> sealer = nullptr);

}  // namespace objectbox

// Holds the open store. Created (without a store) when the container is set up; `init`
// opens it before anything looks up a repository.
class StoreService {
 public:
  // The store's folder: the user's documents folder joined with "lumaro_local_db".
  static std::filesystem::path defaultFolder();

  using SealerSource = std::function<std::shared_ptr<const objectbox::ColumnSealer>()>;
  // `sealer` gives the token sealer when `init` runs (none: tokens are not kept).
  explicit StoreService(std::filesystem::path folder = defaultFolder(), SealerSource sealer = {});
  virtual ~StoreService() = default;

  // Opens the store; throws objectbox::StoreError naming the folder and the cause.
  void init();
  // The start-up step: opens the store; `done` gets the failure's text (folder and cause).
  virtual void init(AsyncDone done);
  virtual bool isOpen() const { return store_ != nullptr; }
  // The open store; throws objectbox::StoreError before `init` has succeeded.
  std::shared_ptr<objectbox::Store> store() const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  SealerSource sealer_;
  std::shared_ptr<objectbox::Store> store_;
};
