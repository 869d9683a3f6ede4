/*
 * Runs a small HTTPS server on its own thread and lets the test steer its answers and read what
 * arrived. One handler serves the four registered methods: it copies the request, takes the next
 * scripted reply, files the copy and, if told to, parks before answering. Script, request list and
 * counters share one mutex, and one condition variable carries both news of arrivals to the test
 * and releases to parked handlers.
 */
#include "support/fake_collector.h"

#include <httplib.h>

#include <strings.h>

#include <cstdio>
#include <stdexcept>

namespace lumaro::test {

struct FakeCollector::Server {
  Server(X509* cert, EVP_PKEY* key) : https(cert, key) {}
  httplib::SSLServer https;
};

std::string FakeCollector::Request::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    // The map orders names by exact letter case, so a find for "content-type" would miss
    // "Content-Type"; hence the scan.
    if (strcasecmp(key.c_str(), name.c_str()) == 0) {
      return value;
    }
  }
  return {};
}

int FakeCollector::Request::HeaderCount(const std::string& name) const {
  int count = 0;
  for (const auto& [key, value] : headers) {
    count += strcasecmp(key.c_str(), name.c_str()) == 0 ? 1 : 0;
  }
  return count;
}

FakeCollector::FakeCollector() : caFile_(ca_.CaFile()) {
  auto identity = ca_.IssueServerIdentity();
  server_ = std::make_unique<Server>(identity.certificate.get(), identity.key.get());
  if (!server_->https.is_valid()) throw std::runtime_error("test collector: server");

  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Request recorded{req.method, req.target, {}, req.body, {}};
    for (const auto& [key, value] : req.headers) {
      recorded.headers.emplace(key, value);
    }
    for (const auto& [key, file] : req.files) {
      recorded.parts.push_back(Part{file.name, file.filename, file.content_type, file.content});
    }
    Reply reply;
    std::unique_lock lock(mutex_);
    if (!script_.empty()) {
      reply = std::move(script_.front());
      script_.pop_front();
    }
    // Recorded before any hold, so WaitForRequests can see a request whose answer is still parked.
    requests_.push_back(std::move(recorded));
    changed_.notify_all();
    if (reply.hold) {
      ++held_;
      changed_.notify_all();
      // Read under the lock, so only a later Release ends this wait: with releases_ at 2 the
      // handler parks until the value is no longer 2.
      const unsigned generation = releases_;
      changed_.wait(lock, [&] { return stopping_ || releases_ != generation; });
      --held_;
    }
    lock.unlock();
    res.status = reply.status;
    if (reply.drop) {
      // Announces 64 bytes more than the body and then fails at once: for the default 17-byte body
      // the client is promised 81 bytes and gets none.
      res.set_content_provider(reply.body.size() + 64, "application/json",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.set_content(reply.body, "application/json");
  };
  server_->https.Get(".*", handler);
  server_->https.Post(".*", handler);
  server_->https.Put(".*", handler);
  server_->https.Delete(".*", handler);
  port_ = server_->https.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test collector: bind");
  thread_ = std::thread([this] { server_->https.listen_after_bind(); });
  // Returns only once the listen loop runs, so the destructor's stop cannot come before it.
  while (!server_->https.is_running()) {
    std::this_thread::yield();
  }
}

FakeCollector::~FakeCollector() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Parked handlers must wake first, since the join below waits for a server that cannot finish
  // while they wait.
  changed_.notify_all();
  server_->https.stop();
  thread_.join();
}

std::string FakeCollector::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

void FakeCollector::Script(std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  for (auto& r : replies) {
    script_.push_back(std::move(r));
  }
}

void FakeCollector::Release() {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  changed_.notify_all();
}

std::vector<FakeCollector::Request> FakeCollector::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeCollector::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool FakeCollector::WaitForHeld(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return held_ > 0; });
}

}  // namespace lumaro::test
