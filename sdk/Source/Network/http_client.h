#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Source/Network/request_method.h"

namespace kestrel::network {

// Header names compare without regard to letter case.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using HttpHeaders = std::map<std::string, std::string, HeaderNameLess>;

// One part of a multipart/form-data body, with a file name and no content type of its own.
struct MultipartPart {
  std::string name;
  std::string fileName;
  std::shared_ptr<const std::string> content;
};

// URL-encoded form fields, sent in name order.
using FormFields = std::map<std::string, std::string>;

struct HttpRequest {
  RequestMethod method = RequestMethod::Get;
  std::string url;
  HttpHeaders headers;
  // Nothing, a raw body sent unchanged, form fields, or one multipart part
  // (always sent as POST).
  std::variant<std::monostate, std::string, FormFields, MultipartPart> body;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// A transfer that ended without a reply: libcurl's error code and its text.
struct HttpError {
  int code = 0;
  std::string message;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

struct HttpClientOptions {
  // Certificate authorities to trust; the system's store when empty.
  std::string caFile;
  // A connection not made within this time fails.
  std::chrono::seconds connectTimeout{30};
  // A transfer slower than lowSpeedBytes per second for lowSpeedTime fails.
  long lowSpeedBytes = 1;
  std::chrono::seconds lowSpeedTime{60};
};

// An asynchronous HTTP client over libcurl's multi interface: one worker
// thread ("HttpClient") runs every transfer. Peer and host verification of TLS
// are always on; libcurl's diagnostics stay off (they would print the
// request's headers). Not copyable.
class HttpClient {
 public:
  using Completion = std::function<void(HttpResult)>;

  // Starts the worker thread. Throws kestrel::Exception when libcurl cannot be set up.
  explicit HttpClient(HttpClientOptions options = {});
  // Cancels every running transfer (each completes with an error), then joins the thread.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a transfer; `completion` runs once on the worker thread when it
  // ends, is cancelled, or cannot be started. Returns the transfer's id.
  std::uint64_t Start(HttpRequest request, Completion completion);
  // Ends a running transfer; its completion gets an error. Unknown ids are ignored.
  void Cancel(std::uint64_t id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrel::network
