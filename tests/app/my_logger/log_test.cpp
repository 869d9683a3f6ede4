/*
 * Pins down how a log record turns into text and back. `FullRecord` supplies one filled record,
 * which tests copy, change in a field or two and pass through the JSON form or the line form built
 * from a `LogConfig` template. Exact strings are compared, so key order, spacing and the closing
 * line break are part of the contract. The last test covers the enum name lookups in `Utils`.
 */
#include "my_logger/models/log.h"

#include <gtest/gtest.h>

#include "my_logger/utils/utils.h"

namespace my_logger {
namespace {

// The exception and stack trace stay unset, which shows up as null in JSON and as empty places in
// a text line.
Log FullRecord() {
  Log log;
  log.className = QStringLiteral("REQUEST");
  log.methodName = QStringLiteral("POST");
  log.text = QStringLiteral("- REQUEST POST https://api.example.org/items");
  log.timestamp = QStringLiteral("16/12/2026 14:05:09");
  log.timeInMillis = 1797429909000;
  log.dataLogType = DataLogType::NETWORK;
  log.logLevel = LogLevel::INFO;
  return log;
}

TEST(Log, JsonFormHasTheNineKeysInOrder) {
  EXPECT_EQ(FullRecord().toJson().dump(),
            R"({"className":"REQUEST","methodName":"POST","text":"- REQUEST POST https://api.example.org/items",)"
            R"("timestamp":"16/12/2026 14:05:09","timeInMillis":1797429909000,"exception":null,)"
            R"("dataLogType":"NETWORK","logLevel":"INFO","stacktrace":null})");
}

TEST(Log, JsonFormReadsBack) {
  Log log = FullRecord();
  log.exception = QStringLiteral("boom");
  log.stacktrace = QStringLiteral("#0 main");
  EXPECT_EQ(Log::fromJson(nlohmann::json::parse(log.toJson().dump())), log);
  // An empty record makes the trip too: nulls must read back as unset fields and not cause a
  // refusal.
  EXPECT_EQ(Log::fromJson(nlohmann::json::parse(Log{}.toJson().dump())), Log{});
}

TEST(Log, JsonReadMatchesNamesIgnoringCaseAndRefusesUnknownOnes) {
  auto json = nlohmann::json::parse(FullRecord().toJson().dump());
  json["logLevel"] = "warning";
  json["dataLogType"] = "Errors";
  const auto log = Log::fromJson(json);
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(log->logLevel, LogLevel::WARNING);
  EXPECT_EQ(log->dataLogType, DataLogType::ERRORS);

  const std::vector<std::pair<const char*, nlohmann::json>> bad{
      {"logLevel", "LOUD"},   {"dataLogType", "WEATHER"}, {"methodName", 5},
      {"timeInMillis", "12"}, {"timeInMillis", 1.5},      {"text", nlohmann::json::array()},
  };
  for (const auto& [key, value] : bad) {
    // Each round starts again from a valid record, so a refusal can come from just the one
    // replaced value; 1.5 fails as a fraction and "12" as a number in quotes.
    auto broken = nlohmann::json::parse(FullRecord().toJson().dump());
    broken[key] = value;
    EXPECT_FALSE(Log::fromJson(broken).has_value()) << key << " " << value.dump();
  }
}

TEST(Log, TextFormUnderTheDefaultTemplate) {
  const LogConfig defaults;
  // The unset exception and stack trace still leave their separating spaces, hence two spaces
  // before the line break.
  EXPECT_EQ(FullRecord().toString(defaults),
            QStringLiteral("16/12/2026 14:05:09 INFO [REQUEST:POST] DataLogType.NETWORK -> "
                           "- REQUEST POST https://api.example.org/items  \n"));
  Log withoutKind = FullRecord();
  withoutKind.dataLogType.reset();
  withoutKind.exception = QStringLiteral("E");
  withoutKind.stacktrace = QStringLiteral("S");
  EXPECT_EQ(withoutKind.toString(defaults),
            QStringLiteral("16/12/2026 14:05:09 INFO [REQUEST:POST] DataLogType.NONE -> "
                           "- REQUEST POST https://api.example.org/items E S\n"));
}

TEST(Log, TextFormUnderTheStartUpTemplate) {
  LogConfig config;
  config.lineTemplate = QStringLiteral("{{time}} {{level}} {{message}}");
  EXPECT_EQ(FullRecord().toString(config),
            QStringLiteral("16/12/2026 14:05:09 INFO - REQUEST POST https://api.example.org/items\n"));
}

TEST(Log, ValuesAreNeverExpandedAsPlaceholders) {
  LogConfig config;
  // Text put in for {{message}} must not be scanned again, so the message's own {{level}} stays as
  // typed. Unknown names and an unclosed {{ are left in the line as well.
  config.lineTemplate = QStringLiteral("{{level}}|{{message}}|{{unknown}}|{{");
  Log log = FullRecord();
  log.text = QStringLiteral("{{level}} {{time}}");
  EXPECT_EQ(log.toString(config), QStringLiteral("INFO|{{level}} {{time}}|{{unknown}}|{{\n"));
}

TEST(Log, TextFormMasksSecretsOfTheMessage) {
  LogConfig config;
  config.lineTemplate = QStringLiteral("{{message}}");
  Log log = FullRecord();
  // The secret value ends at the closing brace, which must survive the masking.
  log.text = QStringLiteral("- REQUEST POST https://api.example.org/auth/signin - {email: a@b.org, password: hunter2}");
  EXPECT_EQ(log.toString(config),
            QStringLiteral(
                "- REQUEST POST https://api.example.org/auth/signin - {email: a@b.org, password: ************}\n"));
}

TEST(LogUtils, EnumNames) {
  EXPECT_EQ(Utils::fromEnumToString(std::optional(LogLevel::INFO)), QLatin1String("INFO"));
  EXPECT_EQ(Utils::fromEnumToString(std::optional(DataLogType::NETWORK)), QLatin1String("NETWORK"));
  EXPECT_EQ(Utils::fromEnumToString(std::optional<LogLevel>()), QString());
  EXPECT_EQ(Utils::toEnum<LogLevel>(QStringLiteral("severe")), LogLevel::SEVERE);
  EXPECT_EQ(Utils::toEnum<LogLevel>(std::nullopt), std::nullopt);
  // Apart from case a name has to match in full: NET is no short form of NETWORK.
  EXPECT_EQ(Utils::toEnum<DataLogType>(QStringLiteral("NET")), std::nullopt);
}

}  // namespace
}  // namespace my_logger
