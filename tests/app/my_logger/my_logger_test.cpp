/*
 * Drives the static `MyLogger` calls end to end: a message that passes the level filter gets its
 * missing names and a time stamp, is masked, and reaches both the log database and the console.
 * `CapturedLogs` gives many tests a store, a configuration and a list of console lines; others
 * build a `LogsProvider` by hand and install it with `setInstance`. Provider, configuration, clock
 * and time zone are shared by the whole process, so a test that replaces one must put it back.
 */
#include "my_logger/my_logger.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "app/support/app_utils_time_zone.h"
#include "app/support/my_logger_capture.h"
#include "my_logger/services/logs_configuration.h"
#include "my_logger/utils/utils.h"

namespace my_logger {
namespace {

using namespace std::chrono_literals;
using lumaro::test::CapturedLogs;
using lumaro::test::ScopedTimeZone;

// 16 December 2026 11:05:09.120 UTC.
const app::Instant kMoment = std::chrono::sys_days{std::chrono::December / 16 / 2026} + 11h + 5min + 9s + 120ms;

std::vector<Log> Stored(CapturedLogs& logs) {
  auto all = logs.provider().getAll();
  // A failed read is reported here but does not stop the test; the caller then gets an empty list,
  // so it has to assert the size before indexing. The error is read only when the check fails,
  // since a successful result has none.
  EXPECT_TRUE(all.has_value()) << all.error().toStdString();
  return all.value_or(std::vector<Log>{});
}

// Gives the logger a member function to be called from. The names come from the function that
// holds the `log` call, so moving that call to a shared helper would change what is tested.
struct Screen {
  void build() {
    MyLogger::log(std::nullopt, DataLogType::DEVICE, std::nullopt, QStringLiteral("built"), LogLevel::INFO);
  }
};

void report() {
  MyLogger::log(std::nullopt, DataLogType::DEVICE, std::nullopt, QStringLiteral("report"), LogLevel::INFO);
}

TEST(MyLogger, LevelsBelowTheMinimumAndOffAndAllWriteNothing) {
  // Pairs each level with whether it is written under the default configuration, whose minimum
  // lets INFO through but not DEBUG or TRACE. OFF and ALL are refused as levels of a message.
  const std::vector<std::pair<LogLevel, bool>> cases{
      {LogLevel::OFF, false},   {LogLevel::ALL, false},   {LogLevel::DEBUG, false},
      {LogLevel::TRACE, false}, {LogLevel::INFO, true},   {LogLevel::WARNING, true},
      {LogLevel::ERROR, true},  {LogLevel::SEVERE, true}, {LogLevel::FATAL, true},
  };
  for (const auto& [level, written] : cases) {
    CapturedLogs logs;
    MyLogger::log(QStringLiteral("C"), DataLogType::NETWORK, QStringLiteral("m"), QStringLiteral("text"), level);
    const auto stored = Stored(logs);
    EXPECT_EQ(logs.lines.size(), written ? 1 : 0) << Utils::fromEnumToString(std::optional(level)).toStdString();
    ASSERT_EQ(stored.size(), written ? 1u : 0u);
    if (written) {
      EXPECT_EQ(stored[0].logLevel, level);
      EXPECT_EQ(stored[0].dataLogType, DataLogType::NETWORK);
      EXPECT_EQ(stored[0].className, QStringLiteral("C"));
      EXPECT_EQ(stored[0].methodName, QStringLiteral("m"));
      EXPECT_EQ(stored[0].exception, std::nullopt);
      EXPECT_EQ(stored[0].stacktrace, std::nullopt);
    }
  }
}

TEST(MyLogger, MinimumLevelAndEnabledLevelsFilter) {
  CapturedLogs logs;
  // The minimum is inclusive: INFO is dropped, while ERROR itself passes.
  logs.config().minimumLevel = LogLevel::ERROR;
  MyLogger::log(QStringLiteral("C"), DataLogType::NETWORK, QStringLiteral("m"), QStringLiteral("info"), LogLevel::INFO);
  MyLogger::log(QStringLiteral("C"), DataLogType::ERRORS, QStringLiteral("m"), QStringLiteral("error"),
                LogLevel::ERROR);
  ASSERT_EQ(Stored(logs).size(), 1u);
  EXPECT_EQ(Stored(logs)[0].text, QStringLiteral("error"));

  // Without the minimum level among the enabled levels nothing passes.
  logs.config().enabledLevels = {LogLevel::INFO, LogLevel::FATAL};
  // FATAL is in the list, so its refusal comes from ERROR, still the minimum, being absent from
  // it. The count stays at the one earlier record.
  MyLogger::log(QStringLiteral("C"), DataLogType::ERRORS, QStringLiteral("m"), QStringLiteral("fatal"),
                LogLevel::FATAL);
  EXPECT_EQ(Stored(logs).size(), 1u);
}

TEST(MyLogger, MissingNamesComeFromTheCaller) {
  CapturedLogs logs;
  Screen().build();
  report();
  // A given class name must survive even when the missing method name has to be looked up.
  MyLogger::log(QStringLiteral("Given"), DataLogType::DEVICE, std::nullopt, QStringLiteral("x"), LogLevel::INFO);
  const auto stored = Stored(logs);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].className, QStringLiteral("Screen"));
  EXPECT_EQ(stored[0].methodName, QStringLiteral("build"));
  // A free function has no class, so the stored class name is empty text.
  EXPECT_EQ(stored[1].className, QString());
  EXPECT_EQ(stored[1].methodName, QStringLiteral("report"));
  EXPECT_EQ(stored[2].className, QStringLiteral("Given"));
}

TEST(MyLogger, CallerNamesFromCompilerSignatures) {
  // The signatures cover what can hide the name: return types with spaces and commas, template
  // arguments, a trailing `const`, and a lambda, which counts as its enclosing function. A
  // namespace must not pass for a class: `app::report` gives no class, while `app::Screen::build`
  // gives `Screen`.
  const std::vector<std::tuple<const char*, const char*, const char*>> cases{
      {"void app::Screen::build()", "Screen", "build"},
      {"void report()", "", "report"},
      {"void app::report(int)", "", "report"},
      {"void {anonymous}::report()", "", "report"},
      {"static void app::Holder<T>::emit(const T&) [with T = int]", "Holder", "emit"},
      {"std::vector<int, std::allocator<int> > Screen::items() const", "Screen", "items"},
      {"app::Screen::build()::<lambda(int)>", "Screen", "build"},
      {"const char* Screen::name()", "Screen", "name"},
      {"int main(int, char**)", "", "main"},
  };
  for (const auto& [signature, className, method] : cases) {
    const auto [gotClass, gotMethod] = MyLogger::callerNames(signature);
    EXPECT_EQ(gotClass, QLatin1String(className)) << signature;
    EXPECT_EQ(gotMethod, QLatin1String(method)) << signature;
  }
}

TEST(MyLogger, DefaultTimeStampIsTheStandardLocalText) {
  ScopedTimeZone zone("<+03>-3");
  CapturedLogs logs;
  {
    Utils::ScopedClock clock([] { return kMoment; });
    MyLogger::log(QStringLiteral("C"), DataLogType::DEVICE, QStringLiteral("m"), QStringLiteral("a"), LogLevel::INFO);
  }
  {
    // 120 ms plus 450 microseconds prints six digits, `.120450`; whole milliseconds print three,
    // as in the first block.
    Utils::ScopedClock clock([] { return kMoment + 450us; });
    MyLogger::log(QStringLiteral("C"), DataLogType::DEVICE, QStringLiteral("m"), QStringLiteral("b"), LogLevel::INFO);
  }
  const auto stored = Stored(logs);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].timestamp, QStringLiteral("2026-12-16 14:05:09.120"));
  EXPECT_EQ(stored[1].timestamp, QStringLiteral("2026-12-16 14:05:09.120450"));
  EXPECT_EQ(stored[0].timeInMillis, 1797419109120);
  // The number drops the 450 microseconds, so both records carry the same time. Reading
  // `stored[0]` as the first one therefore relies on equal times coming back in the order of
  // insertion.
  EXPECT_EQ(stored[1].timeInMillis, 1797419109120);
  EXPECT_EQ(logs.lines[0], QStringLiteral("2026-12-16 14:05:09.120 INFO [C:m] DataLogType.DEVICE -> a  \n"));
}

TEST(MyLogger, StartUpConfigurationGivesShortLines) {
  // The offsets have POSIX signs: `-5:30` lies ahead of UTC, so 11:05 becomes 16:35, and `14` lies
  // behind it, so 11:05 minus 14 hours is 21:05 on the day before.
  for (const auto& [rule, line] : {std::pair{"UTC0", "16/12/2026 11:05:09 INFO hello\n"},
                                   std::pair{"<+0530>-5:30", "16/12/2026 16:35:09 INFO hello\n"},
                                   std::pair{"<-14>14", "15/12/2026 21:05:09 INFO hello\n"}}) {
    ScopedTimeZone zone(rule);
    CapturedLogs logs;
    logs.config().timeFormat = QStringLiteral("dd/MM/yyyy HH:mm:ss");
    logs.config().lineTemplate = QStringLiteral("{{time}} {{level}} {{message}}");
    Utils::ScopedClock clock([] { return kMoment; });
    MyLogger::log(QStringLiteral("C"), DataLogType::NETWORK, QStringLiteral("m"), QStringLiteral("hello"),
                  LogLevel::INFO);
    ASSERT_EQ(logs.lines.size(), 1);
    EXPECT_EQ(logs.lines[0], QLatin1String(line)) << rule;
    ASSERT_EQ(Stored(logs).size(), 1u);
    // Rendering the stored record again with the same configuration must give the very line the
    // console got.
    EXPECT_EQ(Stored(logs)[0].toString(logs.config()), QLatin1String(line));
  }
}

TEST(MyLogger, SecretsReachNeitherTheStoreNorTheConsole) {
  CapturedLogs logs;
  MyLogger::log(QStringLiteral("REQUEST"), DataLogType::NETWORK, QStringLiteral("POST"),
                QStringLiteral("- REQUEST POST https://api.example.org/auth/signin - "
                               "{email: a@b.org, password: hunter2, code: 123456}"),
                LogLevel::INFO);
  const QString masked = QStringLiteral(
      "- REQUEST POST https://api.example.org/auth/signin - {email: a@b.org, password: ************, code: "
      "************}");
  ASSERT_EQ(logs.lines.size(), 1);
  EXPECT_TRUE(logs.lines[0].contains(masked)) << logs.lines[0].toStdString();
  EXPECT_FALSE(logs.lines[0].contains(QLatin1String("hunter2")));
  ASSERT_EQ(Stored(logs).size(), 1u);
  EXPECT_EQ(Stored(logs)[0].text, masked);

  // Nothing of the secret is in the store file either.
  logs.database().database().value()->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // The checkpoint has just moved the record from the write-ahead log into the main file. Without
  // it the record could still be in the `-wal` file alone, and the search below would find nothing
  // whether or not the text was masked.
  QFile file(logs.database().path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("hunter2"));
}

TEST(MyLogger, DeleteAllEmptiesTheStore) {
  CapturedLogs logs;
  EXPECT_TRUE(Stored(logs).empty());
  MyLogger::log(QStringLiteral("C"), DataLogType::ERRORS, QStringLiteral("m"), QStringLiteral("x"), LogLevel::ERROR);
  EXPECT_EQ(Stored(logs).size(), 1u);
  logs.provider().deleteAll();
  EXPECT_TRUE(Stored(logs).empty());
}

TEST(MyLogger, AStoreThatCannotOpenDoesNotDisturbTheCaller) {
  LogsConfiguration configuration;
  // An empty folder name makes opening the store fail, while the console callback still works, so
  // the console must get both lines regardless.
  LogsDatabase database([] { return QString(); });
  QStringList lines;
  LogsProvider provider(database, configuration, [&](const QString& line) { lines.push_back(line); });
  // The provider is a local object installed by address, so it has to be taken out before the test
  // returns. No `ASSERT` stands in between, because its early return would leave the address of a
  // dead object behind.
  LogsProvider::setInstance(&provider);
  MyLogger::log(QStringLiteral("C"), DataLogType::ERRORS, QStringLiteral("m"), QStringLiteral("x"), LogLevel::ERROR);
  MyLogger::log(QStringLiteral("C"), DataLogType::ERRORS, QStringLiteral("m"), QStringLiteral("y"), LogLevel::ERROR);
  LogsProvider::setInstance(nullptr);
  EXPECT_EQ(lines.size(), 2);
  EXPECT_FALSE(provider.getAll().has_value());
}

// Qt's message log as the console filter sees it: each message's type and text.
std::vector<std::pair<QtMsgType, QString>>& messageLog() {
  // Static because Qt takes the handler as a plain function pointer: the lambda that fills this
  // list cannot capture a local one.
  static std::vector<std::pair<QtMsgType, QString>> messages;
  return messages;
}

TEST(MyLogger, WithoutAConsoleOfItsOwnAWarningOrWorseIsAWarningOfQtsMessageLogAndTheRestInformation) {
  const lumaro::test::TempDir folder;
  LogsConfiguration configuration;
  LogsDatabase database([&folder] { return QString::fromStdString(folder.path().string()); });
  // The empty callback is what sends the lines to Qt's message log.
  LogsProvider provider(database, configuration, LogsProvider::Console{});
  LogsProvider::setInstance(&provider);
  // The list outlives the test, so a repeated run in the same process would otherwise start with
  // old messages.
  messageLog().clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext&, const QString& text) { messageLog().emplace_back(type, text); });
  const std::pair<LogLevel, QtMsgType> cases[] = {{LogLevel::INFO, QtInfoMsg},
                                                  {LogLevel::SEVERE, QtWarningMsg},
                                                  {LogLevel::WARNING, QtWarningMsg},
                                                  {LogLevel::ERROR, QtWarningMsg},
                                                  {LogLevel::FATAL, QtWarningMsg}};
  for (const auto& [level, _] : cases) {
    MyLogger::log(QStringLiteral("C"), DataLogType::DEVICE, QStringLiteral("m"), QStringLiteral("line"), level);
  }
  // The handler and the provider are both put back before the first `ASSERT`, which may leave the
  // test early.
  qInstallMessageHandler(previous);
  LogsProvider::setInstance(nullptr);
  // One message for each call, no more; the check also guards the index in the loop below.
  ASSERT_EQ(messageLog().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messageLog()[i].first, cases[i].second);
    EXPECT_TRUE(messageLog()[i].second.contains(QStringLiteral("line"))) << messageLog()[i].second.toStdString();
    // The formatted line ends in a line break, which has to go here because Qt's default output
    // adds its own after a message.
    EXPECT_FALSE(messageLog()[i].second.endsWith(QLatin1Char('\n')));
  }
}

TEST(MyLogger, ProcessStoreLivesInTheApplicationSupportFolder) {
  // No capture is installed here, so the call goes through the process-wide provider and store.
  MyLogger::log(QStringLiteral("C"), DataLogType::DEVICE, QStringLiteral("m"), QStringLiteral("kept"), LogLevel::INFO);
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // The test main keeps the application's folders in a temporary folder.
  ASSERT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << folder.toStdString();
  EXPECT_EQ(LogsDatabase::instance().path(), QDir(folder).filePath(QStringLiteral("my_logger.db")));
  EXPECT_TRUE(QFile::exists(LogsDatabase::instance().path()));
  const auto all = LogsProvider::instance().getAll();
  ASSERT_TRUE(all.has_value());
  ASSERT_FALSE(all->empty());
  // The store may already hold other records of this process, so they are not counted. Selection
  // is oldest first, which puts the newest record last.
  EXPECT_EQ(all->back().text, QStringLiteral("kept"));
}

TEST(MyLogger, ApplyConfigReplacesTheCurrentConfiguration) {
  // A copy, since `applyConfig` changes the configuration that later tests see. The checks are
  // `EXPECT`s, so a failed one does not skip the restoring call at the end.
  const LogConfig previous = LogsConfiguration::instance().config;
  LogConfig config;
  config.timeFormat = QStringLiteral("dd/MM/yyyy HH:mm:ss");
  config.lineTemplate = QStringLiteral("{{time}} {{level}} {{message}}");
  MyLogger::applyConfig(config);
  EXPECT_EQ(LogsConfiguration::instance().config.lineTemplate, config.lineTemplate);
  EXPECT_EQ(LogsConfiguration::instance().config.timeFormat, config.timeFormat);
  Log log;
  log.timestamp = QStringLiteral("16/12/2026 14:05:09");
  log.logLevel = LogLevel::WARNING;
  log.text = QStringLiteral("low battery");
  // Without an argument `toString` uses the current configuration, so this line shows that the new
  // template is in effect.
  EXPECT_EQ(log.toString(), QStringLiteral("16/12/2026 14:05:09 WARNING low battery\n"));
  MyLogger::applyConfig(previous);
}

}  // namespace
}  // namespace my_logger
