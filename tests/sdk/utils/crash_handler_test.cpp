#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>

#include "Source/Utils/environment.h"

namespace kestrel::utils {
namespace {

constexpr std::array<int, 4> kSignals = {SIGSEGV, SIGABRT, SIGINT, SIGTERM};

void MarkerHandler(int) {}
void MarkerTerminate() {}

struct Snapshot {
  std::array<struct sigaction, kSignals.size()> actions{};
  std::terminate_handler terminate = nullptr;

  static Snapshot Take() {
    Snapshot s;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      sigaction(kSignals[i], nullptr, &s.actions[i]);
    }
    s.terminate = std::get_terminate();
    return s;
  }
};

TEST(CrashHandler, RemoveRestoresEveryHandlerExactly) {
  // Mixed starting state: one custom handler, one ignored, the rest default.
  struct sigaction custom {};
  custom.sa_handler = &MarkerHandler;
  sigaction(SIGTERM, &custom, nullptr);
  signal(SIGINT, SIG_IGN);
  std::set_terminate(&MarkerTerminate);
  const auto before = Snapshot::Take();

  InstallCrashHandler();
  const auto during = Snapshot::Take();
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    EXPECT_NE(during.actions[i].sa_handler, before.actions[i].sa_handler) << kSignals[i];
  }
  EXPECT_NE(during.terminate, before.terminate);

  RemoveCrashHandler();
  const auto after = Snapshot::Take();
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    EXPECT_EQ(after.actions[i].sa_handler, before.actions[i].sa_handler) << kSignals[i];
  }
  EXPECT_EQ(after.terminate, &MarkerTerminate);

  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  std::set_terminate(nullptr);
}

TEST(CrashHandler, NestedInstallsAreRemovedInPairs) {
  const auto before = Snapshot::Take();
  InstallCrashHandler();
  InstallCrashHandler();
  RemoveCrashHandler();
  EXPECT_NE(Snapshot::Take().actions[0].sa_handler, before.actions[0].sa_handler);
  RemoveCrashHandler();
  EXPECT_EQ(Snapshot::Take().actions[0].sa_handler, before.actions[0].sa_handler);
}

// A program that installs its own handlers after the server was made (after
// its first connect) keeps them when the server goes; only signals still on
// the crash handler get back what was there before it.
TEST(CrashHandler, RemoveKeepsHandlersInstalledAfterIt) {
  const auto before = Snapshot::Take();
  InstallCrashHandler();
  struct sigaction custom {};
  custom.sa_handler = &MarkerHandler;
  sigemptyset(&custom.sa_mask);
  sigaction(SIGTERM, &custom, nullptr);
  std::set_terminate(&MarkerTerminate);

  RemoveCrashHandler();
  const auto after = Snapshot::Take();
  EXPECT_EQ(after.actions[3].sa_handler, &MarkerHandler);
  EXPECT_EQ(after.terminate, &MarkerTerminate);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(after.actions[i].sa_handler, before.actions[i].sa_handler) << kSignals[i];
  }

  // A second server made and destroyed later leaves the program's handler too.
  InstallCrashHandler();
  RemoveCrashHandler();
  EXPECT_EQ(Snapshot::Take().actions[3].sa_handler, &MarkerHandler);

  signal(SIGTERM, SIG_DFL);
  std::set_terminate(before.terminate);
}

TEST(CrashHandlerDeathTest, SignalWritesATraceAndAborts) {
  EXPECT_EXIT(
      {
        InstallCrashHandler();
        std::raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGABRT), "");
  // The trace went to the data folder's Backtrace log.
  const auto log = GetLibraryDataDirectory() / "Logs" / "Backtrace.log";
  ASSERT_TRUE(std::filesystem::exists(log));
  std::ifstream in(log);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("crash on signal 11"), std::string::npos) << text;
}

// Ctrl+C and SIGTERM are requests to end, not crashes: the handler that was
// there before runs (the program ends as it chooses), or the default ends it.
volatile std::sig_atomic_t g_requests = 0;
void CountRequest(int) { g_requests = g_requests + 1; }

TEST(CrashHandlerDeathTest, EndRequestsGoToThePreviousHandlerOrTheDefault) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(
        {
          struct sigaction previous {};
          previous.sa_handler = &CountRequest;
          sigemptyset(&previous.sa_mask);
          sigaction(signal, &previous, nullptr);
          InstallCrashHandler();
          std::raise(signal);
          std::_Exit(g_requests == 1 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
          std::signal(signal, SIG_DFL);
          InstallCrashHandler();
          std::raise(signal);
          std::_Exit(3);
        },
        testing::KilledBySignal(signal), "");
  }
}

TEST(CrashHandlerDeathTest, UnhandledExceptionAborts) {
  EXPECT_EXIT(
      {
        InstallCrashHandler();
        std::terminate();
      },
      testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
}  // namespace kestrel::utils
