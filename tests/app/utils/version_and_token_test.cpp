#include <gtest/gtest.h>

#include <QByteArray>

#include "app/utils/jwt_utils.h"
#include "app/utils/version_comparator.h"

namespace app {
namespace {

TEST(VersionComparator, ThresholdIsFourSixFour) {
  const std::vector<std::pair<const char*, bool>> cases{
      {"4.6.4", true},    {"4.10.0", true},    {"5.0.0", true},       {"4.6.4.1", true},
      {"4.1000.0", true},  // a part of four digits spills into the next place
      {"4.6.3", false},   {"3.99.999", false}, {"4.6.4-beta", false}, {"4.1.2", false},
      {"4.6", false},     {"", false},         {"x.y.z", false},      {"99999999999999999999.0.0", false},
  };
  for (const auto& [version, expected] : cases) {
    EXPECT_EQ(VersionComparator::isVersionGreaterOrEqual(QString::fromLatin1(version)), expected) << version;
  }
}

TEST(VersionComparator, VersionsCompareByTheirNumbersPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"2.0.0", "1.0.0", 1},   {"1.0.0", "2.0.0", -1}, {"1.10.0", "1.9.9", 1},  // not as text
      {"1.4.2", "1.4.2", 0},   {"v1.4.2", "1.4.2", 0}, {"2.0", "2.0.0", 0},     // missing parts are 0
      {"1.4.2.1", "1.4.2", 1}, {"4.1.2", "4.10", -1},  {"x.y", "0.0", 0},       // a part that is no number is 0
      {"", "0.0.1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionComparator::compare(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
        << c.a << " vs " << c.b;
    EXPECT_EQ(VersionComparator::isNewer(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected > 0)
        << c.a << " vs " << c.b;
  }
}

QString Token(const QByteArray& payload) {
  const auto encode = [](const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  };
  return encode(R"({"alg":"HS256"})") + QLatin1Char('.') + encode(payload) + QStringLiteral(".c2lnbmF0dXJl");
}

TEST(JwtUtils, ReadsTheUserIdOfThePayload) {
  EXPECT_EQ(getUserIdFromJwt(Token(R"({"id":42,"exp":1})")), 42);
  EXPECT_EQ(getUserIdFromJwt(Token(R"({"sub":"x"})")), 0);
  EXPECT_EQ(getUserIdFromJwt(Token(R"({"id":null})")), 0);
  // Base64url characters and missing padding are restored before decoding.
  EXPECT_EQ(getUserIdFromJwt(Token(R"({"id":7,"name":"~~~???>>>"})")), 7);
  EXPECT_EQ(getUserIdFromJwt(Token(QString::fromUtf8(R"({"id":9,"n":"Иван"})").toUtf8())), 9);
}

TEST(JwtUtils, MalformedTokensAreFormatErrors) {
  const auto messageOf = [](const QString& token) -> std::string {
    try {
      getUserIdFromJwt(token);
    } catch (const FormatException& e) {
      return e.what();
    }
    return "accepted";
  };
  EXPECT_EQ(messageOf(QStringLiteral("a.b")), "Invalid token.");
  EXPECT_EQ(messageOf(QStringLiteral("a.b.c.d")), "Invalid token.");
  EXPECT_EQ(messageOf(Token("[1,2]")), "Invalid payload.");
  EXPECT_EQ(messageOf(Token("42")), "Invalid payload.");
  for (const QString& token :
       {QStringLiteral("a.!!!.c"), Token("{not json"), Token("\xff\xfe"), Token(R"({"id":"42"})"),
        Token(R"({"id":4.5})"), Token(R"({"id":18446744073709551615})")}) {
    EXPECT_NE(messageOf(token), "accepted") << token.toStdString();
  }
}

}  // namespace
}  // namespace app
