/*
 * Turns a NetworkRequest into an HttpRequest, starts it on the HTTP client and reduces the outcome
 * to a reply body or an exception pointer. PerformRequest handles JSON and form bodies itself and
 * passes file bodies to PerformFileRequest, which loads the file before the transfer starts; both
 * routes wrap the caller's completion with cprCallback.
 */
#include "Source/Network/network_service.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "Include/Utils/exception.h"

namespace kestrel::network {
namespace {

std::shared_ptr<const std::string> ReadWholeFile(const std::string& utf8Path) {
  // Going through u8string makes the path read as UTF-8 even where the platform's narrow encoding
  // differs.
  const std::filesystem::path path(std::u8string(utf8Path.begin(), utf8Path.end()));
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw Exception(fmt::format("Cannot open file {}", path.filename().string()));
  }
  const auto size = std::filesystem::file_size(path);
  auto content = std::make_shared<std::string>(static_cast<std::size_t>(size), '\0');
  // An empty file gives an empty string; a file that shrank after its size was taken makes the
  // read fail and throws.
  if (!in.read(content->data(), static_cast<std::streamsize>(size))) {
    throw Exception(fmt::format("Cannot read file {}", path.filename().string()));
  }
  return content;
}

// Accepts both separators on every platform: "C:\data/rec.bin" gives "rec.bin", and a path without
// a separator is returned whole.
std::string LastPathComponent(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replaces a header of that name in any letter case.
void SetHeader(HttpHeaders& headers, const std::string& name, std::string value) {
  // emplace keeps an existing entry, so the old one must go first.
  headers.erase(name);
  headers.emplace(name, std::move(value));
}

}  // namespace

NetworkService::NetworkService(HttpClientOptions options) : client_(std::move(options)) {}

HttpClient::Completion NetworkService::cprCallback(RequestCompletion completion) {
  return [completion = std::move(completion)](HttpResult result) {
    if (!result) {
      // The error object is made before the hand-off, so that no copy of it
      // is released on this thread while the receiver reads it.
      auto error = std::make_exception_ptr(Exception(fmt::format("cpr error {}", result.error().code)));
      completion(std::unexpected(std::move(error)));
      return;
    }
    // A reply with any HTTP status, 404 included, arrives here, and only its body is passed on.
    completion(std::move(result->body));
  };
}

void NetworkService::PerformRequest(NetworkRequest request, RequestCompletion completion) {
  if (std::holds_alternative<FileBody>(request.body)) {
    PerformFileRequest(std::move(request), std::move(completion));
    return;
  }
  HttpRequest http;
  http.method = request.method;
  http.url = std::move(request.url);
  http.headers = std::move(request.headers);
  if (auto* json = std::get_if<JsonBody>(&request.body)) {
    SetHeader(http.headers, "Content-Type", "application/json");
    http.body = std::move(json->text);
  } else if (auto* form = std::get_if<FormFields>(&request.body)) {
    http.body = std::move(*form);
  }
  client_.Start(std::move(http), cprCallback(std::move(completion)));
}

void NetworkService::PerformFileRequest(NetworkRequest request, RequestCompletion completion) {
  HttpRequest http;
  // A file that cannot be read is reported through the completion on the calling thread, before
  // this method returns; transfer results come on the client's worker thread.
  try {
    const auto& path = std::get<FileBody>(request.body).path;
    http.body = MultipartPart{"file", LastPathComponent(path), ReadWholeFile(path)};
    http.method = RequestMethod::Post;
    http.url = std::move(request.url);
    http.headers = std::move(request.headers);
    SetHeader(http.headers, "Content-Type", "multipart/form-data");
  } catch (const std::exception&) {
    completion(std::unexpected(std::current_exception()));
    return;
  }
  client_.Start(std::move(http), cprCallback(std::move(completion)));
}

}  // namespace kestrel::network
