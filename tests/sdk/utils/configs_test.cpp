#include "Source/Utils/configs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace kestrel::utils {
namespace {

using lumaro::test::TempDir;

void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ConfigsTest : public ::testing::Test {
 protected:
  TempDir dir_;  // before folder_, which is made from it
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
  EXPECT_NE(text.find("\n  \"heartbeatEnabled\": true"), std::string::npos);

  Configs reloaded(folder_);
  EXPECT_EQ(reloaded.Get("server"), doc);
}

TEST_F(ConfigsTest, StrayEntriesAreSkippedNotTheEndOfLoading) {
  std::filesystem::create_directories(folder_ / "a_subfolder");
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

TEST_F(ConfigsTest, CreateReportsAFileThatCannotBeWritten) {
  Configs configs(folder_);
  std::filesystem::create_directories(folder_ / "blocked.json");  // a folder where the file goes
  EXPECT_FALSE(configs.Create("blocked", {{"x", 1}}));
  EXPECT_TRUE(configs.Contains("blocked"));  // kept in memory for this run
}

TEST_F(ConfigsTest, GetOfAnAbsentConfigurationEndsTheProcess) {
  Configs configs(folder_);
  EXPECT_DEATH(configs.Get("missing"), "");
}

}  // namespace
}  // namespace kestrel::utils
