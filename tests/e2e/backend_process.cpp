/*
 * Runs the backend as a child process and turns its standard output into a queue of lines a test
 * can wait on. The constructor spawns the program, starts the thread that runs Read, and returns
 * once the address line has come. Read and WaitForLine share lines_ and ended_ under mutex_, and
 * changed_ wakes the waiter after a read and at the end of the output. Stop comes before the join,
 * because Read returns only when the pipe ends, and output_ is closed last, as Read still uses it.
 */
#include "e2e/backend_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "e2e_test_paths.h"

extern char** environ;

namespace lumaro::test {

BackendProcess::BackendProcess(std::vector<std::string> extraArguments, std::chrono::milliseconds startLimit) {
  std::vector<std::string> arguments{LUMARO_DEMO_BACKEND, "--ca-file", CaFile().string()};
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("backend process: pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy dup2 makes does not carry O_CLOEXEC, so standard output survives the exec while the
  // original pipe ends close in the child.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  output_ = pipeEnds[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("backend process: cannot start " + arguments[0]);
  }
  reader_ = std::thread([this] { Read(); });
  const auto line = WaitForLine("BACKEND_BASE_URL=", startLimit);
  // A throwing constructor does not run the destructor, and destroying a joinable std::thread
  // terminates the test program, so the thread is joined here.
  if (!line) {
    Stop();
    reader_.join();
    ::close(output_);
    throw std::runtime_error("backend process: no address printed");
  }
  baseUrl_ = line->substr(std::string("BACKEND_BASE_URL=").size());
}

BackendProcess::~BackendProcess() {
  Stop();
  if (reader_.joinable()) reader_.join();
  if (output_ >= 0) ::close(output_);
}

void BackendProcess::Read() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::lock_guard lock(mutex_);
    // A tail without its newline stays in pending: "MAIL to a" followed by "na\n" becomes one
    // line.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

std::optional<std::string> BackendProcess::WaitForLine(const std::string& prefix, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  for (;;) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (it->rfind(prefix, 0) == 0) {
        std::string line = *it;
        lines_.erase(it);
        return line;
      }
    }
    if (ended_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::optional<int> BackendProcess::WaitForMailedCode(const std::string& email, std::chrono::milliseconds limit) {
  const auto line = WaitForLine("MAIL to " + email + ":", limit);
  if (!line) return std::nullopt;
  const auto at = line->rfind(' ');
  try {
    return std::stoi(line->substr(at + 1));
  } catch (...) {
    return std::nullopt;
  }
}

int BackendProcess::Stop() {
  if (pid_ < 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // A second Stop, such as the destructor's after a test's own, returns -1 without signalling an
  // id that may have been reused.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace lumaro::test
