#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/demo_backend/certificate_authority.h"

namespace lumaro::test {

class BackendModel;

// The backend for tests: an HTTPS server on 127.0.0.1 (a free port) with a certificate
// from the given test authority. It records every request, and answers
//   1. from the script of the request's route (method and path), in order; else
//   2. from its token model: POST /auth/signin issues a token pair, POST /auth/refresh
//      rotates a valid refresh token into a new pair (the old pair is stale) and answers
//      {"success": false} for any other; outside /auth a request without a valid bearer
//      gets 401 (unless `requireBearer` is off); else
//   3. 200 {"success": true}.
// Given a BackendModel, step 2 and 3 are the model's answer instead (the backend of the
// demonstration and the end-to-end roads); scripts still come first.
// Thread-safe; the server runs on its own thread.
class FakeBackend {
 public:
  struct Reply {
    int status = 200;
    // The body as sent: JSON text, "null", or none for an empty body.
    std::optional<std::string> body = R"({"success": true})";
    // Real time the server waits before it answers.
    std::chrono::milliseconds delay{0};
    // Closes the connection instead of answering.
    bool drop = false;
    std::string contentType = "application/json";
  };
  struct Request {
    std::string method;
    std::string path;
    std::string query;  // raw, as sent
    std::string body;
    std::string authorization;
  };
  struct TokenPair {
    std::string access;
    std::string refresh;
  };

  explicit FakeBackend(TestCertificateAuthority& authority);
  // Answers from `model` where no script matches; listens on `port` (0: a free one).
  FakeBackend(TestCertificateAuthority& authority, std::shared_ptr<BackendModel> model, int port = 0);
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  // "https://127.0.0.1:<port>"
  std::string BaseUrl() const;
  std::string Url(const std::string& path) const { return BaseUrl() + path; }

  void Script(const std::string& method, const std::string& path, std::vector<Reply> replies);
  void ClearScripts();
  std::vector<Request> Requests() const;
  std::vector<Request> Requests(const std::string& path) const;
  void ClearRequests();

  // The token model.
  TokenPair IssuePair();
  // Every access token issued so far becomes stale (refresh tokens stay valid).
  void ExpireAccessTokens();
  bool IsValidAccess(const std::string& token) const;
  int RefreshCount() const;
  void SetRequireBearer(bool required);

 private:
  struct Server;
  Reply Answer(const Request& request);
  TokenPair IssuePairLocked();
  void Start(TestCertificateAuthority& authority, int port);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::deque<Reply>> scripts_;
  std::vector<Request> requests_;
  std::set<std::string> validAccess_;
  std::map<std::string, std::string> refreshToAccess_;  // valid refresh tokens
  int issued_ = 0;
  int refreshes_ = 0;
  bool requireBearer_ = true;
  int port_ = 0;
  std::shared_ptr<BackendModel> model_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

}  // namespace lumaro::test
