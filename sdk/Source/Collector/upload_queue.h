#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Collector/sql_repository.h"
#include "Source/Collector/upload_queue_service.h"

namespace kestrel::event {
class QueueClock;
}

namespace kestrel::storage {

// Which list of a chain a collector address belongs to.
enum class UploadUrlKind : std::uint8_t {
  None = 0,
  Session = 1,
  SessionNfbs = 2,
  UploadMeta = 3,
  UploadFile = 4,
};

// The upload queue over the SQLite file "kestrel_local_db_v1.db" in the data
// folder. Requests are grouped in chains (one per session start); each chain
// keeps its pending requests in four lists, one per kind of address. GetNext
// decides which chain and list the next request comes from, RecordAttempt and
// ConfirmUpload keep the attempt counts, BeginChain closes finished chains and
// drops those that failed more than 300 times. Delivered requests leave their
// chain's list; their rows stay. Every public operation holds one lock, so
// calls from the server's thread and the uploader's context never overlap.
class UploadQueue final : public UploadQueueService {
 public:
  static constexpr std::string_view kDatabaseName = "kestrel_local_db_v1";
  static constexpr std::string_view kLegacyDatabaseName = "kestrel_local_db";
  static constexpr std::int32_t kAttemptLimit = 300;

  // How long opening waits for a lock that another program holds on the
  // database (SQLite's busy timeout, and the data folder's lock under which
  // library processes open, check and set aside the file one at a time).
  static constexpr std::chrono::milliseconds kDefaultOpenWait{3000};
  // How long a later try waits, on the uploader's context (the server's own
  // thread never waits: its calls keep what they store in memory). Tries
  // come at most once a second by the queue clock.
  static constexpr std::chrono::milliseconds kRetryOpenWait{200};

  // Opens (or creates) the database, creates missing tables, carries over the
  // open chains of a legacy "kestrel_local_db.db" and deletes that file. A
  // database file that is damaged, not a database, not a regular file (a
  // folder, a link, a FIFO: never opened), an SQLite file of another layout or
  // another program's (another application id, or, without one, tables that
  // are not the queue's) is renamed "<name>.damaged-<UTC time>" beside it,
  // logged with its path and the reason, and an empty queue is started (the
  // queue's file carries this library's application id); a file
  // that another program holds locked is never set aside. When it stays locked
  // past openWait, the queue starts closed: requests and chains are kept in
  // memory, nothing is handed out, and every later call tries again to open
  // it (then stores what was kept, in order). Any other failure to open it is
  // logged with the path and SQLite's message before it propagates. With
  // uploadsDisabled nothing is stored and nothing is handed out. Throws
  // detail::DatabaseRepositoryException or std::filesystem::filesystem_error;
  // a legacy file whose migration failed stays in place.
  UploadQueue(std::filesystem::path folder, bool uploadsDisabled,
              std::chrono::milliseconds openWait = kDefaultOpenWait);
  ~UploadQueue() override;
  UploadQueue(const UploadQueue&) = delete;
  UploadQueue& operator=(const UploadQueue&) = delete;

  void BeginChain() override;
  std::string Enqueue(const std::string& url, const std::string& data, network::RequestMethod method,
                      UploadDataType dataType) override;
  std::optional<UploadQueueItem> GetNext(UploadDataType dataType) override;
  void RecordAttempt(const std::string& guid, UploadDataType dataType, std::int32_t attempts) override;
  bool ConfirmUpload(const std::string& guid, UploadDataType dataType, bool succeeded) override;
  bool IsOpen() override;
  bool EnqueueChain(const std::vector<ChainRequest>& requests) override;
  std::optional<std::string> FindUrl(const std::string& part) override;

  // The kind of a collector address (the first of the four patterns found in it).
  static UploadUrlKind ClassifyUrl(std::string_view url);
  // The list column of a kind; empty for None.
  static std::string_view QueueColumnForKind(UploadUrlKind kind);
  // The entries of a list text: the pieces after each ";" ("a;b" gives b).
  static std::vector<std::string> SplitQueueList(std::string_view text);

 private:
  struct Candidate {
    std::string guid;
    std::int64_t attemptCount = 0;
    std::string list;
  };

  // A request stored while the database was not open (or locked elsewhere).
  struct KeptRequest {
    std::string guid;
    std::string chain;
    std::string url;
    std::string data;
    std::int64_t requestType = 0;
    UploadDataType dataType = UploadDataType::Json;
  };

  // Opens the database when it is not open, waiting at most `wait` for locks;
  // then stores what was kept. False while it stays locked elsewhere.
  bool EnsureOpen(std::chrono::milliseconds wait);
  bool OpenNow(std::chrono::milliseconds wait);
  void StoreKept();
  std::shared_ptr<SQLiteRepository> OpenDatabase(std::chrono::milliseconds wait);
  void MigrateLegacyIfPresent();
  void CreateTables();
  void MigrateLegacyDatabase();
  void AppendToChain(const std::string& guid, const std::string& chain, UploadUrlKind kind);
  std::size_t CountOpenChains();
  std::vector<Candidate> PickChains(std::int32_t limit);
  std::string SelectNextDataGuid();
  std::string TakeNextDataGuid();
  bool RemoveFromChain(const std::string& guid);
  void IncrementChainAttempts(const std::string& chain);
  void DecrementAttempts(std::string_view table, const std::string& guid);
  void AddToAttempts(std::string_view table, const std::string& guid, std::int64_t delta);
  void ResetPicks();

  std::mutex mutex_;
  const event::QueueClock& clock_;
  std::filesystem::path folder_;
  std::shared_ptr<SQLiteRepository> repository_;  // empty while not open
  // Chains begun and requests stored while the database was not open.
  std::vector<std::string> keptChains_;
  std::vector<KeptRequest> keptRequests_;
  // When a closed queue tries to open again (the queue clock's time).
  std::chrono::nanoseconds nextOpenTry_ = std::chrono::nanoseconds::min();
  std::string currentChain_;
  std::string currentDataGuid_;
  std::string activeChain_;
  std::int32_t servedFromActive_ = 0;
  std::int32_t maxServedFromActive_ = 2;
  std::int32_t attemptLimit_ = kAttemptLimit;
  std::int32_t sessionPicks_ = 0;
  std::int32_t filePicks_ = 0;
  bool keepActiveChain_ = true;
  bool uploadsDisabled_;
};

// The library's upload queue, for the session server's services.
std::unique_ptr<UploadQueueService> MakeUploadQueue(const std::filesystem::path& dataDirectory, bool uploadsDisabled);

}  // namespace kestrel::storage
