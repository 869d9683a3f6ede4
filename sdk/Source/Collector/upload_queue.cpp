/*
 * A persistent queue of HTTP requests in one SQLite file. Requests belong to chains: a chain's row
 * in sort_table carries four lists of request guids, and data_table has one row per request.
 * BeginChain starts a chain, Enqueue stores a request and AppendToChain lists it; GetNext hands
 * out the head of a chosen list, and ConfirmUpload takes it off again. The entry points lock
 * mutex_ and call EnsureOpen before touching repository_, and the helpers rely on both. While
 * another program holds the file, new chains and enqueued requests wait in memory until StoreKept
 * can write them.
 */
#include "Source/Collector/upload_queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "Include/Core/queue_clock.h"
#include "Include/Utils/uuid.h"
#include "Source/Utils/safe_file_read.h"

namespace kestrel::storage {
namespace {

// One row per chain; isUploaded turns 1 once its four lists are empty and it is no longer the
// current chain.
constexpr std::string_view kSortTable = "sort_table";
constexpr std::string_view kDataTable = "data_table";
// The file of an earlier layout in the same folder; MigrateLegacyIfPresent empties it into the
// queue and removes it.
constexpr std::string_view kLegacyFile = "kestrel_local_db.db";

// QueueColumnForKind picks from this array by index and RemoveFromChain reads its rows in the same
// order, so a reordering must be made in all three places.
constexpr std::array<std::string_view, 4> kListColumns = {"sessionQueue", "sessionNfbsQueue", "uploadMetaQueue",
                                                          "uploadFileQueue"};

// The test for a finished chain. Each '?' is bound to an empty text, so a condition that uses it
// needs four empty values after its own.
const char* kAllListsEmpty =
    "sessionQueue = ? AND sessionNfbsQueue = ? AND uploadMetaQueue = ? AND uploadFileQueue = ?";

bool IsKnown(UploadDataType type) { return type == UploadDataType::Json || type == UploadDataType::File; }

// GetNext compares this text with the stored dataType, so a changed spelling would hide the rows
// already in the file.
std::string StoredName(UploadDataType type) { return type == UploadDataType::Json ? "Json" : "File"; }

// Repository rows hold every column as text. A null column arrives as an empty text, on which
// std::stol throws std::invalid_argument.
std::int64_t ParseNumber(const std::string& text) { return std::stol(text); }

// Must name the columns of CreateTables in the same order: Unusable compares the two, and a
// mismatch would get the library's own file moved aside at the next opening.
const std::vector<std::string> kSortColumns = {
    "guid", "attemptCount", "isUploaded", "sessionQueue", "sessionNfbsQueue", "uploadMetaQueue", "uploadFileQueue"};
const std::vector<std::string> kDataColumns = {"guid",        "url",          "data",         "time",
                                               "requestType", "attemptCount", "externalGuid", "dataType"};

// The number in the header of every queue file this library makes ("KQUE").
constexpr std::int32_t kQueueApplicationId = 0x4B515545;

// Why what stands at the queue's path is not even to be opened (SQLite would
// follow a link, and would wait for ever on a FIFO), or nothing when it is a
// regular file or missing.
std::optional<std::string> NotARegularFile(const std::filesystem::path& path) {
  // lstat looks at the link itself; stat would report the file behind it and a link would pass as
  // regular.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return std::nullopt;  // missing: a new queue is made; any other failure is SQLite's to report
  }
  if (S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return S_ISLNK(status.st_mode)   ? "it is a symbolic link"
         : S_ISDIR(status.st_mode) ? "it is a folder"
                                   : "it is not a regular file";
}

// Why a database file cannot serve as the queue, or nothing when it can. A file
// that is not a database throws. A queue is a file with this library's
// application id, or, from builds that set none, a file that holds nothing but
// the queue's tables: another program's database is never taken over.
std::optional<std::string> Unusable(SQLiteRepository& repository) {
  // Goes first because it reads the file's content: a file that is no database throws here, before
  // the layout is looked at.
  if (const auto problems = repository.QuickCheck(); !problems.empty()) {
    return fmt::format("quick check failed: {}", fmt::join(problems, "; "));
  }
  for (const auto& [table, expected] : {std::pair{kSortTable, &kSortColumns}, std::pair{kDataTable, &kDataColumns}}) {
    // Rows are inserted by position, so the order counts as well as the names.
    const auto columns = repository.ColumnNames(table);
    if (!columns.empty() && columns != *expected) {  // a missing table is created below
      return fmt::format("not an upload queue: {} has the columns {}", table, fmt::join(columns, ", "));
    }
  }
  // A file SQLite has just created passes every test: no problems, no columns, id 0 and no tables.
  // Claimed then gives it the id.
  const std::int64_t id = repository.ApplicationId();
  if (id != 0 && id != kQueueApplicationId) {
    return fmt::format("not an upload queue: its application id is {}", id);
  }
  std::vector<std::string> others;
  for (auto& table : repository.TableNames()) {
    if (table != kSortTable && table != kDataTable) {
      others.push_back(std::move(table));
    }
  }
  if (!others.empty()) {
    return fmt::format("not an upload queue: it holds the table{} {}", others.size() == 1 ? "" : "s",
                       fmt::join(others, ", "));
  }
  return std::nullopt;
}

// Marks a queue (new, or of an earlier build) as this library's.
std::shared_ptr<SQLiteRepository> Claimed(std::shared_ptr<SQLiteRepository> repository) {
  // The id is written only when it differs, so opening a queue that is already marked costs no
  // write here.
  if (repository->ApplicationId() != kQueueApplicationId) {
    repository->SetApplicationId(kQueueApplicationId);
  }
  return repository;
}

// SQLite failures that say the file itself is damaged or not a database, as
// opposed to one that is busy, read-only or on a full disk.
bool IsDamage(const detail::DatabaseRepositoryException& e, const std::filesystem::path& path) {
  const int code = e.ResultCode();
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
    return true;
  }
  // The error_code overloads keep a failing look at the path from throwing out of a catch block.
  std::error_code ec;
  // SQLITE_CANTOPEN alone is no proof of damage: a missing folder or refused access gives it too.
  // It counts only when something other than a regular file stands at the path.
  return code == SQLITE_CANTOPEN && std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec);
}

// A lock that another connection (this process or another) holds.
bool IsBusy(const detail::DatabaseRepositoryException& e) {
  // Callers take this as "try again later": the queue stays closed or the work is kept, where
  // other failures are thrown on.
  return e.ResultCode() == SQLITE_BUSY || e.ResultCode() == SQLITE_LOCKED;
}

// How long statements of an open queue wait for a lock another program holds
// (a write of another client takes milliseconds).
constexpr int kStatementWaitMs = 1000;
// A closed queue tries to open again at most this often.
constexpr auto kRetryInterval = std::chrono::seconds(1);

// The data folder's lock, taken by every library process while it opens,
// checks and perhaps sets aside the queue: one process never renames a file
// another has just made or is checking. Waits at most `wait`.
class FolderLock {
 public:
  // Locks the folder itself, so no lock file is left behind, and the kernel drops the lock when
  // the process dies. O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor
  // and with it the lock.
  FolderLock(const std::filesystem::path& folder, std::chrono::milliseconds wait)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) {
      held_ = true;  // no folder: opening fails on its own, with SQLite's reason
      return;
    }
    // The steady clock, so a change of the system time neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      // flock has no timeout, so it is polled without blocking. The deadline is looked at after a
      // failed try, so even a wait of zero makes one attempt.
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      // EINTR means a signal came in between and is simply tried again.
      if (errno != EWOULDBLOCK && errno != EINTR) {
        held_ = true;  // a file system without locks: go on unlocked
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return;
      }
      // The last pause may run past the deadline: with a wait of 12 ms the tries come at about 0,
      // 5, 10 and 15 ms, and the one at 15 is the last.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Closing the descriptor releases the lock, so it lasts as long as the object.
  ~FolderLock() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  // A copy would close the same descriptor a second time.
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // True means "go on", not "locked": it also holds when the folder could not be opened or its
  // file system has no locks.
  bool Held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// The identity of what stands at a path, not following a link.
std::optional<std::pair<dev_t, ino_t>> Identity(const std::filesystem::path& path) {
  // Device and inode together name one file, so a file renamed into the same path compares as
  // different. Nothing at the path gives nullopt, and two nullopts compare equal.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return std::pair{status.st_dev, status.st_ino};
}

// Renames a file (and the companions SQLite keeps beside it) to
// "<name>.damaged-<UTC time>", never overwriting an earlier one; the new path.
std::filesystem::path MoveAside(const std::filesystem::path& path) {
  const auto aside = utils::SetAsideDamaged(path);
  if (!aside) {
    throw std::filesystem::filesystem_error("cannot set aside", path, std::error_code(errno, std::system_category()));
  }
  const auto& target = *aside;
  // These must leave with their database: SQLite would take a journal left behind as belonging to
  // the new file of the same name.
  for (const char* companion : {"-journal", "-wal", "-shm"}) {
    auto from = path;
    from += companion;
    // symlink_status also finds a link whose target is gone, which exists on the plain path would
    // miss.
    if (std::filesystem::exists(std::filesystem::symlink_status(from))) {
      auto to = target;
      to += companion;
      std::filesystem::rename(from, to);
    }
  }
  return target;
}

}  // namespace

// A queue locked elsewhere is no failure: the object is built closed and EnsureOpen tries again
// later. Any other opening failure leaves the constructor, so no queue object comes to exist.
UploadQueue::UploadQueue(std::filesystem::path folder, bool uploadsDisabled, std::chrono::milliseconds openWait)
    : clock_(event::GetQueueClock()), folder_(std::move(folder)), uploadsDisabled_(uploadsDisabled) {
  try {
    if (!OpenNow(openWait)) {
      spdlog::default_logger_raw()->warn(
          "Upload queue {} is locked by another program; recording goes on and uploads wait until it is free",
          (folder_ / (std::string(kDatabaseName) + ".db")).string());
      nextOpenTry_ = clock_.MonotonicNow() + kRetryInterval;
    }
  } catch (const detail::DatabaseRepositoryException& e) {
    // what() says only that the repository failed: the log says where and why.
    spdlog::default_logger_raw()->error("Upload queue {} cannot be opened: {} (SQLite code {})",
                                        (folder_ / (std::string(kDatabaseName) + ".db")).string(), e.SqliteMessage(),
                                        e.ResultCode());
    throw;
  }
}

// Makes one attempt to open: folder lock, check of the file, tables, statement timeout, migration,
// in that order. False means another program holds a lock and a later try may succeed; other
// failures are thrown.
bool UploadQueue::OpenNow(std::chrono::milliseconds wait) {
  // One bound for both locks.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const FolderLock lock(folder_, wait);
  if (!lock.Held()) {
    return false;
  }
  // What the folder lock used up is taken from SQLite's share: of 500 ms, 200 spent on the folder
  // leave 300. A negative rest becomes zero, which means one try without waiting.
  const auto left =
      std::max(std::chrono::milliseconds::zero(),
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  std::shared_ptr<SQLiteRepository> repository;
  try {
    repository = OpenDatabase(left);
    // Set before CreateTables, which works through the member.
    repository_ = repository;
    CreateTables();
  } catch (const detail::DatabaseRepositoryException& e) {
    // A null repository_ is what marks the queue as closed, so a half-opened one must not stay
    // behind.
    repository_.reset();
    if (IsBusy(e)) {
      return false;
    }
    throw;
  }
  // The opening wait was still the connection's busy timeout; from here statements get their own.
  repository_->SetBusyTimeout(kStatementWaitMs);
  // Comes last because it inserts into the tables just made. The folder lock is still held, so two
  // library processes do not migrate the same file at once.
  MigrateLegacyIfPresent();
  return true;
}

void UploadQueue::MigrateLegacyIfPresent() {
  const auto legacyPath = folder_ / kLegacyFile;
  if (!std::filesystem::exists(std::filesystem::symlink_status(legacyPath))) {
    return;
  }
  // Checked before any opening, as SQLite would follow a link or hang on a FIFO here too.
  if (const auto kind = NotARegularFile(legacyPath)) {
    const auto aside = MoveAside(legacyPath);
    spdlog::default_logger_raw()->error("Earlier upload queue {} cannot be migrated ({}); moved it to {}",
                                        legacyPath.string(), *kind, aside.string());
    return;
  }
  // All or nothing, and the legacy file goes only once its rows are in: a
  // migration cut short leaves the file for the next start to migrate again.
  try {
    repository_->InTransaction([this] { MigrateLegacyDatabase(); });
  } catch (const detail::DatabaseRepositoryException& e) {
    if (IsBusy(e)) {
      return;  // another program holds one of the files: the next start migrates it
    }
    // A legacy file that is itself damaged would fail every start the same way.
    const bool legacyFailed = e.DatabaseName() == kLegacyDatabaseName || e.DatabaseName() == kLegacyFile;
    if (!legacyFailed || !IsDamage(e, legacyPath)) {
      throw;
    }
    const auto aside = MoveAside(legacyPath);
    spdlog::default_logger_raw()->error("Earlier upload queue {} cannot be migrated ({}); moved it to {}",
                                        legacyPath.string(), e.SqliteMessage(), aside.string());
    return;
  }
  // Reached only after the transaction has committed, when every row to be kept is in the new
  // file.
  std::filesystem::remove(legacyPath);
}

// The gate before every use of repository_; mutex_ must be held. True means repository_ is set.
// While the queue is closed, calls within the retry interval return false at once, so a locked
// file does not cost each caller the full wait.
bool UploadQueue::EnsureOpen(std::chrono::milliseconds wait) {
  if (!repository_) {
    if (clock_.MonotonicNow() < nextOpenTry_) {
      return false;
    }
    bool opened = false;
    try {
      opened = OpenNow(wait);
    } catch (const std::exception& e) {
      // Unlike in the constructor, a failure here is logged and the queue counts as still closed:
      // the callers have a way to go on without the file.
      spdlog::default_logger_raw()->error("Upload queue {} cannot be opened: {}",
                                          (folder_ / (std::string(kDatabaseName) + ".db")).string(), e.what());
    }
    if (!opened) {
      nextOpenTry_ = clock_.MonotonicNow() + kRetryInterval;
      return false;
    }
    spdlog::default_logger_raw()->info("Upload queue {} is open; {} requests kept meanwhile go in now",
                                       (folder_ / (std::string(kDatabaseName) + ".db")).string(), keptRequests_.size());
  }
  // Entries can also be kept while the file is open, when a transaction meets a lock, so this runs
  // on every call and not just after opening.
  if (!keptChains_.empty() || !keptRequests_.empty()) {
    StoreKept();
  }
  return true;
}

// Writes everything kept in one transaction. Chains go before requests, because a request's
// externalGuid refers to a chain row and AppendToChain must find that row to extend its list.
void UploadQueue::StoreKept() {
  try {
    repository_->InTransaction([this] {
      for (const auto& chain : keptChains_) {
        repository_->Insert(kSortTable, {chain, 0, 0, "", "", "", ""});
      }
      for (const auto& kept : keptRequests_) {
        // The time column gets the moment of storing, which for a kept request is later than its
        // Enqueue.
        repository_->Insert(kDataTable, {kept.guid, kept.url, kept.data, CurrentTimestamp{}, kept.requestType, 0,
                                         kept.chain, StoredName(kept.dataType)});
        AppendToChain(kept.guid, kept.chain, ClassifyUrl(kept.url));
      }
    });
  } catch (const detail::DatabaseRepositoryException& e) {
    if (!IsBusy(e)) {
      throw;
    }
    return;  // kept for the next call
  }
  // Cleared after the commit and not before: a rolled back transaction leaves both lists whole,
  // and a committed one is not stored twice.
  keptChains_.clear();
  keptRequests_.clear();
}

// More than a question: it may open the file, migrate a legacy one and store what was kept.
bool UploadQueue::IsOpen() {
  std::lock_guard lock(mutex_);
  return EnsureOpen(kRetryOpenWait);
}

// Stores the requests as a chain of their own, all or none, and leaves currentChain_ alone. Unlike
// Enqueue it keeps nothing in memory: after false the caller still owns the requests and has to
// offer them again.
bool UploadQueue::EnqueueChain(const std::vector<ChainRequest>& requests) {
  std::lock_guard lock(mutex_);
  if (uploadsDisabled_) {
    return true;  // nothing is stored, by choice: done
  }
  if (!EnsureOpen(kRetryOpenWait)) {
    return false;
  }
  const auto chain = utils::GenerateUuidString();
  try {
    repository_->InTransaction([&] {
      repository_->Insert(kSortTable, {chain, 0, 0, "", "", "", ""});
      for (const auto& request : requests) {
        if (!IsKnown(request.dataType)) {
          // An unknown type drops this one request; the others still go in.
          continue;
        }
        const auto guid = utils::GenerateUuidString();
        // A file always goes out as a POST, whatever method the request names.
        const std::int64_t requestType = request.dataType == UploadDataType::File
                                             ? static_cast<std::int64_t>(network::RequestMethod::Post)
                                             : static_cast<std::int64_t>(request.method);
        repository_->Insert(kDataTable, {guid, request.url, request.data, CurrentTimestamp{}, requestType, 0, chain,
                                         StoredName(request.dataType)});
        AppendToChain(guid, chain, ClassifyUrl(request.url));
      }
    });
  } catch (const detail::DatabaseRepositoryException& e) {
    if (!IsBusy(e)) {
      throw;
    }
    return false;
  }
  return true;
}

// Finds a stored request by a piece of its URL. Confirmed requests are found as well, since
// RemoveFromChain takes a guid off its list but leaves the data_table row.
std::optional<std::string> UploadQueue::FindUrl(const std::string& part) {
  std::lock_guard lock(mutex_);
  if (!EnsureOpen(kRetryOpenWait)) {
    return std::nullopt;
  }
  const auto rows = repository_->Select(kDataTable, std::vector<std::string>{"url"},
                                        SqlCondition{"instr(url, ?) > 0 LIMIT 1", {part}});
  if (rows.empty()) {
    return std::nullopt;
  }
  return rows.front()[0];
}

// Opens the queue's file, or moves an unusable one aside and starts empty. A failure that is not
// damage, such as a lock or a full disk, is thrown on and leaves the file where it is.
std::shared_ptr<SQLiteRepository> UploadQueue::OpenDatabase(std::chrono::milliseconds wait) {
  const auto path = folder_ / (std::string(kDatabaseName) + ".db");
  const int waitMs = static_cast<int>(wait.count());
  for (int attempt = 0;; ++attempt) {
    // Taken before the check, so that a file swapped in during the check shows up as a difference
    // afterwards.
    const auto checked = Identity(path);
    std::string reason;
    if (auto kind = NotARegularFile(path)) {
      reason = std::move(*kind);
    } else {
      try {
        // Lives inside the try block, so the connection is closed before the file is renamed
        // below.
        auto repository =
            std::make_shared<SQLiteRepository>(kDatabaseName, folder_, false, false, false, false, waitMs);
        const auto unusable = Unusable(*repository);
        if (!unusable) {
          return Claimed(std::move(repository));
        }
        reason = *unusable;
      } catch (const detail::DatabaseRepositoryException& e) {
        if (!IsDamage(e, path)) {
          throw;
        }
        reason = e.SqliteMessage();
      }
    }
    // Only the file that was checked is set aside: a program that does not
    // take the folder's lock may have put another in its place meanwhile.
    if (Identity(path) != checked) {
      // Attempts 0 and 1 start over with the new file; a change during attempt 2 gives up. The
      // SQLITE_BUSY code makes OpenNow report a lock, so the queue is tried again later.
      if (attempt < 2) {
        continue;
      }
      throw detail::DatabaseRepositoryException(std::string(kDatabaseName), "the file changed while it was checked",
                                                SQLITE_BUSY);
    }
    // The connection is closed here; the file is kept for whoever wants to look
    // at it, and recording goes on with an empty queue.
    const auto aside = MoveAside(path);
    spdlog::default_logger_raw()->error(
        "Upload queue {} cannot be used ({}); moved it to {} and started an empty queue", path.string(), reason,
        aside.string());
    return Claimed(std::make_shared<SQLiteRepository>(kDatabaseName, folder_, false, false, false, false, waitMs));
  }
}

UploadQueue::~UploadQueue() {
  std::lock_guard lock(mutex_);
  if (keptRequests_.empty() && keptChains_.empty()) {
    return;
  }
  // A last try for what was kept while another program held the file.
  nextOpenTry_ = std::chrono::nanoseconds::min();
  // An exception leaving a destructor would end the program, so it stops at the log.
  try {
    EnsureOpen(kRetryOpenWait);
  } catch (const std::exception& e) {
    spdlog::default_logger_raw()->error("Upload queue: kept requests could not be stored: {}", e.what());
  }
  // StoreKept clears the list on success, so what is left here is lost with the object.
  if (!keptRequests_.empty()) {
    spdlog::default_logger_raw()->error("Upload queue {} stayed locked by another program; {} requests are not stored",
                                        (folder_ / (std::string(kDatabaseName) + ".db")).string(),
                                        keptRequests_.size());
  }
}

// An existing table is left as it is, whatever its columns; Unusable has compared them before. The
// order here is the order of values in every positional Insert.
void UploadQueue::CreateTables() {
  repository_->CreateTableIfNotExists(kSortTable, {{"guid", "TEXT PRIMARY KEY"},
                                                   {"attemptCount", "INTEGER"},
                                                   {"isUploaded", "BOOL"},
                                                   {"sessionQueue", "TEXT"},
                                                   {"sessionNfbsQueue", "TEXT"},
                                                   {"uploadMetaQueue", "TEXT"},
                                                   {"uploadFileQueue", "TEXT"}});
  repository_->CreateTableIfNotExists(kDataTable, {{"guid", "TEXT PRIMARY KEY"},
                                                   {"url", "TEXT"},
                                                   {"data", "BLOB"},
                                                   {"time", "TIMESTAMP WITH TIME ZONE"},
                                                   {"requestType", "INTEGER"},
                                                   {"attemptCount", "INTEGER"},
                                                   {"externalGuid", "TEXT REFERENCES sort_table(guid)"},
                                                   {"dataType", "TEXT"}});
}

// Copies the legacy rows that still need sending and runs inside the caller's transaction. The
// legacy layout keeps one list per chain; AppendToChain spreads its entries over the four lists by
// URL.
void UploadQueue::MigrateLegacyDatabase() {
  // Opened without a busy timeout, so a legacy file in use fails at once with SQLITE_BUSY and is
  // left for the next start.
  SQLiteRepository legacy(kLegacyDatabaseName, folder_);
  const auto chains = legacy.Select(kSortTable, std::vector<std::string>{"guid", "data"},
                                    SqlCondition{"isUploaded = ? AND attemptCount < ?", {"0", attemptLimit_}});
  for (const auto& chain : chains) {
    const auto& chainGuid = chain[0];
    const auto listed = SplitQueueList(chain[1]);
    // A request may have a row and yet be off the list; only listed ones are still to be sent.
    const std::set<std::string> pending(listed.begin(), listed.end());
    const auto requests = legacy.Select(
        kDataTable, std::vector<std::string>{"guid", "url", "data", "time", "requestType", "attemptCount", "dataType"},
        SqlCondition{"externalGuid = ?", {chainGuid}});
    // Rows already here come from a migration that an older build left
    // unfinished (it had no transaction); they are kept as they are.
    const auto present = [this](std::string_view table, const std::string& guid) {
      return !repository_->Select(table, std::vector<std::string>{"guid"}, SqlCondition{"guid = ?", {guid}}).empty();
    };
    if (!present(kSortTable, chainGuid)) {
      repository_->Insert(kSortTable, {chainGuid, 0, 0, "", "", "", ""});
    }
    for (const auto& request : requests) {
      if (!pending.contains(request[0]) || present(kDataTable, request[0])) {
        continue;
      }
      // The request keeps its method and attempt count, while its time becomes that of the
      // migration. The chain's own count starts again at 0.
      repository_->Insert(kDataTable, {request[0], request[1], request[2], CurrentTimestamp{}, ParseNumber(request[4]),
                                       ParseNumber(request[5]), chainGuid, request[6] == "Json" ? "Json" : "File"});
      AppendToChain(request[0], chainGuid, ClassifyUrl(request[1]));
    }
  }
}

// Looks for each pattern anywhere in the URL, and the first match wins: "storage/upload/7/meta"
// contains "upload/7/meta" and so is UploadMeta, not UploadFile. The patterns are compiled once,
// on the first call.
UploadUrlKind UploadQueue::ClassifyUrl(std::string_view url) {
  static const std::array<std::pair<std::regex, UploadUrlKind>, 4> patterns = {{
      {std::regex("(sessions/add|sessions/update)"), UploadUrlKind::Session},
      {std::regex("(sessions-nfbs/add|sessions-states/add)"), UploadUrlKind::SessionNfbs},
      {std::regex("(upload/.*/meta)"), UploadUrlKind::UploadMeta},
      {std::regex("(storage/upload)"), UploadUrlKind::UploadFile},
  }};
  for (const auto& [pattern, kind] : patterns) {
    if (std::regex_search(url.begin(), url.end(), pattern)) {
      return kind;
    }
  }
  return UploadUrlKind::None;
}

std::string_view UploadQueue::QueueColumnForKind(UploadUrlKind kind) {
  switch (kind) {
    case UploadUrlKind::Session: return kListColumns[0];
    case UploadUrlKind::SessionNfbs: return kListColumns[1];
    case UploadUrlKind::UploadMeta: return kListColumns[2];
    case UploadUrlKind::UploadFile: return kListColumns[3];
    case UploadUrlKind::None: break;
  }
  // An empty name is no column; AppendToChain returns before asking for None.
  return {};
}

// Each entry is written with a ';' in front, so ";a;b" gives "a" and "b" and an empty text gives
// none. Text before the first ';' is ignored: "a;b" gives just "b".
std::vector<std::string> UploadQueue::SplitQueueList(std::string_view text) {
  std::vector<std::string> entries;
  auto separator = text.find(';');
  while (separator != std::string_view::npos) {
    const auto next = text.find(';', separator + 1);
    entries.emplace_back(
        text.substr(separator + 1, next == std::string_view::npos ? std::string_view::npos : next - separator - 1));
    separator = next;
  }
  return entries;
}

// Starts the chain that later Enqueue calls fill and makes it the first to be served. The same
// transaction clears out chains over the attempt limit and closes finished ones.
void UploadQueue::BeginChain() {
  std::lock_guard lock(mutex_);
  currentChain_ = utils::GenerateUuidString();
  // The server's thread never waits for another program's lock: a chain
  // begun while the file is held is kept and stored with its requests.
  bool stored = false;
  if (EnsureOpen(std::chrono::milliseconds::zero())) {
    repository_->SetBusyTimeout(0);
    try {
      repository_->InTransaction([this] {
        // Strictly above the limit: a chain whose count equals attemptLimit_ stays.
        repository_->Delete(kSortTable, SqlCondition{"attemptCount > ? AND isUploaded = ?", {attemptLimit_, 0}});
        // The chain that was current until now was spared while it could still grow; if its lists
        // are empty, it is closed here.
        repository_->Update(
            kSortTable, {{"isUploaded", 1}},
            SqlCondition{std::string("guid <> ? AND ") + kAllListsEmpty, {currentChain_, "", "", "", ""}});
        if (!uploadsDisabled_) {
          repository_->Insert(kSortTable, {currentChain_, 0, 0, "", "", "", ""});
        }
      });
      stored = true;
    } catch (const detail::DatabaseRepositoryException& e) {
      if (!IsBusy(e)) {
        // The zero timeout must not outlive this call, so it is undone on this way out as well.
        repository_->SetBusyTimeout(kStatementWaitMs);
        throw;
      }
    }
    repository_->SetBusyTimeout(kStatementWaitMs);
  }
  // With uploads off the clean-up above still runs, but no chain is stored or kept.
  if (uploadsDisabled_) {
    return;
  }
  if (!stored) {
    keptChains_.push_back(currentChain_);
  }
  activeChain_ = currentChain_;
  ResetPicks();
}

// Starts a fresh turn: the counters go to zero and the chain picked next may be served again.
void UploadQueue::ResetPicks() {
  servedFromActive_ = 0;
  sessionPicks_ = 0;
  filePicks_ = 0;
  keepActiveChain_ = true;
}

// Adds a request to the current chain, so BeginChain has to come first. The guid returned is final
// even when the request is only kept in memory; an empty text means it was not accepted.
std::string UploadQueue::Enqueue(const std::string& url, const std::string& data, network::RequestMethod method,
                                 UploadDataType dataType) {
  std::lock_guard lock(mutex_);
  if (!IsKnown(dataType) || uploadsDisabled_) {
    return {};
  }
  const auto guid = utils::GenerateUuidString();
  const std::int64_t requestType = dataType == UploadDataType::File
                                       ? static_cast<std::int64_t>(network::RequestMethod::Post)
                                       : static_cast<std::int64_t>(method);
  const auto keep = [&] {
    // The chain is noted now, because another BeginChain may change currentChain_ before the
    // request is stored.
    keptRequests_.push_back(KeptRequest{guid, currentChain_, url, data, requestType, dataType});
    return guid;
  };
  if (!EnsureOpen(kRetryOpenWait)) {
    return keep();  // stored once the file is free
  }
  // The row and its place in the chain go in together: a request that no
  // chain lists would never be sent.
  try {
    repository_->InTransaction([&] {
      repository_->Insert(kDataTable,
                          {guid, url, data, CurrentTimestamp{}, requestType, 0, currentChain_, StoredName(dataType)});
      AppendToChain(guid, currentChain_, ClassifyUrl(url));
    });
  } catch (const detail::DatabaseRepositoryException& e) {
    if (!IsBusy(e)) {
      throw;
    }
    return keep();
  }
  return guid;
}

// Adds a guid to the end of the chain's list for this kind: ";a" becomes ";a;b". Callers run it in
// the transaction that inserts the request's row.
void UploadQueue::AppendToChain(const std::string& guid, const std::string& chain, UploadUrlKind kind) {
  // A URL of no known kind leaves its row in data_table but on no list, and GetNext finds requests
  // through the lists alone.
  if (kind == UploadUrlKind::None) {
    return;
  }
  const std::string column(QueueColumnForKind(kind));
  const auto rows =
      repository_->Select(kSortTable, std::vector<std::string>{column}, SqlCondition{"guid = ?", {chain}});
  if (!rows.empty()) {
    // Setting isUploaded back to 0 reopens a chain that was already closed, so that PickChains
    // sees it again.
    repository_->Update(kSortTable, {{column, rows.front()[0] + ";" + guid}, {"isUploaded", 0}},
                        SqlCondition{"guid = ?", {chain}});
  }
  // The turn goes back to the current chain, even when the entry went to another one.
  activeChain_ = currentChain_;
}

// Counts chains not marked as uploaded, which includes the current one while its lists are empty.
std::size_t UploadQueue::CountOpenChains() {
  return repository_->Select(kSortTable, std::vector<std::string>{"guid"}, SqlCondition{"isUploaded = ?", {0}}).size();
}

// Decides whose turn it is and returns up to `limit` chains, each with the list to serve. The
// active chain goes on while its quota lasts or no other chain is open; otherwise the query leaves
// it out and takes the chain with the fewest attempts.
std::vector<UploadQueue::Candidate> UploadQueue::PickChains(std::int32_t limit) {
  bool active = false;
  if (!keepActiveChain_) {
    // Also sets keepActiveChain_ again: the active chain is passed over this once, and the one
    // picked in its place may then go on.
    ResetPicks();
  } else if (servedFromActive_ <= maxServedFromActive_ || CountOpenChains() == 1) {
    active = true;
  } else {
    ResetPicks();
  }
  const SqlCondition condition =
      active ? SqlCondition{"isUploaded = ? AND guid = ? ORDER BY attemptCount ASC LIMIT ?", {0, activeChain_, limit}}
             : SqlCondition{
                   "isUploaded = ? AND guid <> ? AND (sessionQueue <> ? OR sessionNfbsQueue <> ? OR "
                   "uploadMetaQueue <> ? OR uploadFileQueue <> ?) ORDER BY attemptCount ASC LIMIT ?",
                   {0, activeChain_, "", "", "", "", limit}};
  const auto rows =
      repository_->Select(kSortTable,
                          std::vector<std::string>{"guid", "attemptCount", "sessionQueue", "sessionNfbsQueue",
                                                   "uploadMetaQueue", "uploadFileQueue"},
                          condition);
  std::vector<Candidate> candidates;
  for (const auto& row : rows) {
    const std::string& session = row[2];
    const std::string& nfbs = row[3];
    const std::string& meta = row[4];
    const std::string& file = row[5];
    std::string chosen;
    // Session requests go first and files last. In between, nfbs and meta entries take turns: with
    // both counters at 0 nfbs is picked (0 >= 0), then meta (0 >= 1 fails), then nfbs again (1 >=
    // 1). RemoveFromChain sets the counters back to 0.
    if (!session.empty()) {
      chosen = session;
      ++sessionPicks_;
    } else if (!meta.empty()) {
      if (filePicks_ >= sessionPicks_ && !nfbs.empty()) {
        chosen = nfbs;
        ++sessionPicks_;
      } else {
        chosen = meta;
        ++filePicks_;
      }
    } else if (!nfbs.empty()) {
      chosen = nfbs;
      ++sessionPicks_;
    } else if (!file.empty()) {
      chosen = file;
      ++filePicks_;
    }
    candidates.push_back(Candidate{row[0], ParseNumber(row[1]), std::move(chosen)});
  }
  return candidates;
}

// Looks at the head of the chosen list without taking it off: the entry stays until ConfirmUpload
// removes it, so an upload cut short is offered again. With nothing to send, currentDataGuid_
// keeps its old value, so callers must go by the returned text.
std::string UploadQueue::SelectNextDataGuid() {
  const auto candidates = PickChains(1);
  if (candidates.empty()) {
    return {};
  }
  const auto entries = SplitQueueList(candidates.front().list);
  if (entries.empty()) {
    return {};
  }
  activeChain_ = candidates.front().guid;
  currentDataGuid_ = entries.front();
  return currentDataGuid_;
}

std::string UploadQueue::TakeNextDataGuid() {
  // Counted before the pick, and PickChains compares with <=: a maximum of 3 would let the active
  // chain serve three times and pass the fourth turn to another open chain.
  ++servedFromActive_;
  return SelectNextDataGuid().empty() ? std::string() : currentDataGuid_;
}

// The chains decide which request is next, and dataType only filters the result: when the head of
// the list is of the other type, the caller gets nothing although the turn was counted.
std::optional<UploadQueueItem> UploadQueue::GetNext(UploadDataType dataType) {
  std::lock_guard lock(mutex_);
  if (!IsKnown(dataType) || !EnsureOpen(kRetryOpenWait)) {
    return std::nullopt;
  }
  const auto guid = TakeNextDataGuid();
  if (guid.empty() || uploadsDisabled_) {
    return std::nullopt;
  }
  const auto rows = repository_->Select(
      kDataTable,
      std::vector<std::string>{"guid", "url", "data", "time", "requestType", "attemptCount", "externalGuid"},
      SqlCondition{"dataType = ? AND guid = ? ORDER BY attemptCount ASC LIMIT 1",
                   {StoredName(dataType), currentDataGuid_}});
  if (rows.empty()) {
    return std::nullopt;
  }
  const auto& row = rows.front();
  // The fields follow the order of the selected columns, so the two lists must change together.
  return UploadQueueItem{row[0],
                         row[1],
                         row[2],
                         row[3],
                         static_cast<std::int32_t>(ParseNumber(row[4])),
                         static_cast<std::int32_t>(ParseNumber(row[5])),
                         row[6],
                         dataType};
}

// Writes the caller's number as the request's attempt count, but adds one to the count of its
// chain. A guid with no row changes nothing.
void UploadQueue::RecordAttempt(const std::string& guid, UploadDataType dataType, std::int32_t attempts) {
  std::lock_guard lock(mutex_);
  if (!IsKnown(dataType) || !EnsureOpen(kRetryOpenWait)) {
    return;
  }
  const auto owner =
      repository_->Select(kDataTable, std::vector<std::string>{"externalGuid"}, SqlCondition{"guid = ?", {guid}});
  if (repository_->Update(kDataTable, {{"attemptCount", attempts}}, SqlCondition{"guid = ?", {guid}}) > 0 &&
      !owner.empty()) {
    // The attempt counts against the chain that holds the request, which need
    // not be the one whose turn it is.
    IncrementChainAttempts(owner.front()[0]);
  }
}

void UploadQueue::IncrementChainAttempts(const std::string& chain) { AddToAttempts(kSortTable, chain, +1); }

void UploadQueue::DecrementAttempts(std::string_view table, const std::string& guid) { AddToAttempts(table, guid, -1); }

// Reads the count and writes the sum as two statements; mutex_ keeps other threads of this queue
// from coming between them.
void UploadQueue::AddToAttempts(std::string_view table, const std::string& guid, std::int64_t delta) {
  const auto rows = repository_->Select(table, std::vector<std::string>{"attemptCount"},
                                        SqlCondition{"guid = ? ORDER BY attemptCount ASC LIMIT 1", {guid}});
  if (rows.empty()) {
    return;
  }
  repository_->Update(table, {{"attemptCount", ParseNumber(rows.front()[0]) + delta}},
                      SqlCondition{"guid = ?", {guid}});
}

// A failed upload changes no row: the request stays on its list, and true is returned only when
// there is nothing left to do for it.
bool UploadQueue::ConfirmUpload(const std::string& guid, UploadDataType dataType, bool succeeded) {
  std::lock_guard lock(mutex_);
  if (!EnsureOpen(kRetryOpenWait)) {
    return false;
  }
  if (!IsKnown(dataType) || !succeeded) {
    const auto open = CountOpenChains();
    // After a failure other open chains get the next turn, so one request that keeps failing does
    // not hold them up. A lone open chain is simply tried again.
    if (open > 1) {
      keepActiveChain_ = false;
    } else if (open == 1) {
      keepActiveChain_ = true;
    }
    return false;
  }
  return RemoveFromChain(guid);
}

// Finds the list that holds the guid, takes it off, and decides whether the chain keeps its turn.
// The counts raised by RecordAttempt go down by one for both the chain and the request.
bool UploadQueue::RemoveFromChain(const std::string& guid) {
  const auto rows = repository_->Select(
      kSortTable,
      std::vector<std::string>{"guid", "sessionQueue", "sessionNfbsQueue", "uploadMetaQueue", "uploadFileQueue"},
      SqlCondition{"1 = 1 ORDER BY attemptCount ASC", {}});
  std::string chain;
  std::string column;
  std::string list;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < kListColumns.size(); ++i) {
      // Column 0 of the row is the chain's guid, so list i stands at i + 1.
      if (row[i + 1].find(guid) != std::string::npos) {
        chain = row[0];
        column = kListColumns[i];
        list = row[i + 1];
        break;
      }
    }
    if (!chain.empty()) {
      break;
    }
  }
  // The guid is on no list, for example because it was confirmed before; this counts as done and
  // no row changes.
  if (column.empty()) {
    return true;
  }
  // The separator goes with its entry: ";a;b;c" without "b" is ";a;c", and a last entry leaves an
  // empty text, which marks the list as done.
  const std::string entry = ";" + guid;
  if (const auto at = list.find(entry); at != std::string::npos) {
    list.erase(at, entry.size());
  }
  DecrementAttempts(kSortTable, chain);
  DecrementAttempts(kDataTable, guid);
  keepActiveChain_ = true;
  // The current chain is treated apart below: it can still receive requests, so it is not closed
  // even when its lists are empty.
  if (list.empty() && chain != currentChain_) {
    // Must come before the next update, which reads the stored lists to find finished chains. A
    // chain with entries in another list stays open.
    repository_->Update(kSortTable, {{column, ""}}, SqlCondition{"guid = ?", {chain}});
    repository_->Update(kSortTable, {{"isUploaded", 1}},
                        SqlCondition{std::string("guid <> ? AND ") + kAllListsEmpty, {currentChain_, "", "", "", ""}});
    keepActiveChain_ = false;
    sessionPicks_ = 0;
    filePicks_ = 0;
    servedFromActive_ = 1;
    // Called for its effect, not its result: it moves activeChain_ on to another chain that has
    // entries, if there is one.
    SelectNextDataGuid();
    return true;
  }
  if (list.empty()) {
    // With this list of the current chain done, it keeps the turn only if no other chain is open.
    keepActiveChain_ = CountOpenChains() == 1;
  }
  servedFromActive_ = 0;
  sessionPicks_ = 0;
  filePicks_ = 0;
  repository_->Update(kSortTable, {{column, list}}, SqlCondition{"guid = ?", {chain}});
  return true;
}

// The file is opened here, in the constructor, so a queue that cannot be opened for a reason other
// than a lock throws from this call.
std::unique_ptr<UploadQueueService> MakeUploadQueue(const std::filesystem::path& dataDirectory, bool uploadsDisabled) {
  return std::make_unique<UploadQueue>(dataDirectory, uploadsDisabled);
}

}  // namespace kestrel::storage
