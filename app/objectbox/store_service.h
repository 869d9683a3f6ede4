#pragma once

// Opening the offline store once at start.

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/async_done.h"
#include "app/objectbox/objectbox_model.h"

namespace objectbox {

// Opens (creating when missing) the store in `folder` with getObjectBoxModel. Throws
// StoreError naming the folder and the cause, with the problem and the path it concerns;
// a refused file is left as it was.
std::shared_ptr<Store> openStore(const std::filesystem::path& folder,
                                 std::shared_ptr<const ColumnSealer> sealer = nullptr);

}  // namespace objectbox

// Holds the open store. Created (without a store) when the container is set up; `init`
// opens it before anything looks up a repository.
class StoreService {
 public:
  // The store's folder: the user's documents folder joined with "lumaro_local_db"; empty
  // when the user has no home folder (see documentsFolderFor).
  static std::filesystem::path defaultFolder();
  // The documents folder: the desktop's (`desktopDocuments`) when `homeVariable` (HOME)
  // is an absolute path of an existing folder; otherwise "Documents" in the account's
  // home from the user database (`accountHome`) when that is an existing folder of this
  // user; otherwise none. So an unset HOME never puts the store under "/".
  static std::optional<std::filesystem::path> documentsFolderFor(
      const std::optional<std::string>& homeVariable, const std::optional<std::filesystem::path>& accountHome,
      const std::function<std::filesystem::path()>& desktopDocuments);

  using SealerSource = std::function<std::shared_ptr<const objectbox::ColumnSealer>()>;
  // `sealer` gives the token sealer when `init` runs (none: tokens are not kept).
  explicit StoreService(std::filesystem::path folder = defaultFolder(), SealerSource sealer = {});
  virtual ~StoreService() = default;

  // Opens the store; throws objectbox::StoreError naming the folder and the cause (an
  // empty folder: the problem noHome).
  void init();
  // The start-up step: opens the store; `done` gets the failure's text (folder and cause),
  // and failure() tells what it was.
  virtual void init(AsyncDone done);
  virtual bool isOpen() const { return store_ != nullptr; }
  // Why the last init failed; none after a success.
  virtual std::optional<objectbox::StoreError> failure() const { return failure_; }
  // After a failure whose problem is damaged, otherModel or linked: renames the refused file,
  // folder or link beside itself (Store::setAside; nothing is deleted or followed) and opens a new store.
  // `done` as for init; keptAs() then names the old file's new name.
  virtual void startFresh(AsyncDone done);
  const std::filesystem::path& keptAs() const { return keptAs_; }
  // The open store; throws objectbox::StoreError before `init` has succeeded.
  std::shared_ptr<objectbox::Store> store() const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  SealerSource sealer_;
  std::shared_ptr<objectbox::Store> store_;
  std::optional<objectbox::StoreError> failure_;
  std::filesystem::path keptAs_;
};
