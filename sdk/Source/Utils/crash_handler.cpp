#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <spdlog/spdlog.h>

#include "Include/Utils/exception.h"
#include "Source/Utils/environment.h"

namespace kestrel::utils {
namespace {

// The signals the crash handler takes, in the order it installs and removes them.
constexpr std::array<int, 4> kCrashSignals = {SIGSEGV, SIGABRT, SIGINT, SIGTERM};

struct SavedHandler {
  struct sigaction action {};
  bool saved = false;
};

// Written only by install and remove (on the server's constructing thread); read
// by the handlers, which must not allocate.
std::array<SavedHandler, kCrashSignals.size()> g_saved{};
std::terminate_handler g_previousTerminate = nullptr;
int g_installCount = 0;  // nested servers install and remove in pairs
int g_traceFd = -1;

int SlotOf(int signal) {
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    if (kCrashSignals[i] == signal) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void WriteAll(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, text, length);
    if (written <= 0) {
      return;
    }
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Async-signal-safe: only write(2), backtrace() (preloaded at install) and
// backtrace_symbols_fd(), which does not allocate.
void CrashSignalHandler(int signal) {
  const int slot = SlotOf(signal);
  if (slot >= 0 && g_saved[slot].saved) {
    ::sigaction(signal, &g_saved[slot].action, nullptr);
  }
  // A request to end (Ctrl+C, the session's or kill's SIGTERM) is no crash: it
  // goes to the handler that was there before (the host's, which closes the
  // window so the sessions finish), or ends the program as by default.
  if (signal == SIGINT || signal == SIGTERM) {
    ::raise(signal);
    return;
  }
  const int fd = g_traceFd >= 0 ? g_traceFd : STDERR_FILENO;
  char header[64] = "[critical] crash on signal ";
  std::size_t length = std::strlen(header);
  char digits[12];
  int n = 0;
  for (int value = signal > 0 ? signal : 0; n == 0 || value > 0; value /= 10) {
    digits[n++] = static_cast<char>('0' + value % 10);
  }
  while (n > 0 && length < sizeof(header) - 2) {
    header[length++] = digits[--n];
  }
  header[length++] = '\n';
  WriteAll(fd, header, length);
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  ::backtrace_symbols_fd(frames, count, fd);
  std::abort();
}

void CrashTerminateHandler() {
  try {
    GetBacktraceLogger()->critical("Unhandled exception, trace:\n{}", CaptureStackTrace());
    GetBacktraceLogger()->flush();
  } catch (...) {
  }
  std::abort();
}

}  // namespace

void InstallCrashHandler() {
  if (g_installCount++ > 0) {
    return;
  }
  try {
    GetBacktraceLogger();
    const auto file = GetLibraryDataDirectory() / "Logs" / "Backtrace.log";
    g_traceFd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  } catch (const std::exception& e) {
    spdlog::warn("Crash traces go to standard error: {}", e.what());
  }
  // The first backtrace() loads the unwinder, which allocates; do it here.
  void* frame = nullptr;
  ::backtrace(&frame, 1);

  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = &CrashSignalHandler;
    sigemptyset(&action.sa_mask);
    g_saved[i].saved = ::sigaction(kCrashSignals[i], &action, &g_saved[i].action) == 0;
  }
  g_previousTerminate = std::set_terminate(&CrashTerminateHandler);
}

void RemoveCrashHandler() {
  if (g_installCount == 0 || --g_installCount > 0) {
    return;
  }
  // A handler the program installed after ours (its SIGTERM handler, set up
  // after its first connect) stays: only a signal still on the crash handler
  // gets back what was there before it.
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    if (!g_saved[i].saved) {
      continue;
    }
    struct sigaction current {};
    if (::sigaction(kCrashSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == &CrashSignalHandler) {
      ::sigaction(kCrashSignals[i], &g_saved[i].action, nullptr);
    }
    g_saved[i].saved = false;
  }
  if (std::get_terminate() == &CrashTerminateHandler) {
    std::set_terminate(g_previousTerminate);
  }
  g_previousTerminate = nullptr;
  if (g_traceFd >= 0) {
    ::close(g_traceFd);
    g_traceFd = -1;
  }
}

}  // namespace kestrel::utils
