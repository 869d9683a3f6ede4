/*
 * Replaces the upload queue and the uploader with in-memory records, so a server can run without
 * sending or storing uploads. Each fake guards its changing state with one mutex, and the getters
 * return copies, so a test can inspect them while other threads go on recording. Callbacks and
 * periodic jobs are kept but not run here; the test fetches and calls them. To stop a caller
 * inside UploadPendingJson, a test calls HoldPendingJson beforehand, then WaitUntilHeld, and
 * finally Release.
 */
#include "support/fake_upload.h"

#include "support/fake_recorder.h"

namespace lumaro::test {

void FakeUploadQueue::BeginChain() {
  std::lock_guard lock(mutex_);
  ++chains_;
}

int FakeUploadQueue::Chains() const {
  std::lock_guard lock(mutex_);
  return chains_;
}

bool FakeUploadQueue::EnqueueChain(const std::vector<kestrel::storage::ChainRequest>& requests) {
  std::lock_guard lock(mutex_);
  if (!storeChains_) {
    return false;
  }
  storedChains_.push_back(requests);
  return true;
}

std::optional<std::string> FakeUploadQueue::FindUrl(const std::string& part) {
  std::lock_guard lock(mutex_);
  for (const auto& url : urls_) {
    // A case-sensitive substring match in the order of adding, so an empty part finds the first
    // url.
    if (url.find(part) != std::string::npos) {
      return url;
    }
  }
  return std::nullopt;
}

std::vector<std::vector<kestrel::storage::ChainRequest>> FakeUploadQueue::StoredChains() const {
  std::lock_guard lock(mutex_);
  return storedChains_;
}

void FakeUploadQueue::AddUrl(std::string url) {
  std::lock_guard lock(mutex_);
  urls_.push_back(std::move(url));
}

bool FakeUploadQueue::IsOpen() {
  std::lock_guard lock(mutex_);
  return open_;
}

void FakeUploadQueue::SetOpen(bool open) {
  std::lock_guard lock(mutex_);
  open_ = open;
}

void FakeUploadQueue::SetStoreChains(bool store) {
  std::lock_guard lock(mutex_);
  storeChains_ = store;
}

void FakeUploader::SetTokenProvider(std::function<std::string()> provider) {
  std::lock_guard lock(mutex_);
  tokenProvider_ = std::move(provider);
  calls_.emplace_back("SetTokenProvider");
}

void FakeUploader::UploadJson(std::string url, std::string body, kestrel::network::RequestMethod type,
                              kestrel::concurrency::UploadCallback callback) {
  std::lock_guard lock(mutex_);
  json_.push_back({std::move(url), std::move(body), type, std::move(callback)});
  calls_.emplace_back("UploadJson");
}

void FakeUploader::UploadFile(std::string url, std::filesystem::path file,
                              kestrel::concurrency::UploadCallback callback) {
  std::lock_guard lock(mutex_);
  files_.push_back({std::move(url), std::move(file), std::move(callback)});
  calls_.emplace_back("UploadFile");
}

void FakeUploader::UploadPendingJson(kestrel::concurrency::UploadCallback callback) {
  // A unique_lock, because the wait below must give up the mutex; otherwise Release could not get
  // in to clear hold_.
  std::unique_lock lock(mutex_);
  if (hold_) {
    // Set under the lock before notifying, so WaitUntilHeld either sees it already or is woken by
    // it.
    held_ = true;
    holdChanged_.notify_all();
    holdChanged_.wait(lock, [this] { return !hold_; });
  }
  // Recorded only after the hold ends: while the caller is held, Calls does not list this call and
  // PendingJsonCallback still gives the earlier callback.
  pendingJson_ = std::move(callback);
  calls_.emplace_back("UploadPendingJson");
}

void FakeUploader::UploadPendingFiles(kestrel::concurrency::UploadCallback callback) {
  std::lock_guard lock(mutex_);
  // Only the latest callback is kept, while calls_ gains an entry for each call.
  pendingFiles_ = std::move(callback);
  calls_.emplace_back("UploadPendingFiles");
}

void FakeUploader::SchedulePeriodic(float periodSec, std::function<void()> job) {
  std::lock_guard lock(mutex_);
  periodic_.push_back({periodSec, std::move(job)});
  calls_.emplace_back("SchedulePeriodic");
}

std::vector<FakeUploader::JsonUpload> FakeUploader::Json() const {
  std::lock_guard lock(mutex_);
  return json_;
}

std::vector<FakeUploader::FileUpload> FakeUploader::Files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

std::vector<FakeUploader::Periodic> FakeUploader::PeriodicJobs() const {
  std::lock_guard lock(mutex_);
  return periodic_;
}

kestrel::concurrency::UploadCallback FakeUploader::PendingJsonCallback() const {
  std::lock_guard lock(mutex_);
  return pendingJson_;
}

kestrel::concurrency::UploadCallback FakeUploader::PendingFilesCallback() const {
  std::lock_guard lock(mutex_);
  return pendingFiles_;
}

std::string FakeUploader::Token() const {
  std::function<std::string()> provider;
  {
    std::lock_guard lock(mutex_);
    // Copied out so that the provider runs without the lock; one that calls back into this
    // uploader would otherwise deadlock on the mutex.
    provider = tokenProvider_;
  }
  return provider ? provider() : std::string();
}

void FakeUploader::HoldPendingJson() {
  std::lock_guard lock(mutex_);
  hold_ = true;
}

void FakeUploader::WaitUntilHeld() {
  std::unique_lock lock(mutex_);
  holdChanged_.wait(lock, [this] { return held_; });
}

void FakeUploader::Release() {
  std::lock_guard lock(mutex_);
  hold_ = false;
  holdChanged_.notify_all();
}

std::vector<std::string> FakeUploader::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Each factory makes a new fake per call. The uploader ignores the queue it is given, so nothing
// passes from one to the other.
kestrel::session::ServerServices FakeStorageServices() {
  kestrel::session::ServerServices services;
  services.makeUploadQueue = [](const std::filesystem::path& dir, bool flag) {
    return std::make_unique<FakeUploadQueue>(dir, flag);
  };
  services.makeUploader = [](kestrel::storage::UploadQueueService&, const std::filesystem::path&) {
    return std::make_unique<FakeUploader>();
  };
  services.makeRecorder = [](const std::filesystem::path& folder) { return std::make_unique<FakeRecorder>(folder); };
  return services;
}

}  // namespace lumaro::test
