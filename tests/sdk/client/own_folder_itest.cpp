// A client that names its own data folder: every file the library writes for
// it goes there, the user's alone, and nothing goes to the default data folder
// or the current folder.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Include/Core/queue_clock.h"
#include "Include/Utils/time.h"
#include "client/client.h"
#include "client/client_private.h"
#include "client/device.h"
#include "client/device_locator.h"
#include "client/session.h"
#include "support/in_process_server.h"
#include "support/temp_dir.h"

namespace kestrel::client {
namespace {

namespace fs = std::filesystem;

// Everything below `folder`, relative to it.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    found.push_back(fs::relative(it->path(), folder).string());
  }
  return found;
}

// Runs in a child: HOME is an empty folder, XDG_DATA_HOME is unset and the
// current folder is another empty one; a client with its own folder connects
// in process, records a sine-wave session and ends. Exits 0 when every step
// went as it should, another code naming the step that did not.
[[noreturn]] void RecordWithItsOwnFolder(const fs::path& root) {
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  if (::chdir((root / "cwd").c_str()) != 0) std::exit(2);
  event::ManualQueueClock clock(utils::FromTicks(17'000'000'000'000'000));
  event::ScopedQueueClock queueClock(clock);
  utils::ScopedClock timeClock(clock);
  {
    Client client(root / "own", "own-folder");
    const auto pump = [&](const std::function<bool()>& done) {
      for (int step = 0; step < 3000; ++step) {
        if (done()) return true;
        clock.Advance(std::chrono::milliseconds(40));
        if (auto* server = client.GetImpl()->GetServer()) {
          if (!lumaro::test::SettleServer(*server)) return false;
        }
        client.Update();
      }
      return done();
    };
    bool connected = false;
    client.GetOnConnectedEvent() = [&](Client&) { connected = true; };
    client.Connect("inproc://kestrel", "token");
    if (!pump([&] { return connected; })) std::exit(3);
    auto locator = client.ChooseDeviceType(device::DeviceType::SinWave);
    auto device = locator.CreateDevice("1000005");
    device.Connect();
    if (!pump([&] { return device.IsConnected(); })) std::exit(4);
    device.SwitchMode(DeviceMode::signal);
    auto session = client.CreateSession(device, false, true);
    std::size_t blocks = 0;
    session.GetOnSessionEEGDataEvent() = [&](Session&, const EEGTimedData&) { ++blocks; };
    session.Start();
    if (!pump([&] { return session.IsActive() && blocks > 20; })) std::exit(5);
    bool stopped = false;
    session.GetOnSessionStoppedWithReportEvent() = [&](Session&, const std::vector<TimedActivity>&) { stopped = true; };
    session.Stop();
    if (!pump([&] { return stopped; })) std::exit(6);
    std::optional<DisconnectReason> reason;
    client.GetOnDisconnectedEvent() = [&](Client&, DisconnectReason r) { reason = r; };
    client.Disconnect();
    if (!pump([&] { return reason.has_value(); })) std::exit(7);
  }
  std::exit(0);
}

TEST(OwnDataFolder, EveryFileTheLibraryWritesIsInTheClientsFolderAndTheUsersAlone) {
  const lumaro::test::TempDir root;
  for (const char* folder : {"home", "cwd"}) fs::create_directories(root.path() / folder);
  EXPECT_EXIT(RecordWithItsOwnFolder(root.path()), ::testing::ExitedWithCode(0), "");

  EXPECT_EQ(Entries(root.path() / "home"), std::vector<std::string>{}) << "nothing in the default data folder";
  EXPECT_EQ(Entries(root.path() / "cwd"), std::vector<std::string>{}) << "nothing in the current folder";

  const auto own = root.path() / "own";
  for (const char* file : {"Configs/server.json", "Configs/sine.json", "Logs/Server.log", "Logs/Backtrace.log",
                           "kestrel_local_db_v1.db"}) {
    EXPECT_TRUE(fs::exists(own / file)) << file;
  }
  const auto sessions = Entries(own / "Sessions");
  EXPECT_TRUE(std::any_of(sessions.begin(), sessions.end(),
                          [](const std::string& entry) { return entry.ends_with("session_eeg.h5"); }));
  EXPECT_TRUE(std::any_of(sessions.begin(), sessions.end(),
                          [](const std::string& entry) { return entry.ends_with("Logs/ServerSession.log"); }));

  // Health data: folders 0700, files 0600.
  for (const auto& entry : Entries(own)) {
    const auto status = fs::symlink_status(own / entry);
    const auto mode = status.permissions() & fs::perms::all;
    if (fs::is_directory(status)) {
      EXPECT_EQ(mode, fs::perms::owner_all) << entry;
    } else {
      EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write) << entry;
    }
  }
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace kestrel::client
