/*
 * Checks how the server's settings are read from the stored configuration "server". The tests that
 * need one write server.json into a temporary folder; then a Configs store opens that folder, and
 * LoadServerConfig returns the settings and reports through loggers. Its messages go two ways:
 * range warnings and the notice that no configuration was created go to the logger passed in,
 * while load failures and the dump of what was loaded go to the default logger, which
 * ScopedDefaultLogCapture records and which has to be in place before the load.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Source/Session/server_config.h"
#include "Source/Utils/configs.h"
#include "Source/Utils/environment.h"
#include "sdk/session/log_capture.h"
#include "support/temp_dir.h"

namespace kestrel::session {
namespace {

using lumaro::test::LogCapture;
using lumaro::test::ScopedDefaultLogCapture;
using lumaro::test::TempDir;

void WriteConfig(const std::filesystem::path& folder, const std::string& text) {
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the text is on disk when this
  // returns. Binary mode keeps the bytes as given, on which the comparison of the whole file in
  // the last test relies.
  std::ofstream(folder / "server.json", std::ios::binary) << text;
}

TEST(ServerConfig, MissingConfigurationIsCreatedWithTheFourKeys) {
  TempDir dir;
  utils::Configs store(dir.path());
  LogCapture server;
  const auto config = LoadServerConfig(store, server.logger());

  EXPECT_TRUE(config.heartbeatEnabled);
  EXPECT_FLOAT_EQ(config.heartbeatIntervalSec, 1.0F);
  EXPECT_EQ(config.maxLostHeartbeats, 10U);
  EXPECT_FALSE(config.ignoreClientDeviceType);
  // The level is optional: it stays unset here, and the configuration that gets created has no key
  // for it.
  EXPECT_FALSE(config.logLevel);
  const nlohmann::json expected = {{"heartbeatEnabled", true},
                                   {"heartbeatIntervalSec", 1.0},
                                   {"maxLostHeartbeats", 10},
                                   {"ignoreClientDeviceType", false}};
  // The defaults have to reach both the store in memory and, as read below, the file.
  EXPECT_EQ(store.Get("server"), expected);
  std::ifstream in(dir / "server.json");
  EXPECT_EQ(nlohmann::json::parse(in), expected);
}

TEST(ServerConfig, StoredValuesAndLogLevelAreRead) {
  struct Case {
    const char* level;
    spdlog::level::level_enum expected;
  };
  // spdlog turns a name it does not know into "off", so "verbose" yields a level that is set and
  // silent, not an unset one.
  for (const auto& [level, expected] : {Case{"warn", spdlog::level::warn}, Case{"err", spdlog::level::err},
                                        Case{"trace", spdlog::level::trace}, Case{"verbose", spdlog::level::off}}) {
    TempDir dir;
    // Doubled braces come out of fmt as single ones; the {} near the end takes the level.
    WriteConfig(dir.path(), fmt::format(R"({{"heartbeatEnabled": false, "heartbeatIntervalSec": 0.25,
        "maxLostHeartbeats": 3, "ignoreClientDeviceType": true, "logLevel": "{}"}})",
                                        level));
    utils::Configs store(dir.path());
    LogCapture server;
    const auto config = LoadServerConfig(store, server.logger());
    EXPECT_FALSE(config.heartbeatEnabled);
    EXPECT_FLOAT_EQ(config.heartbeatIntervalSec, 0.25F);
    EXPECT_EQ(config.maxLostHeartbeats, 3U);
    EXPECT_TRUE(config.ignoreClientDeviceType);
    EXPECT_EQ(config.logLevel, expected) << level;
  }
}

TEST(ServerConfig, WrongTypeStopsReadingAndKeepsWhatWasRead) {
  TempDir dir;
  WriteConfig(dir.path(), R"({"heartbeatEnabled": false, "heartbeatIntervalSec": "fast",
      "maxLostHeartbeats": 3, "ignoreClientDeviceType": true})");
  utils::Configs store(dir.path());
  LogCapture server;
  ScopedDefaultLogCapture defaults;
  const auto config = LoadServerConfig(store, server.logger());

  EXPECT_FALSE(config.heartbeatEnabled);  // read before the bad key
  EXPECT_FLOAT_EQ(config.heartbeatIntervalSec, 1.0F);
  // The file's 3 is valid, but the keys are read in a fixed order, and the text in
  // "heartbeatIntervalSec" ends the reading before this one.
  EXPECT_EQ(config.maxLostHeartbeats, 10U);
  EXPECT_FALSE(config.ignoreClientDeviceType);
  EXPECT_TRUE(defaults.Contains("error Failed to load server config: "));
}

TEST(ServerConfig, AbsentKeysKeepTheirDefaults) {
  TempDir dir;
  WriteConfig(dir.path(), R"({"maxLostHeartbeats": 4})");
  utils::Configs store(dir.path());
  LogCapture server;
  ScopedDefaultLogCapture defaults;
  const auto config = LoadServerConfig(store, server.logger());
  EXPECT_TRUE(config.heartbeatEnabled);
  EXPECT_EQ(config.maxLostHeartbeats, 4U);
  // The dump shows the configuration as stored, without the defaults filled in for absent keys.
  EXPECT_TRUE(defaults.Contains("debug Server config loaded:\n{\"maxLostHeartbeats\":4}"));
}

TEST(ServerConfig, HeartbeatSettingsOutOfRangeAreReplacedByTheirDefaults) {
  struct Case {
    const char* json;
    float interval;
    std::uint32_t maxLost;
    const char* warning;  // nullptr: none
  };
  // The rows close in on the limits: 0.099 is refused and 0.1 taken, 1 lost heartbeat is refused
  // and 2 taken. 4294967295 is the largest 32-bit count, while 4294967296 would wrap to 0 if it
  // were narrowed before the check. 1e300 is beyond a float, and 1e-40 is positive but far too
  // short. The first row shows that the settings are judged apart: the interval is replaced and
  // the 3 stays.
  const Case cases[] = {
      {R"({"heartbeatIntervalSec": 0, "maxLostHeartbeats": 3})", 1.0F, 3U, "\"heartbeatIntervalSec\" 0 is not"},
      {R"({"heartbeatIntervalSec": -0.5})", 1.0F, 10U, "\"heartbeatIntervalSec\" -0.5 is not"},
      {R"({"heartbeatIntervalSec": 1e300})", 1.0F, 10U, "\"heartbeatIntervalSec\" 1e+300 is not"},
      {R"({"heartbeatIntervalSec": 0.5, "maxLostHeartbeats": 0})", 0.5F, 10U, "\"maxLostHeartbeats\" 0 is not"},
      {R"({"maxLostHeartbeats": -1})", 1.0F, 10U, "\"maxLostHeartbeats\" -1 is not"},
      {R"({"maxLostHeartbeats": 4294967296})", 1.0F, 10U, "\"maxLostHeartbeats\" 4294967296 is not"},
      {R"({"heartbeatIntervalSec": 1e-40})", 1.0F, 10U, "\"heartbeatIntervalSec\" 1e-40 is not"},
      {R"({"heartbeatIntervalSec": 1e-9})", 1.0F, 10U, "\"heartbeatIntervalSec\" 1e-09 is not"},
      {R"({"heartbeatIntervalSec": 0.099})", 1.0F, 10U, "\"heartbeatIntervalSec\" 0.099 is not"},
      {R"({"maxLostHeartbeats": 1})", 1.0F, 10U, "\"maxLostHeartbeats\" 1 is not"},
      {R"({"heartbeatIntervalSec": 0.1, "maxLostHeartbeats": 2})", 0.1F, 2U, nullptr},
      {R"({"heartbeatIntervalSec": 0.5, "maxLostHeartbeats": 4294967295})", 0.5F, 4294967295U, nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteConfig(dir.path(), c.json);
    utils::Configs store(dir.path());
    LogCapture server;
    const auto config = LoadServerConfig(store, server.logger());
    EXPECT_FLOAT_EQ(config.heartbeatIntervalSec, c.interval) << c.json;
    EXPECT_EQ(config.maxLostHeartbeats, c.maxLost) << c.json;
    if (c.warning != nullptr) {
      EXPECT_TRUE(server.Contains(std::string("warning Server config: ") + c.warning)) << server.text();
    } else {
      // Values in range leave no line at all in this log, not just no warning.
      EXPECT_EQ(server.text(), "");
    }
  }
}

TEST(ServerConfig, NestedConfigurationIsSkippedKeptAndDefaultsServe) {
  TempDir dir;
  const std::string nested =
      R"({"heartbeatEnabled": false, "x": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  WriteConfig(dir.path(), nested);
  utils::Configs store(dir.path());
  LogCapture server;
  const auto config = LoadServerConfig(store, server.logger());
  // True although the file says false ahead of the nested value: the configuration is skipped as a
  // whole, not read up to the problem.
  EXPECT_TRUE(config.heartbeatEnabled);
  EXPECT_FLOAT_EQ(config.heartbeatIntervalSec, 1.0F);
  EXPECT_TRUE(server.Contains("error Server config was not created due to an error!"));
  std::ifstream in(dir / "server.json", std::ios::binary);
  // Unlike a missing configuration, a skipped one must not be replaced by the defaults on disk, so
  // the file has to match byte for byte.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), nested);
}

}  // namespace
}  // namespace kestrel::session
