#pragma once

// The stand-alone backend (lumaro_demo_backend) as a child process of a test: started on
// 127.0.0.1 with a free port, its certificate authority in a temporary folder, its
// console read line by line on a reader thread (so the program never blocks on a full
// pipe). Stopped with SIGTERM when the object goes.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace lumaro::test {

class BackendProcess {
 public:
  // Starts the program and waits (real time, at most `startLimit`) until it prints its
  // address; throws when it does not.
  explicit BackendProcess(std::vector<std::string> extraArguments = {},
                          std::chrono::milliseconds startLimit = std::chrono::seconds(20));
  ~BackendProcess();
  BackendProcess(const BackendProcess&) = delete;
  BackendProcess& operator=(const BackendProcess&) = delete;

  const std::string& BaseUrl() const { return baseUrl_; }
  std::filesystem::path CaFile() const { return folder_ / "ca.pem"; }

  // The next console line that starts with `prefix` (earlier lines are kept for later
  // calls with another prefix), or none once `limit` of real time has passed.
  std::optional<std::string> WaitForLine(const std::string& prefix,
                                         std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The code of the next mail to `email` ("MAIL to <email>: ... code is N").
  std::optional<int> WaitForMailedCode(const std::string& email,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Sends SIGTERM and returns the exit status (-1 when it did not end normally).
  int Stop();

 private:
  void Read();

  TempDir folder_;
  pid_t pid_ = -1;
  int output_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;  // read and not yet taken
  bool ended_ = false;             // the program closed its console
  std::thread reader_;
  std::string baseUrl_;
};

}  // namespace lumaro::test
