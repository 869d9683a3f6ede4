#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Source/Collector/upload_queue_service.h"
#include "Source/Collector/uploader_service.h"
#include "Source/Session/server_services.h"

namespace lumaro::test {

// An upload queue that counts the chains begun and stores nothing.
class FakeUploadQueue final : public kestrel::storage::UploadQueueService {
 public:
  FakeUploadQueue(std::filesystem::path dataDirectory, bool flag)
      : dataDirectory(std::move(dataDirectory)), flag(flag) {}
  void BeginChain() override;
  std::string Enqueue(const std::string&, const std::string&, kestrel::network::RequestMethod,
                      kestrel::storage::UploadDataType) override {
    return {};
  }
  std::optional<kestrel::storage::UploadQueueItem> GetNext(kestrel::storage::UploadDataType) override {
    return std::nullopt;
  }
  void RecordAttempt(const std::string&, kestrel::storage::UploadDataType, std::int32_t) override {}
  bool ConfirmUpload(const std::string&, kestrel::storage::UploadDataType, bool) override { return false; }
  bool IsOpen() override;
  // What IsOpen answers (true by default).
  void SetOpen(bool open);
  // Records the chain, unless SetStoreChains(false) made it refuse.
  bool EnqueueChain(const std::vector<kestrel::storage::ChainRequest>& requests) override;
  // The address of the first url given to AddUrl that contains the text.
  std::optional<std::string> FindUrl(const std::string& part) override;
  int Chains() const;
  // The chains stored whole, in order.
  std::vector<std::vector<kestrel::storage::ChainRequest>> StoredChains() const;
  void AddUrl(std::string url);
  // What EnqueueChain answers (true: stored).
  void SetStoreChains(bool store);

  const std::filesystem::path dataDirectory;
  const bool flag;

 private:
  mutable std::mutex mutex_;
  int chains_ = 0;
  bool storeChains_ = true;
  bool open_ = true;
  std::vector<std::vector<kestrel::storage::ChainRequest>> storedChains_;
  std::vector<std::string> urls_;
};

// An uploader that records every call and keeps the callbacks, so a test can
// hand results to them as the uploader's context would. Thread-safe.
class FakeUploader final : public kestrel::concurrency::UploaderService {
 public:
  struct JsonUpload {
    std::string url;
    std::string body;
    kestrel::network::RequestMethod type;
    kestrel::concurrency::UploadCallback callback;
  };
  struct FileUpload {
    std::string url;
    std::filesystem::path file;
    kestrel::concurrency::UploadCallback callback;
  };
  struct Periodic {
    float periodSec;
    std::function<void()> job;
  };

  void SetTokenProvider(std::function<std::string()> provider) override;
  void UploadJson(std::string url, std::string body, kestrel::network::RequestMethod type,
                  kestrel::concurrency::UploadCallback callback) override;
  void UploadFile(std::string url, std::filesystem::path file, kestrel::concurrency::UploadCallback callback) override;
  void UploadPendingJson(kestrel::concurrency::UploadCallback callback) override;
  void UploadPendingFiles(kestrel::concurrency::UploadCallback callback) override;
  void SchedulePeriodic(float periodSec, std::function<void()> job) override;

  // Copies of what was recorded so far.
  std::vector<JsonUpload> Json() const;
  std::vector<FileUpload> Files() const;
  std::vector<Periodic> PeriodicJobs() const;
  kestrel::concurrency::UploadCallback PendingJsonCallback() const;
  kestrel::concurrency::UploadCallback PendingFilesCallback() const;
  // The token the installed provider gives now; empty without a provider.
  std::string Token() const;
  // Every call in order, e.g. "UploadPendingJson", "SchedulePeriodic".
  std::vector<std::string> Calls() const;

  // Makes the next UploadPendingJson wait until Release (a caller held in
  // the middle of its work); WaitUntilHeld returns once it is waiting.
  void HoldPendingJson();
  void WaitUntilHeld();
  void Release();

 private:
  mutable std::mutex mutex_;
  std::condition_variable holdChanged_;
  bool hold_ = false;
  bool held_ = false;
  std::function<std::string()> tokenProvider_;
  std::vector<JsonUpload> json_;
  std::vector<FileUpload> files_;
  std::vector<Periodic> periodic_;
  kestrel::concurrency::UploadCallback pendingJson_;
  kestrel::concurrency::UploadCallback pendingFiles_;
  std::vector<std::string> calls_;
};

// Server services that store nothing: the fake upload queue and uploader and
// the fake recorder, for an in-process server in tests.
kestrel::session::ServerServices FakeStorageServices();

}  // namespace lumaro::test
