/*
 * Checks where the library keeps its data, how text converts between UTF-8 and UTF-16, and how
 * loggers are built and where their lines end up. Environment variables and the clock are replaced
 * by scoped objects, and log files go to a temporary folder. The logger tests touch two pieces of
 * state shared by the whole process, the level override and spdlog's default logger. The fixture
 * clears the first after each of its tests, and the test that replaces the second puts it back
 * itself.
 */
#include "Source/Utils/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <spdlog/spdlog.h>
#include "Include/Utils/time.h"

#include "support/temp_dir.h"

namespace kestrel::utils {
namespace {

using lumaro::test::ReadFileText;

using lumaro::test::ScopedEnv;
using lumaro::test::TempDir;

TEST(DataFolder, FollowsXdgThenHomeThenTheUsersHome) {
  {
    // An absolute XDG_DATA_HOME gets just the application folder appended, while a home folder
    // also gets .local/share in between.
    ScopedEnv xdg("XDG_DATA_HOME", "/srv/xdg");
    EXPECT_EQ(GetApplicationDataDirectory(), std::filesystem::path("/srv/xdg/Kestrel Data"));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/ann");
    EXPECT_EQ(GetApplicationDataDirectory(), std::filesystem::path("/home/ann/.local/share/Kestrel Data"));
  }
  {
    // Without HOME the user's home comes from the user database, never the current folder.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/is/ignored");
    ScopedEnv home("HOME", nullptr);
    const passwd* user = ::getpwuid(::getuid());
    // getpwuid returns null for a user without an entry, so the test stops here before pw_dir is
    // read.
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(GetApplicationDataDirectory(), std::filesystem::path(user->pw_dir) / ".local" / "share" / "Kestrel Data");
  }
}

TEST(Environment, SmallFacts) {
  EXPECT_EQ(GetOSName(), "Linux");
  EXPECT_EQ(GetSessionsFolderName(), "Sessions");
  EXPECT_GT(GetProcessId(), 0u);

  ManualClock clock(FromTicks(17'000'123'456'789));
  // Declared after the clock, so it is destroyed first and the manual clock is not left installed
  // once it is gone.
  ScopedClock scoped(clock);
  // A tick is 100 ns, so 10,000 make a millisecond: 17,000,123,456,789 / 10,000 =
  // 1,700,012,345.6789. The fraction is cut; rounding would give a last digit of 6.
  EXPECT_EQ(GetTimeMilliseconds(), 1'700'012'345);
}

TEST(TextConversion, RoundTripsEveryPlane) {
  // Characters of one, two, three and four UTF-8 bytes. The last but one lies beyond U+FFFF and
  // takes a surrogate pair in UTF-16, so these 6 characters are 13 bytes here and 7 units in the
  // wide text.
  const std::string utf8 = "A\u00e9\u0416\u20ac\U0001F600z";
  const std::u16string wide = u"A\u00e9\u0416\u20ac\U0001F600z";
  EXPECT_EQ(Utf8ToWide(utf8), wide);
  EXPECT_EQ(WideToUtf8(wide), utf8);
  EXPECT_EQ(Utf8ToWide(""), u"");
}

TEST(TextConversion, RejectsMalformedInput) {
  // In order: a byte that UTF-8 does not use, two sequences cut short, an overlong slash, an
  // encoded surrogate, a value beyond U+10FFFF, and a stray continuation byte after good text.
  for (const std::string bad : {"\xff", "\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\x80"}) {
    EXPECT_THROW(Utf8ToWide(bad), std::range_error) << "input size " << bad.size();
  }
  // A high surrogate (D800 to DBFF) counts only directly before a low one (DC00 to DFFF). Tried
  // here are a high one at the end of the text, a low one alone, and a high one followed by a
  // letter.
  EXPECT_THROW(WideToUtf8(std::u16string(1, char16_t(0xD800))), std::range_error);
  EXPECT_THROW(WideToUtf8(std::u16string(1, char16_t(0xDC00))), std::range_error);
  EXPECT_THROW(WideToUtf8(u"x" + std::u16string(1, char16_t(0xD801)) + u"y"), std::range_error);
}

TEST(LogLevel, TextConversionFollowsSpdlogNames) {
  using L = spdlog::level::level_enum;
  // Both the long and the short names of warn and err are accepted. An unknown word such as "loud"
  // gives off instead of an error, so a misspelt level silences a logger.
  const std::pair<const char*, L> cases[] = {
      {"trace", L::trace}, {"debug", L::debug}, {"info", L::info}, {"warning", L::warn},
      {"warn", L::warn},   {"error", L::err},   {"err", L::err},   {"critical", L::critical},
      {"off", L::off},     {"loud", L::off},    {"", L::off}};
  for (const auto& [text, level] : cases) {
    EXPECT_EQ(LogLevelFromText(text), level) << text;
  }
}

class LoggerTest : public ::testing::Test {
 protected:
  // An override left set would change the level of loggers built by later tests. TearDown also
  // runs after a failed ASSERT, which a last line in the test body would not.
  void TearDown() override { ClearLogLevelOverride(); }
  TempDir dir_;
};

TEST_F(LoggerTest, FileNameIsTheNameBeforeTheFirstDash) {
  auto server = CreateLogger("Server-1", dir_.path(), spdlog::level::info, "Logs");
  server.info("hello from the server");
  server.flush();
  // Opens the same Server.log again, since the part from the dash on counts only for the name
  // printed in the lines. Both lines are looked for below, so the second logger must add to the
  // file and not empty it.
  auto plain = CreateLogger("Server", dir_.path(), spdlog::level::info, "Logs");
  plain.info("second line");
  plain.flush();

  const auto file = dir_.path() / "Logs" / "Server.log";
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto text = ReadFileText(file);
  EXPECT_NE(text.find("[Server-1] [info] hello from the server\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("second line"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Logs" / "Server-1.log"));
}

TEST_F(LoggerTest, FileLoggerIsFileOnlyAndConsoleLoggerIsConsoleOnly) {
  // Capturing starts before either logger exists and ends after both are flushed, so the captured
  // text holds all they sent to the console.
  testing::internal::CaptureStdout();
  auto fileLogger = CreateLogger("Quiet", dir_.path(), spdlog::level::trace);
  fileLogger.info("to the file");
  // Asking for trace level when the logger is built is not enough to get trace lines into a file.
  fileLogger.trace("never reaches a file");
  fileLogger.flush();
  auto consoleLogger = CreateLogger("Loud");
  consoleLogger.info("to the console");
  consoleLogger.flush();
  const auto out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(out.find("to the file"), std::string::npos);
  EXPECT_NE(out.find("to the console"), std::string::npos);
  const auto text = ReadFileText(dir_.path() / "Quiet.log");
  EXPECT_NE(text.find("to the file"), std::string::npos);
  EXPECT_EQ(text.find("never reaches a file"), std::string::npos);
  EXPECT_EQ(fileLogger.sinks().size(), 1u);
  EXPECT_EQ(consoleLogger.sinks().size(), 1u);
}

TEST_F(LoggerTest, LoggersOfOneFileRotateItTogether) {
  // A file just short of its 5 MiB limit: the next line rotates it.
  const auto logs = dir_.path() / "Logs";
  std::filesystem::create_directories(logs);
  // 5 * 1,048,576 - 10 = 5,242,870 bytes. The ten bytes left are too few for a line that carries
  // the logger's name and level.
  const std::string filler(5 * 1024 * 1024 - 10, 'x');
  std::ofstream(logs / "SessionQueue.log", std::ios::binary) << filler;

  // As the queues of two sessions running at once.
  auto first = CreateLogger("SessionQueue", dir_.path(), spdlog::level::info, "Logs");
  // The two loggers have to agree on the size of the file. With a count of its own, the second
  // would still see a nearly full file, rotate again and push the filler on to SessionQueue.2.log.
  auto second = CreateLogger("SessionQueue", dir_.path(), spdlog::level::info, "Logs");
  first.info("line 1");
  second.info("line 2");
  first.info("line 3");

  EXPECT_EQ(ReadFileText(logs / "SessionQueue.1.log"), filler);  // rotated once, by whichever wrote first
  EXPECT_FALSE(std::filesystem::exists(logs / "SessionQueue.2.log"));
  const auto current = ReadFileText(logs / "SessionQueue.log");
  const auto one = current.find("line 1");
  const auto two = current.find("line 2");
  const auto three = current.find("line 3");
  ASSERT_NE(three, std::string::npos) << current;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
}

TEST_F(LoggerTest, OverrideAppliesOnlyToLoggersBuiltAfterIt) {
  auto before = CreateLogger("Before");
  EXPECT_EQ(before.level(), spdlog::level::info);
  EXPECT_FALSE(GetLogLevelOverride());

  SetLogLevelOverride(spdlog::level::warn);
  ASSERT_EQ(GetLogLevelOverride(), spdlog::level::warn);
  auto after = CreateLogger("After");
  // A level passed by the caller wins over the override, which replaces just the default.
  auto given = CreateLogger("Given", std::nullopt, spdlog::level::debug);

  EXPECT_EQ(after.level(), spdlog::level::warn);
  EXPECT_EQ(given.level(), spdlog::level::debug);
  EXPECT_EQ(before.level(), spdlog::level::info);
}

TEST_F(LoggerTest, SessionLoggerWritesIntoTheSessionFolder) {
  // CreateSessionLogger takes no folder, so the data folder is steered through the environment.
  ScopedEnv xdg("XDG_DATA_HOME", dir_.path().c_str());
  auto logger = CreateSessionLogger("ServerSession-abc", "abc");
  logger.info("session line");
  logger.flush();
  EXPECT_TRUE(
      std::filesystem::exists(dir_.path() / "Kestrel Data" / "Sessions" / "abc" / "Logs" / "ServerSession.log"));
}

TEST_F(LoggerTest, DefaultLoggerGoesToDataFolderLogs) {
  // Kept to be put back at the end; otherwise later spdlog calls would go on using a logger whose
  // file lies in this test's temporary folder.
  auto previous = spdlog::default_logger();
  SetupDefaultLogger(dir_.path());
  spdlog::info("default line");
  spdlog::default_logger()->flush();
  EXPECT_EQ(spdlog::default_logger()->name(), "DefaultLogger");
  EXPECT_NE(ReadFileText(dir_.path() / "Logs" / "DefaultLogger.log").find("default line"), std::string::npos);
  spdlog::set_default_logger(previous);
}

}  // namespace
}  // namespace kestrel::utils
