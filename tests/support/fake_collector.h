#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/demo_backend/certificate_authority.h"

namespace lumaro::test {

// A data collector for tests: an HTTPS server on 127.0.0.1 (a free port) whose
// certificate, for 127.0.0.1, is signed by a certificate authority the
// collector makes when it starts (CaFile() for the client's trust store). It
// records every request and answers from a script; once the script is used
// up it answers 200 {"success": true}. Thread-safe.
class FakeCollector {
 public:
  struct Part {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string content;
  };
  struct Request {
    std::string method;
    std::string target;  // path and query
    std::multimap<std::string, std::string> headers;
    std::string body;
    std::vector<Part> parts;

    // The first header of that name (any letter case); empty when absent.
    std::string Header(const std::string& name) const;
    int HeaderCount(const std::string& name) const;
  };
  struct Reply {
    int status = 200;
    std::string body = R"({"success": true})";
    // Hold the answer until Release() (or the collector stops).
    bool hold = false;
    // Close the connection in the middle of the answer.
    bool drop = false;
  };

  FakeCollector();
  ~FakeCollector();
  FakeCollector(const FakeCollector&) = delete;
  FakeCollector& operator=(const FakeCollector&) = delete;

  // "https://127.0.0.1:<port>"
  std::string BaseUrl() const;
  std::string Url(const std::string& target) const { return BaseUrl() + target; }
  const std::filesystem::path& CaFile() const { return caFile_; }

  // Appends answers to the script, used in order by the requests to come.
  void Script(std::vector<Reply> replies);
  // Lets every held answer go.
  void Release();

  // Copies of the requests so far.
  std::vector<Request> Requests() const;
  // Waits (up to `timeout`) until `count` requests have arrived; false on time-out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until a held answer is waiting; false on time-out.
  bool WaitForHeld(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  struct Server;

  TestCertificateAuthority ca_{"Test Collector CA"};
  std::filesystem::path caFile_;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Reply> script_;
  std::vector<Request> requests_;
  int held_ = 0;
  unsigned releases_ = 0;
  bool stopping_ = false;
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

}  // namespace lumaro::test
