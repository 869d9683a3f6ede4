#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <string>
#include <variant>

#include "Source/Network/http_client.h"
#include "Source/Network/request_method.h"

namespace kestrel::network {

// A JSON text sent unchanged with "Content-Type: application/json".
struct JsonBody {
  std::string text;
};

// A file uploaded as the multipart part "file" (UTF-8 path).
struct FileBody {
  std::string path;
};

struct NetworkRequest {
  std::string url;
  HttpHeaders headers;
  RequestMethod method = RequestMethod::Get;  // a file body is always sent with POST
  std::variant<std::monostate, JsonBody, FileBody, FormFields> body;
};

// The reply body, whatever the HTTP status, or the transfer's error.
using RequestResult = std::expected<std::string, std::exception_ptr>;
using RequestCompletion = std::function<void(RequestResult)>;

// Performs the library's requests to the data collector on its own HTTP
// client (one worker thread). Any reply that arrives is the result; only
// transport failures, and a file that cannot be read, are errors. Destroying
// the service cancels the transfers still running: their completions get an
// error.
class NetworkService {
 public:
  explicit NetworkService(HttpClientOptions options = {});

  // Starts the request; `completion` runs once, on the client's worker thread
  // (or on the calling thread when a file cannot be read). Transport errors
  // arrive as kestrel::Exception "cpr error {code}".
  void PerformRequest(NetworkRequest request, RequestCompletion completion);

  // Turns the HTTP client's result into the request's result.
  static HttpClient::Completion cprCallback(RequestCompletion completion);

 private:
  void PerformFileRequest(NetworkRequest request, RequestCompletion completion);

  HttpClient client_;
};

}  // namespace kestrel::network
