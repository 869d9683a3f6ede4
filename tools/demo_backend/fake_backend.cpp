#include "tools/demo_backend/fake_backend.h"

#include "tools/demo_backend/backend_model.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <random>
#include <stdexcept>

namespace lumaro::test {

struct FakeBackend::Server {
  Server(X509* cert, EVP_PKEY* key) : https(cert, key) {}
  httplib::SSLServer https;
};

FakeBackend::FakeBackend(TestCertificateAuthority& authority) { Start(authority, 0); }

FakeBackend::FakeBackend(TestCertificateAuthority& authority, std::shared_ptr<BackendModel> model, int port)
    : model_(std::move(model)) {
  Start(authority, port);
}

void FakeBackend::Start(TestCertificateAuthority& authority, int port) {
  auto identity = authority.IssueServerIdentity();
  // The server's TLS context takes its own references to the certificate and key, so the local
  // identity may be released when Start returns.
  server_ = std::make_unique<Server>(identity.certificate.get(), identity.key.get());
  if (!server_->https.is_valid()) throw std::runtime_error("fake backend: server");
  // Small answers go out at once instead of waiting for the client's delayed ACK.
  server_->https.set_tcp_nodelay(true);

  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Request recorded{req.method, req.path, {}, req.body, req.get_header_value("Authorization")};
    // The path comes without its query, so the query is cut from the raw target, still
    // percent-encoded: "/a?x=1" gives "x=1".
    if (auto at = req.target.find('?'); at != std::string::npos) recorded.query = req.target.substr(at + 1);
    const Reply reply = Answer(recorded);
    // The wait happens after Answer has released the lock, so a slow reply does not hold up other
    // requests.
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    if (reply.drop) {
      // Promises 64 bytes and then fails at once, so the client sees the status and headers but
      // loses the connection before the body.
      res.set_content_provider(64, "application/json",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (reply.body) res.set_content(*reply.body, reply.contentType);
  };
  server_->https.Get(".*", handler);
  server_->https.Post(".*", handler);
  server_->https.Put(".*", handler);
  server_->https.Delete(".*", handler);
  if (port == 0) {
    port_ = server_->https.bind_to_any_port("127.0.0.1");
  } else if (server_->https.bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ <= 0) throw std::runtime_error("fake backend: bind");
  // The address is known only after binding, and the model needs it before the first request can
  // arrive.
  if (model_) model_->SetBaseUrl(BaseUrl());
  thread_ = std::thread([this] { server_->https.listen_after_bind(); });
  while (!server_->https.is_running()) std::this_thread::yield();
}

FakeBackend::~FakeBackend() {
  // Stopping makes the listening call return, which lets the join finish; the thread must end
  // before the members its handler uses are destroyed.
  server_->https.stop();
  thread_.join();
}

std::string FakeBackend::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

void FakeBackend::Script(const std::string& method, const std::string& path, std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  // Replies are appended, so a second call for the same method and path extends the queue instead
  // of replacing it. Each reply serves one request.
  auto& queue = scripts_[{method, path}];
  for (auto& reply : replies) queue.push_back(std::move(reply));
}

void FakeBackend::ClearScripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

std::vector<FakeBackend::Request> FakeBackend::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<FakeBackend::Request> FakeBackend::Requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<Request> out;
  for (const auto& request : requests_)
    if (request.path == path) out.push_back(request);
  return out;
}

void FakeBackend::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// The caller must already hold the mutex, as Answer does when it calls this.
FakeBackend::TokenPair FakeBackend::IssuePairLocked() {
  static std::mt19937_64 random{std::random_device{}()};
  ++issued_;
  // The counter keeps tags distinct even if the random part repeats: the third pair's tag starts
  // with "3x".
  const std::string tag = std::to_string(issued_) + "x" + std::to_string(random() % 1000000007ULL);
  TokenPair pair{"opaque-access-" + tag, "opaque-refresh-" + tag};
  validAccess_.insert(pair.access);
  refreshToAccess_[pair.refresh] = pair.access;
  return pair;
}

FakeBackend::TokenPair FakeBackend::IssuePair() {
  std::lock_guard lock(mutex_);
  return IssuePairLocked();
}

void FakeBackend::ExpireAccessTokens() {
  std::lock_guard lock(mutex_);
  // Refresh tokens stay valid, so a client that now gets 401 can still obtain a new pair through
  // /auth/refresh.
  validAccess_.clear();
}

bool FakeBackend::IsValidAccess(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return validAccess_.contains(token);
}

int FakeBackend::RefreshCount() const {
  std::lock_guard lock(mutex_);
  return refreshes_;
}

void FakeBackend::SetRequireBearer(bool required) {
  std::lock_guard lock(mutex_);
  requireBearer_ = required;
}

FakeBackend::Reply FakeBackend::Answer(const Request& request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // A used-up queue stays in the map, hence the check for empty; such a request falls through to
    // the model or the built-in answers.
    if (auto it = scripts_.find({request.method, request.path}); it != scripts_.end() && !it->second.empty()) {
      Reply reply = std::move(it->second.front());
      it->second.pop_front();
      return reply;
    }
  }
  // The model has its own lock and never calls back into this object.
  if (model_) return model_->Answer(request);
  std::lock_guard lock(mutex_);
  using nlohmann::json;
  if (request.method == "POST" && request.path == "/auth/signin") {
    const TokenPair pair = IssuePairLocked();
    return Reply{
        200,
        json{{"userId", 7}, {"accessToken", pair.access}, {"refreshToken", pair.refresh}, {"success", true}}.dump()};
  }
  if (request.method == "POST" && request.path == "/auth/refresh") {
    // Counts every refresh that reaches this point, including rejected ones, but not those
    // answered by a script or the model.
    ++refreshes_;
    // With exceptions off, malformed JSON yields a discarded value instead of throwing, so the
    // type checks must come before the read.
    const json body = json::parse(request.body, nullptr, false);
    const std::string refresh = body.is_object() && body.contains("refresh") && body["refresh"].is_string()
                                    ? body["refresh"].get<std::string>()
                                    : "";
    auto it = refreshToAccess_.find(refresh);
    // An unknown or already used token still gets status 200; only the success field in the body
    // tells the client it failed.
    if (it == refreshToAccess_.end()) return Reply{200, R"({"success": false})"};
    // Rotation ends both old tokens before issuing new ones, so sending the same refresh token
    // twice succeeds only the first time. The access token is erased first because the iterator is
    // invalid after the second erase.
    validAccess_.erase(it->second);
    refreshToAccess_.erase(it);
    const TokenPair pair = IssuePairLocked();
    return Reply{200, json{{"accessToken", pair.access}, {"refreshToken", pair.refresh}, {"success", true}}.dump()};
  }
  // Paths that begin with /auth need no token; rfind with position 0 tests for a prefix only.
  if (request.path.rfind("/auth", 0) != 0 && requireBearer_) {
    const std::string prefix = "Bearer ";
    const bool valid = request.authorization.rfind(prefix, 0) == 0 &&
                       validAccess_.contains(request.authorization.substr(prefix.size()));
    if (!valid) return Reply{401, R"({"success": false, "message": "Unauthorized"})"};
  }
  return Reply{};
}

}  // namespace lumaro::test
