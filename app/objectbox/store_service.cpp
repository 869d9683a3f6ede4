/*
 * Picks the folder of the offline store, opens the store there and keeps the outcome for the rest
 * of the program. The folder is chosen from HOME or the user database before construction, and an
 * empty path stands for "no home" until init turns it into an error. The init with a callback
 * turns exceptions into a recorded failure, which startFresh later reads to decide whether and
 * what to rename before opening again.
 */
#include "app/objectbox/store_service.h"

#include <QStandardPaths>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <SQLiteCpp/Exception.h>

namespace objectbox {

std::shared_ptr<Store> openStore(const std::filesystem::path& folder, std::shared_ptr<const ColumnSealer> sealer) {
  try {
    return Store::open(folder, getObjectBoxModel(), storeIndexes(), std::move(sealer));
  } catch (const StoreError& error) {
    // Problem and path are carried over because startFresh decides by them. This handler must stay
    // above the std::exception one, which would also match a StoreError and drop both.
    throw StoreError("cannot open the offline store in " + folder.string() + ": " + error.what(), error.problem(),
                     error.path());
  } catch (const std::exception& error) {
    throw StoreError("cannot open the offline store in " + folder.string() + ": " + error.what());
  }
}

}  // namespace objectbox

namespace {

namespace fs = std::filesystem;

bool isOwnFolder(const fs::path& path) {
  struct stat info {};
  // stat follows links, so a link to a folder of this user passes too.
  return path.is_absolute() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

std::optional<fs::path> accountHomeFolder() {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives result 0 with `found` still null, so both are checked.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return std::nullopt;
  // pw_dir points into `buffer`, so the path must copy it before returning.
  return fs::path(found->pw_dir);
}

}  // namespace

std::optional<fs::path> StoreService::documentsFolderFor(const std::optional<std::string>& homeVariable,
                                                         const std::optional<fs::path>& accountHome,
                                                         const std::function<fs::path()>& desktopDocuments) {
  if (homeVariable && !homeVariable->empty()) {
    const fs::path home(*homeVariable);
    // With an error code, is_directory returns false instead of throwing, and the account's home
    // is tried next.
    std::error_code error;
    if (home.is_absolute() && fs::is_directory(home, error)) return desktopDocuments();
  }
  // With HOME unset, an account home of /home/u gives /home/u/Documents, while "/" gives none.
  if (accountHome && *accountHome != fs::path("/") && isOwnFolder(*accountHome)) return *accountHome / "Documents";
  return std::nullopt;
}

fs::path StoreService::defaultFolder() {
  const char* home = std::getenv("HOME");
  const auto documents = documentsFolderFor(
      home ? std::optional<std::string>(home) : std::nullopt, accountHomeFolder(),
      [] { return fs::path(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()); });
  return documents ? *documents / "lumaro_local_db" : fs::path();
}

StoreService::StoreService(std::filesystem::path folder, SealerSource sealer)
    : folder_(std::move(folder)), sealer_(std::move(sealer)) {}

void StoreService::init() {
  if (folder_.empty())
    throw objectbox::StoreError("cannot open the offline store: the user has no home folder (HOME is not set)",
                                objectbox::StoreProblem::noHome);
  // The sealer is fetched anew on each call. If opening throws, store_ keeps its earlier value.
  store_ = objectbox::openStore(folder_, sealer_ ? sealer_() : nullptr);
}

void StoreService::init(AsyncDone done) {
  try {
    init();
  } catch (const objectbox::StoreError& error) {
    failure_ = error;
    return complete(done, std::unexpected(QString::fromUtf8(error.what())));
  } catch (const std::exception& error) {
    failure_ = objectbox::StoreError(error.what());
    return complete(done, std::unexpected(QString::fromUtf8(error.what())));
  }
  failure_.reset();
  complete(done);
}

void StoreService::startFresh(AsyncDone done) {
  using objectbox::StoreProblem;
  if (!failure_ || failure_->path().empty() ||
      (failure_->problem() != StoreProblem::damaged && failure_->problem() != StoreProblem::otherModel &&
       failure_->problem() != StoreProblem::linked))
    return complete(done, std::unexpected(QStringLiteral("the offline store has nothing to set aside")));
  try {
    keptAs_ = objectbox::Store::setAside(failure_->path());
  } catch (const objectbox::StoreError& error) {
    failure_ = error;
    return complete(done, std::unexpected(QString::fromUtf8(error.what())));
  }
  // Must run before init, which clears or replaces failure_.
  qWarning("The offline store's refused file %s was kept as %s", failure_->path().c_str(), keptAs_.c_str());
  init(std::move(done));
}

std::shared_ptr<objectbox::Store> StoreService::store() const {
  if (!store_) throw objectbox::StoreError("the offline store is not open");
  return store_;
}
