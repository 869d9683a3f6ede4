// Two programs open one data folder's upload queue at the same moment.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <random>

#include "Source/Collector/upload_queue.h"
#include "support/temp_dir.h"

namespace kestrel::storage {
namespace {

namespace fs = std::filesystem;

// Children block on the pipe until the parent lets them all go at once.
class StartGate {
 public:
  StartGate() { EXPECT_EQ(pipe(fds_.data()), 0); }
  ~StartGate() {
    CloseWrite();
    if (fds_[0] >= 0) {
      close(fds_[0]);
    }
  }
  void Wait() {
    CloseWrite();
    char byte = 0;
    while (read(fds_[0], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  // Closing the write end releases every reader at once.
  void Open() { CloseWrite(); }

 private:
  void CloseWrite() {
    if (fds_[1] >= 0) {
      close(fds_[1]);
      fds_[1] = -1;
    }
  }
  std::array<int, 2> fds_{-1, -1};
};

// A child: opens the queue, stores one request and reports how it went.
int OpenAndStore(const fs::path& folder, int index) {
  try {
    UploadQueue queue(folder, false);
    queue.BeginChain();
    queue.Enqueue("https://collector.test/sessions/add/", "{\"child\":" + std::to_string(index) + "}",
                  network::RequestMethod::Post, UploadDataType::Json);
    return queue.IsOpen() ? 0 : 3;
  } catch (...) {
    return 2;
  }
}

std::vector<fs::path> Named(const fs::path& folder, const std::string& part) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(part) != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

class TwoProcessesOnOneQueue : public testing::TestWithParam<bool> {};

// 20 starts of two processes together, on a fresh folder and on one whose
// queue is damaged: both open the queue and store, the damaged file (only it)
// is set aside once, and no file the other process made is moved.
TEST_P(TwoProcessesOnOneQueue, BothOpenItAndStoreAndOnlyTheDamagedFileIsSetAside) {
  const bool damaged = GetParam();
  std::mt19937 random(7);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    lumaro::test::TempDir dir;
    if (damaged) {
      std::string bytes(4096, '\0');
      for (auto& byte : bytes) {
        byte = static_cast<char>(random());
      }
      std::ofstream(dir / "kestrel_local_db_v1.db", std::ios::binary) << bytes;
    }
    StartGate gate;
    std::array<pid_t, 2> children{};
    for (int i = 0; i < 2; ++i) {
      children[i] = fork();
      if (children[i] == 0) {
        gate.Wait();
        std::_Exit(OpenAndStore(dir.path(), i));
      }
    }
    gate.Open();
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "2: opening failed, 3: the queue stayed closed";
    }
    EXPECT_EQ(Named(dir.path(), ".damaged-").size(), damaged ? 1U : 0U);
    SQLiteRepository peek(UploadQueue::kDatabaseName, dir.path());
    EXPECT_EQ(peek.Select("data_table", std::vector<std::string>{"guid"}).size(), 2U) << "one request of each";
    EXPECT_EQ(peek.Select("sort_table", std::vector<std::string>{"guid"}).size(), 2U);
    if (::testing::Test::HasFailure()) {
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, TwoProcessesOnOneQueue, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Damaged" : "Fresh"; });

}  // namespace
}  // namespace kestrel::storage
