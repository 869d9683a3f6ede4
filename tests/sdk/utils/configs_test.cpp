/*
 * Drives the Configs store against real folders on disk and checks what it loads when built and
 * what it writes when a configuration is created. Files that should be loaded are planted before
 * the Configs object is constructed, because the constructor does the reading. Two results are
 * checked apart: the view in memory, through Contains and Get, and the bytes or links left on
 * disk. A false from Create speaks of the disk alone, since the new value still answers Get for
 * that run.
 */
#include "Source/Utils/configs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "Source/Utils/bounded_json.h"

#include "support/temp_dir.h"

namespace kestrel::utils {
namespace {

using lumaro::test::ReadFileText;

using lumaro::test::TempDir;

// Makes the parent folders first, since an ofstream opened in a missing folder fails without
// throwing. Binary mode keeps the bytes as given, and the temporary stream closes at the end of
// its statement, so the text is on disk when this returns.
void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class ConfigsTest : public ::testing::Test {
 protected:
  TempDir dir_;  // before folder_, which is made from it
  // Only a path: nothing creates the folder here, so a test can see Configs make it.
  std::filesystem::path folder_ = dir_.path() / "Configs";
};

TEST_F(ConfigsTest, CreatesItsFolderAndStartsEmpty) {
  Configs configs(folder_);
  EXPECT_TRUE(std::filesystem::is_directory(folder_));
  EXPECT_FALSE(configs.Contains("server"));
}

TEST_F(ConfigsTest, CreateThenGetReturnsTheDocumentAndWritesIt) {
  Configs configs(folder_);
  const nlohmann::json doc = {{"heartbeatEnabled", true}, {"nested", {{"a", 1}}}};
  ASSERT_TRUE(configs.Create("server", doc));
  EXPECT_TRUE(configs.Contains("server"));
  EXPECT_EQ(configs.Get("server"), doc);

  std::ifstream in(folder_ / "server.json");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, doc.dump(2));
  // Spells the layout out by hand as well, so the check does not rest on dump alone: a member
  // stands on its own line after two spaces.
  EXPECT_NE(text.find("\n  \"heartbeatEnabled\": true"), std::string::npos);

  // A second store built on the same folder has to read the document back from the file.
  Configs reloaded(folder_);
  EXPECT_EQ(reloaded.Get("server"), doc);
}

TEST_F(ConfigsTest, StrayEntriesAreSkippedNotTheEndOfLoading) {
  std::filesystem::create_directories(folder_ / "a_subfolder");
  // The names beginning with "a" sort before "server" and "sine", so in a sorted listing the bad
  // entries come first and would cut the loading short if one of them ended it. The real order of
  // a directory listing is unspecified.
  Write(folder_ / "aaa_empty.json", "");
  Write(folder_ / "broken.json", "{ not json");
  Write(folder_ / "server.json", R"({"maxLostHeartbeats": 10})");
  Write(folder_ / "sine.json", R"({"sampleRate": 250})");

  Configs configs(folder_);
  EXPECT_TRUE(configs.Contains("server"));
  EXPECT_TRUE(configs.Contains("sine"));
  EXPECT_FALSE(configs.Contains("aaa_empty"));
  EXPECT_FALSE(configs.Contains("broken"));
  EXPECT_FALSE(configs.Contains("a_subfolder"));
  EXPECT_EQ(configs.Get("server")["maxLostHeartbeats"], 10);
  // The malformed file stays on disk for the user to see.
  EXPECT_TRUE(std::filesystem::exists(folder_ / "broken.json"));
}

TEST_F(ConfigsTest, OnlyJsonFilesAreConfigurations) {
  Write(folder_ / "server.json", R"({"maxLostHeartbeats": 10})");
  // Listed in any order, none of these may shadow "server.json".
  Write(folder_ / "server.bak", R"({"maxLostHeartbeats": 1})");
  Write(folder_ / "server.json.bak", R"({"maxLostHeartbeats": 2})");
  Write(folder_ / "server", R"({"maxLostHeartbeats": 3})");
  Write(folder_ / "notes.txt", R"({"maxLostHeartbeats": 4})");

  Configs configs(folder_);
  EXPECT_EQ(configs.Get("server"), (nlohmann::json{{"maxLostHeartbeats", 10}}));
  // Cutting just the last extension from "server.json.bak" would give this key, so its absence
  // shows that the file was passed over and not loaded under an odd name.
  EXPECT_FALSE(configs.Contains("server.json"));
  EXPECT_FALSE(configs.Contains("notes"));
}

TEST_F(ConfigsTest, RefusedFilesAreKeptOnDiskAndNeverOverwritten) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Text that is not JSON, arrays nested 100,000 deep, and a file two bytes over the size limit:
  // maxBytes spaces plus the two brackets. The last is otherwise a valid empty array, so its size
  // is what gets it refused.
  const Case cases[] = {
      {"broken", "{ not json"},
      {"deep", std::string(100'000, '[') + std::string(100'000, ']')},
      {"large", "[" + std::string(kConfigurationLimits.maxBytes, ' ') + "]"},
  };
  for (const auto& c : cases) {
    Write(folder_ / (std::string(c.name) + ".json"), c.text);
  }
  Write(folder_ / "server.json", R"({"maxLostHeartbeats": 4})");

  Configs configs(folder_);
  EXPECT_EQ(configs.Get("server")["maxLostHeartbeats"], 4);  // the others do not stop the loading
  for (const auto& c : cases) {
    EXPECT_FALSE(configs.Contains(c.name)) << c.name;
    // What a user of the store does with a missing configuration: create the defaults.
    EXPECT_FALSE(configs.Create(c.name, {{"defaults", true}})) << c.name;
    EXPECT_EQ(configs.Get(c.name), (nlohmann::json{{"defaults", true}})) << c.name;  // for this run only
    EXPECT_EQ(ReadFileText(folder_ / (std::string(c.name) + ".json")), c.text) << c.name;
  }
}

TEST_F(ConfigsTest, CreateNeverFollowsASymbolicLink) {
  const auto outside = dir_.path() / "outside.json";
  Write(outside, R"({"keep": "me"})");
  std::filesystem::create_directories(folder_);
  // One link leads to an existing file, the other to nothing. Writing through the first would
  // change outside.json, and writing through the second would create nowhere.json, so both are
  // checked below.
  std::filesystem::create_symlink(outside, folder_ / "sine.json");
  std::filesystem::create_symlink(dir_.path() / "nowhere.json", folder_ / "dangling.json");

  Configs configs(folder_);
  EXPECT_FALSE(configs.Create("sine", {{"sampleRate", 250}}));
  EXPECT_FALSE(configs.Create("dangling", {{"sampleRate", 250}}));
  EXPECT_EQ(ReadFileText(outside), R"({"keep": "me"})");
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "sine.json"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "nowhere.json"));
  EXPECT_EQ(configs.Get("sine"), (nlohmann::json{{"sampleRate", 250}}));
}

TEST_F(ConfigsTest, GetHandsOutACopyWhileOthersCreate) {
  Configs configs(folder_);
  // Created before the thread starts, so the first Get in the loop cannot meet an absent name,
  // which would end the process.
  ASSERT_TRUE(configs.Create("server", {{"n", 0}}));
  std::thread writer([&configs] {
    for (int i = 1; i <= 200; ++i) {
      configs.Create("server", {{"n", i}, {"padding", std::string(100, 'x')}});
    }
  });
  for (int i = 0; i < 200; ++i) {
    const nlohmann::json copy = configs.Get("server");
    // EXPECT and not ASSERT: a return from here would destroy the writer thread while it is still
    // joinable, and that calls std::terminate.
    EXPECT_TRUE(copy.contains("n"));
  }
  writer.join();
  // Exact only because of the join: by then the last Create, with n = 200, has finished.
  EXPECT_EQ(configs.Get("server")["n"], 200);
}

TEST_F(ConfigsTest, CreateReportsAFileThatCannotBeWritten) {
  Configs configs(folder_);
  std::filesystem::create_directories(folder_ / "blocked.json");  // a folder where the file goes
  EXPECT_FALSE(configs.Create("blocked", {{"x", 1}}));
  EXPECT_TRUE(configs.Contains("blocked"));  // kept in memory for this run
}

TEST_F(ConfigsTest, GetOfAnAbsentConfigurationEndsTheProcess) {
  Configs configs(folder_);
  // EXPECT_DEATH runs the call in a child process, so the test program itself goes on.
  EXPECT_DEATH(configs.Get("missing"), "");
}

}  // namespace
}  // namespace kestrel::utils
