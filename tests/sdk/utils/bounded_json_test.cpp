/*
 * Gives ParseBoundedJson texts within and beyond a byte limit and a nesting limit, and checks that
 * it returns a document or an error with a reason and message. Accepted texts must equal
 * nlohmann's own parse of them. Refused ones are checked by reason in a table, then by message.
 */
#include "Source/Utils/bounded_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrel::utils {
namespace {

// The inner value adds no level: Nested(2) is [[1]], depth 2.
std::string Nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(BoundedJson, RefusesWhatExceedsItsLimitsBeforeBuildingADocument) {
  // 64 bytes and 3 levels: 64 spaces plus a digit make 65 bytes, one too many.
  constexpr JsonLimits kLimits{64, 3};
  struct Case {
    std::string text;
    std::optional<JsonRefusal> refusal;  // nullopt: parsed
  };
  const Case cases[] = {
      {R"({"a": [1, {"b": null}]})", std::nullopt},  // depth 3
      {"42", std::nullopt},
      {Nested(3), std::nullopt},
      {Nested(4), JsonRefusal::TooDeep},
      {R"({"a": {"b": {"c": {}}}})", JsonRefusal::TooDeep},
      {std::string(64, ' ') + "1", JsonRefusal::TooLarge},
      {"[1, 2", JsonRefusal::Malformed},
      {"{} {}", JsonRefusal::Malformed},       // nothing may follow the value
      {"/* c */ {}", JsonRefusal::Malformed},  // no comments
      {"", JsonRefusal::Malformed},
  };
  for (const auto& [text, refusal] : cases) {
    const auto parsed = ParseBoundedJson(text, kLimits);
    if (!refusal) {
      ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
      EXPECT_EQ(*parsed, nlohmann::json::parse(text));
    } else {
      ASSERT_FALSE(parsed.has_value()) << text;
      EXPECT_EQ(parsed.error().reason, *refusal) << text;
    }
  }
}

TEST(BoundedJson, MessagesNameTheLimitOrTheParserError) {
  // 200,000 levels take 400,001 bytes, below the 1,048,576 allowed, so depth is the limit that
  // refuses this text.
  const auto deep = ParseBoundedJson(Nested(200'000), {1 << 20, 32});
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "nested deeper than 32 levels");

  const auto large = ParseBoundedJson(std::string(100, '1'), {10, 32});
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().message, "100 bytes, more than the 10 allowed");

  const auto malformed = ParseBoundedJson("{not json", {100, 32});
  ASSERT_FALSE(malformed.has_value());
  EXPECT_NE(malformed.error().message.find("parse error"), std::string::npos) << malformed.error().message;
}

}  // namespace
}  // namespace kestrel::utils
