#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Source/Collector/upload_queue_service.h"
#include "Source/Collector/uploader_service.h"
#include "Source/Network/http_client.h"

namespace kestrel::concurrency {

namespace detail {

// The queue had nothing to hand to a delivery loop.
class ExceptionEmptyUpload : public std::runtime_error {
 public:
  ExceptionEmptyUpload() : std::runtime_error("Current data for upload is empty") {}
};

}  // namespace detail

// Delivers the upload queue's requests to the data collector. It runs on its
// own context, the thread "Uploader", whose waits follow the queue clock: a
// store task per UploadJson/UploadFile, two delivery loops (JSON and files)
// and the periodic job. While the token provider gives an empty token a delivery
// loop sends nothing and only waits. A delivery loop takes one request, counts the attempt,
// sends it with the access token in the "Token" header and, when the
// collector's reply has a true "success", confirms it in the queue; then it
// waits 2.5 s. After a failure, or when nothing is pending, it waits 25 s; a
// failed request stays queued. Errors escaping a task, a callback or the job
// are logged and the loops go on. Destruction stops every task, stores the
// requests handed over but not stored yet, cancels a running transfer (its
// request stays queued) and waits for all of them. The queue must outlive the
// uploader.
class Uploader final : public UploaderService {
 public:
  struct UploadRequest {
    std::string url;
    std::string data;  // the JSON body, or the UTF-8 path of the file
    network::RequestMethod requestType = network::RequestMethod::Post;
    storage::UploadDataType dataType = storage::UploadDataType::Json;
    std::string guid;
  };
  struct UploadResponse {
    std::string url;
    std::string guid;
    storage::UploadDataType dataType = storage::UploadDataType::Json;
    std::string text;
  };

  // Logs to "Uploader.log" in logFolder's "Logs" folder. `http` sets the
  // transfers' trust store and limits.
  Uploader(storage::UploadQueueService& queue, const std::filesystem::path& logFolder,
           network::HttpClientOptions http = {});
  ~Uploader() override;
  Uploader(const Uploader&) = delete;
  Uploader& operator=(const Uploader&) = delete;

  // Callable from any thread; the provider is called on the uploader's context.
  void SetTokenProvider(std::function<std::string()> provider) override;
  // Only store the request; the callback is released without being called.
  void UploadJson(std::string url, std::string body, network::RequestMethod type, UploadCallback callback) override;
  void UploadFile(std::string url, std::filesystem::path file, UploadCallback callback) override;
  void UploadPendingJson(UploadCallback callback) override;
  void UploadPendingFiles(UploadCallback callback) override;
  // The first run is at once; each next one is due a period after the last ended.
  void SchedulePeriodic(float periodSec, std::function<void()> job) override;

  // The collector's verdict on a reply: the response when "success" is true;
  // detail::InvalidTokenError when "code" or "statusCode" is 401; otherwise a
  // kestrel::Exception carrying the reply. A reply that is not JSON throws the
  // parser's error.
  static UploadResponse JudgeReply(const UploadRequest& request, std::string replyText);

 private:
  struct Impl;
  // Confirms a delivered request; throws kestrel::Exception when the queue did not take it.
  std::string WriteConfirmToDB(UploadResponse response);
  std::string Token();

  storage::UploadQueueService& queue_;
  std::mutex tokenMutex_;
  std::function<std::string()> tokenProvider_;
  std::unique_ptr<Impl> impl_;
};

// The library's uploader, for the session server's services.
std::unique_ptr<UploaderService> MakeUploader(storage::UploadQueueService& queue,
                                              const std::filesystem::path& dataDirectory);

}  // namespace kestrel::concurrency
