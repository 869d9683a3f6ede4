#include "Source/Collector/uploader.h"

#include <chrono>
#include <deque>

#include <nlohmann/json.hpp>

#include "Include/Utils/exception.h"
#include "Source/Collector/sql_repository.h"
#include "Source/Core/timed_worker.h"
#include "Source/Network/network_service.h"
#include "Source/Network/upload_address.h"
#include "Source/Utils/environment.h"

namespace kestrel::concurrency {
namespace {

using namespace std::chrono_literals;
using storage::UploadDataType;

constexpr auto kRetryDelay = 25s;
constexpr auto kNextDelay = 2500ms;

bool Is401(const nlohmann::json& reply, const char* member) {
  const auto it = reply.find(member);
  return it != reply.end() && it->get<int>() == 401;
}

// A store failure with what SQLite said, which the repository's what() leaves out.
std::string StoreFailure(const std::exception& e) {
  if (const auto* database = dynamic_cast<const kestrel::detail::DatabaseRepositoryException*>(&e)) {
    return fmt::format("{} ({}: {})", e.what(), database->DatabaseName(), database->SqliteMessage());
  }
  return e.what();
}

}  // namespace

struct Uploader::Impl {
  using TimedWorker = event::detail::TimedWorker;

  struct Loop {
    UploadDataType type;
    UploadCallback callback;
  };

  Impl(Uploader& owner, const std::filesystem::path& logFolder, network::HttpClientOptions http)
      : owner(owner),
        logger(std::make_shared<spdlog::logger>(utils::CreateLogger("Uploader", logFolder, std::nullopt, "Logs"))),
        worker("Uploader", logger),
        network(std::move(http)) {}

  ~Impl() {
    // Stop the tasks first, then store what was handed over and not stored yet
    // (a session's last description and files come right before a disconnect);
    // then the network service cancels a running transfer, whose completion
    // finds the context closed.
    worker.Stop([this] {
      while (auto store = TakeStore()) {
        store();
      }
    });
  }

  // Queues a store task; the context runs them in order, and whatever has not
  // run when the uploader goes is run by the destructor.
  void Store(TimedWorker::Job store, const char* failure) {
    {
      std::lock_guard lock(storesMutex);
      stores.push_back(std::move(store));
    }
    Start(
        [this] {
          if (auto next = TakeStore()) {
            next();
          }
        },
        failure);
  }

  TimedWorker::Job TakeStore() {
    std::lock_guard lock(storesMutex);
    if (stores.empty()) {
      return nullptr;
    }
    auto next = std::move(stores.front());
    stores.pop_front();
    return next;
  }

  // Starts a task on the context; logs `failure` when it cannot be started.
  void Start(TimedWorker::Job job, const char* failure) {
    try {
      worker.Post(std::move(job));
    } catch (const std::exception& e) {
      logger->error(fmt::runtime(failure), e.what());
    }
  }

  void Report(const Loop& loop, UploadResult result) {
    try {
      loop.callback(std::move(result));
    } catch (const std::exception& e) {
      logger->error("Upload callback failed: {}", e.what());
    } catch (...) {
      logger->error("Upload callback failed");
    }
  }

  void Next(const std::shared_ptr<Loop>& loop, std::chrono::nanoseconds delay) {
    worker.Post([this, loop] { Iterate(loop); }, delay);
  }

  // The next pass is scheduled before the report, so whoever hears the
  // outcome finds the wait already running.
  void Fail(const std::shared_ptr<Loop>& loop, std::exception_ptr error) {
    Next(loop, kRetryDelay);
    Report(*loop, std::unexpected(std::move(error)));
  }

  // One pass of a delivery loop, on the context.
  void Iterate(const std::shared_ptr<Loop>& loop) {
    UploadRequest request;
    try {
      // Without a token (nobody signed in, or a refresh under way) nothing goes: the
      // requests wait in the queue, their attempts uncounted, for the next token.
      if (owner.Token().empty()) {
        Next(loop, kRetryDelay);
        return;
      }
      auto item = owner.queue_.GetNext(loop->type);
      if (!item) {
        Next(loop, kRetryDelay);
        return;
      }
      owner.queue_.RecordAttempt(item->guid, loop->type, item->attemptCount + 1);
      request = UploadRequest{item->url, item->data, static_cast<network::RequestMethod>(item->requestType), loop->type,
                              item->guid};
      SendToCollector(std::move(request), loop);
    } catch (...) {
      Fail(loop, std::current_exception());
    }
  }

  void SendToCollector(UploadRequest request, const std::shared_ptr<Loop>& loop) {
    // The token goes only to https addresses (a stored request may come from
    // an older database); a refused request stays queued.
    if (!network::IsAcceptedUploadBase(request.url)) {
      throw Exception("Upload refused, uploads need an https address");
    }
    network::NetworkRequest out;
    out.url = request.url;
    out.headers.emplace("Token", owner.Token());
    out.method = request.requestType;
    if (request.dataType == UploadDataType::Json) {
      out.body = network::JsonBody{request.data};
    } else if (request.dataType == UploadDataType::File) {
      out.body = network::FileBody{request.data};
    }
    network.PerformRequest(std::move(out), [this, loop, request = std::move(request)](network::RequestResult reply) {
      // On the HTTP client's thread: back onto the context. A closed context
      // drops the result; the request stays queued.
      worker.Post(
          [this, loop, request, reply = std::move(reply)]() mutable { Finish(loop, request, std::move(reply)); });
    });
  }

  void Finish(const std::shared_ptr<Loop>& loop, const UploadRequest& request, network::RequestResult reply) {
    if (!reply) {
      Fail(loop, reply.error());
      return;
    }
    std::string text;
    try {
      text = owner.WriteConfirmToDB(JudgeReply(request, std::move(*reply)));
    } catch (...) {
      Fail(loop, std::current_exception());
      return;
    }
    Next(loop, kNextDelay);
    Report(*loop, std::move(text));
  }

  Uploader& owner;
  std::shared_ptr<spdlog::logger> logger;
  std::mutex storesMutex;
  std::deque<TimedWorker::Job> stores;  // guarded by storesMutex
  TimedWorker worker;
  network::NetworkService network;
};

Uploader::Uploader(storage::UploadQueueService& queue, const std::filesystem::path& logFolder,
                   network::HttpClientOptions http)
    : queue_(queue), impl_(std::make_unique<Impl>(*this, logFolder, std::move(http))) {}

Uploader::~Uploader() = default;

void Uploader::SetTokenProvider(std::function<std::string()> provider) {
  std::lock_guard lock(tokenMutex_);
  tokenProvider_ = std::move(provider);
}

std::string Uploader::Token() {
  std::function<std::string()> provider;
  {
    std::lock_guard lock(tokenMutex_);
    provider = tokenProvider_;
  }
  return provider();  // std::bad_function_call without a provider
}

void Uploader::UploadJson(std::string url, std::string body, network::RequestMethod type, UploadCallback) {
  impl_->logger->debug("Upload JSON: url {}, {}", url, static_cast<int>(type));
  impl_->Store(
      [this, url = std::move(url), body = std::move(body), type] {
        try {
          queue_.Enqueue(url, body, type, UploadDataType::Json);
        } catch (const std::exception& e) {
          impl_->logger->error("Failed to store JSON upload: {}", StoreFailure(e));
        }
      },
      "Failed to upload JSON: {}");
}

void Uploader::UploadFile(std::string url, std::filesystem::path file, UploadCallback) {
  impl_->logger->debug("Upload file: url {}, path {}/{}", url, file.parent_path().filename().string(),
                       file.filename().string());
  std::string path(reinterpret_cast<const char*>(file.u8string().c_str()));
  impl_->Store(
      [this, url = std::move(url), path = std::move(path)] {
        try {
          queue_.Enqueue(url, path, network::RequestMethod::Post, UploadDataType::File);
        } catch (const std::exception& e) {
          impl_->logger->error("Failed to store file upload: {}", StoreFailure(e));
        }
      },
      "Failed to upload file: {}");
}

void Uploader::UploadPendingJson(UploadCallback callback) {
  impl_->logger->debug("Upload pending JSON");
  auto loop = std::make_shared<Impl::Loop>(Impl::Loop{UploadDataType::Json, std::move(callback)});
  impl_->Start([this, loop] { impl_->Iterate(loop); }, "Failed to upload pending JSON: {}");
}

void Uploader::UploadPendingFiles(UploadCallback callback) {
  impl_->logger->debug("Upload pending file");
  auto loop = std::make_shared<Impl::Loop>(Impl::Loop{UploadDataType::File, std::move(callback)});
  impl_->Start([this, loop] { impl_->Iterate(loop); }, "Failed to upload pending file: {}");
}

void Uploader::SchedulePeriodic(float periodSec, std::function<void()> job) {
  const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(periodSec * 1e9F));
  try {
    impl_->worker.PostRepeating(
        [this, job = std::move(job)] {
          try {
            job();
          } catch (const std::exception& e) {
            impl_->logger->error("Periodic job failed: {}", e.what());
          }
        },
        period, nullptr, std::chrono::nanoseconds::zero());
  } catch (const std::exception& e) {
    impl_->logger->error("Failed to queue periodic job: {}", e.what());
  }
}

Uploader::UploadResponse Uploader::JudgeReply(const UploadRequest& request, std::string replyText) {
  const auto reply = nlohmann::json::parse(replyText);
  if (reply.is_object()) {
    const auto success = reply.find("success");
    if (success != reply.end() && !success->is_null()) {
      // A refusal is not a delivery: the request stays queued.
      if (*success == false) {
        throw Exception(replyText);
      }
      return UploadResponse{request.url, request.guid, request.dataType, std::move(replyText)};
    }
    if (Is401(reply, "code") || Is401(reply, "statusCode")) {
      throw detail::InvalidTokenError();
    }
  }
  throw Exception(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string Uploader::WriteConfirmToDB(UploadResponse response) {
  if (!queue_.ConfirmUpload(response.guid, response.dataType, true)) {
    throw Exception("Upload confirmation failed");
  }
  return std::move(response.text);
}

std::unique_ptr<UploaderService> MakeUploader(storage::UploadQueueService& queue,
                                              const std::filesystem::path& dataDirectory) {
  return std::make_unique<Uploader>(queue, dataDirectory);
}

}  // namespace kestrel::concurrency
