/*
 * Queues requests from calling threads and lets one worker drive them through libcurl. Start and
 * Cancel only append to lists under a mutex and wake the worker; Run takes those lists, has
 * Prepare turn each request into an easy handle, drives the multi handle and gives each ended
 * transfer to Complete. A Transfer has one owner at a time, first the pending list and then the
 * map of running transfers, and stays at one address while libcurl points into it.
 */
#include "Source/Network/http_client.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "Include/Utils/exception.h"

namespace kestrel::network {
namespace {

// libcurl's code for a transfer this client ended itself.
constexpr int kCancelledCode = CURLE_ABORTED_BY_CALLBACK;

void InitializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl hands the body over in pieces; returning any number other than the bytes received would
// make it fail the transfer.
std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

const char* MethodName(RequestMethod method) {
  switch (method) {
    case RequestMethod::Get: return "GET";
    case RequestMethod::Post: return "POST";
    case RequestMethod::Put: return "PUT";
    case RequestMethod::Delete: break;
  }
  return "DELETE";
}

}  // namespace

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

struct HttpClient::Impl {
  struct Transfer {
    std::uint64_t id = 0;
    HttpRequest request;
    Completion completion;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    std::string sentBody;
    HttpResponse response;
    char errorText[CURL_ERROR_SIZE] = {};

    // The easy handle goes first because it still refers to the header list and the mime data.
    ~Transfer() {
      if (easy) {
        curl_easy_cleanup(easy);
      }
      curl_slist_free_all(headers);
      curl_mime_free(mime);
    }
  };

  explicit Impl(HttpClientOptions opts) : options(std::move(opts)) {
    InitializeCurlOnce();
    multi = curl_multi_init();
    if (!multi) {
      throw Exception("HTTP client could not be set up");
    }
    worker = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "HttpClient");
      Run();
    });
  }

  // The worker is joined before the multi handle is freed, since Run uses that handle until it
  // returns. The client must not be destroyed from inside a completion, because the worker would
  // then join itself.
  ~Impl() {
    {
      std::lock_guard lock(mutex);
      quit = true;
    }
    curl_multi_wakeup(multi);
    worker.join();
    curl_multi_cleanup(multi);
  }

  void Wake() { curl_multi_wakeup(multi); }

  // Sets the handle up; an error text when the request cannot be sent.
  std::optional<std::string> Prepare(Transfer& t) {
    t.easy = curl_easy_init();
    if (!t.easy) {
      return "transfer could not be created";
    }
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) {
      curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());
    }
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count() * 1000));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytes);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t.response.body);
    // Stores the Transfer's address in the handle, so that Run can get from a finished handle back
    // to its map entry.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);

    for (const auto& [name, value] : t.request.headers) {
      // A line break would end the header early and begin another one; a colon in the name would
      // move the split between name and value.
      if (HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string::npos) {
        return fmt::format("header {} is malformed", name);
      }
      // libcurl takes a bare "Name:" as a request to drop that header; "Name;" is its form for
      // sending one with an empty value.
      const auto line = value.empty() ? name + ";" : name + ": " + value;
      t.headers = curl_slist_append(t.headers, line.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

    const RequestMethod method = t.request.method;
    if (auto* part = std::get_if<MultipartPart>(&t.request.body)) {
      t.mime = curl_mime_init(e);
      curl_mimepart* p = curl_mime_addpart(t.mime);
      curl_mime_name(p, part->name.c_str());
      const std::string& content = part->content ? *part->content : t.sentBody;
      curl_mime_data(p, content.data(), content.size());
      curl_mime_filename(p, part->fileName.c_str());
      curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
      return std::nullopt;
    }
    if (auto* raw = std::get_if<std::string>(&t.request.body)) {
      t.sentBody = *raw;
    } else if (auto* form = std::get_if<FormFields>(&t.request.body)) {
      // Escaping keeps separators inside values apart from the real ones: a = "1 2" and b = "x&y"
      // give a=1%202&b=x%26y.
      for (const auto& [name, value] : *form) {
        char* n = curl_easy_escape(e, name.data(), static_cast<int>(name.size()));
        char* v = curl_easy_escape(e, value.data(), static_cast<int>(value.size()));
        if (!t.sentBody.empty()) {
          t.sentBody += '&';
        }
        t.sentBody += fmt::format("{}={}", n ? n : "", v ? v : "");
        curl_free(n);
        curl_free(v);
      }
    } else if (method == RequestMethod::Get) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      return std::nullopt;
    }
    // The explicit size lets the body contain zero bytes. CURLOPT_POSTFIELDS keeps only the
    // pointer, so sentBody must not change while the transfer runs.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.sentBody.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.sentBody.c_str());
    // Setting the post fields already selects POST. This replaces only the method word, so PUT,
    // DELETE and a GET with a body share the same upload path.
    if (method != RequestMethod::Post) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, MethodName(method));
    }
    return std::nullopt;
  }

  // Frees the transfer and its libcurl handle before calling the completion. A handle that was
  // added to the multi handle must be removed from it before this is called.
  static void Complete(std::unique_ptr<Transfer> t, HttpResult result) {
    if (!t->completion) {
      return;
    }
    auto completion = std::move(t->completion);
    t.reset();
    try {
      completion(std::move(result));
    } catch (...) {
      // The caller's completion reports its own failures; the worker goes on.
    }
  }

  void Run() {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> adds;
      std::vector<std::uint64_t> cancels;
      bool quitting = false;
      {
        // Swapping the lists out keeps the lock short and lets completions call Start or Cancel,
        // which take the same mutex, without deadlock.
        std::lock_guard lock(mutex);
        adds.swap(pendingAdds);
        cancels.swap(pendingCancels);
        quitting = quit;
      }
      // Additions come before cancellations, so a transfer started and cancelled within one pass
      // is found in the map and completes as cancelled.
      for (auto& t : adds) {
        if (auto error = Prepare(*t)) {
          Complete(std::move(t), std::unexpected(HttpError{CURLE_FAILED_INIT, *error}));
          continue;
        }
        CURL* easy = t->easy;
        curl_multi_add_handle(multi, easy);
        running.emplace(t->id, std::move(t));
      }
      if (quitting) {
        cancels.clear();
        for (const auto& [id, t] : running) {
          cancels.push_back(id);
        }
      }
      for (const auto id : cancels) {
        auto it = running.find(id);
        if (it == running.end()) {
          continue;
        }
        auto t = std::move(it->second);
        running.erase(it);
        curl_multi_remove_handle(multi, t->easy);
        Complete(std::move(t), std::unexpected(HttpError{kCancelledCode, "transfer cancelled"}));
      }
      if (quitting) {
        return;
      }
      int active = 0;
      curl_multi_perform(multi, &active);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) {
          continue;
        }
        Transfer* raw = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
        // The result is read before the handle is removed, because removal invalidates the
        // message.
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(multi, message->easy_handle);
        auto it = running.find(raw->id);
        auto t = std::move(it->second);
        running.erase(it);
        if (code != CURLE_OK) {
          const std::string text = t->errorText[0] ? t->errorText : curl_easy_strerror(code);
          Complete(std::move(t), std::unexpected(HttpError{static_cast<int>(code), text}));
        } else {
          curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->response.status);
          HttpResponse response = std::move(t->response);
          Complete(std::move(t), std::move(response));
        }
      }
      // Sleeps until a socket is ready, a wake-up comes or a second passes. libcurl remembers a
      // wake-up sent before this call, so work queued during the pass is not held up.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  const HttpClientOptions options;
  CURLM* multi = nullptr;
  std::mutex mutex;
  bool quit = false;
  std::uint64_t nextId = 1;
  std::vector<std::unique_ptr<Transfer>> pendingAdds;
  std::vector<std::uint64_t> pendingCancels;
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> running;  // worker thread only
  std::thread worker;
};

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpClient::~HttpClient() = default;

// The completion may run before Start returns, so it must not count on the caller having stored
// the id yet.
std::uint64_t HttpClient::Start(HttpRequest request, Completion completion) {
  auto t = std::make_unique<Impl::Transfer>();
  t->request = std::move(request);
  t->completion = std::move(completion);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    t->id = id;
    impl_->pendingAdds.push_back(std::move(t));
  }
  impl_->Wake();
  return id;
}

// Only asks for the cancellation: the transfer may finish first, and then Run finds no entry and
// the completion keeps the real result.
void HttpClient::Cancel(std::uint64_t id) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->pendingCancels.push_back(id);
  }
  impl_->Wake();
}

}  // namespace kestrel::network
