#pragma once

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

  // Opens (or creates) the database, creates missing tables, carries over the
  // open chains of a legacy "kestrel_local_db.db" and deletes that file. A
  // database file that is damaged, not a database (or a folder), or an SQLite
  // file of another layout is renamed "<name>.damaged-<UTC time>" beside it,
  // logged with its path and the reason, and an empty queue is started; any
  // other failure to open it is logged with the path and SQLite's message
  // before it propagates. With
  // uploadsDisabled nothing is stored and nothing is handed out. Throws
  // detail::DatabaseRepositoryException or std::filesystem::filesystem_error;
  // a legacy file whose migration failed stays in place.
  UploadQueue(std::filesystem::path folder, bool uploadsDisabled);
  ~UploadQueue() override;
  UploadQueue(const UploadQueue&) = delete;
  UploadQueue& operator=(const UploadQueue&) = delete;

  void BeginChain() override;
  std::string Enqueue(const std::string& url, const std::string& data, network::RequestMethod method,
                      UploadDataType dataType) override;
  std::optional<UploadQueueItem> GetNext(UploadDataType dataType) override;
  void RecordAttempt(const std::string& guid, UploadDataType dataType, std::int32_t attempts) override;
  bool ConfirmUpload(const std::string& guid, UploadDataType dataType, bool succeeded) override;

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

  std::shared_ptr<SQLiteRepository> OpenDatabase();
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
  std::filesystem::path folder_;
  std::shared_ptr<SQLiteRepository> repository_;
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
