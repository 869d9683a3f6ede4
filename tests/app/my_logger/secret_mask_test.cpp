/*
 * Fixes what the masking of secrets hides and what it must leave alone. `maskSecrets` works on
 * free text, `maskSecretValues` on parsed JSON, and `isSecretKey` judges a key by its name.
 */
#include "my_logger/utils/secret_mask.h"

#include <gtest/gtest.h>

namespace my_logger {
namespace {

TEST(SecretMask, MasksSecretValuesInEveryTextForm) {
  // The mask has twelve stars whatever the length of the value. Where a value ends depends on its
  // form: a quoted one ends at its unescaped closing quote, so `p\"w,}` goes as a whole, and a
  // query value ends at `&`. An unquoted number turns into bare stars, after which the text is no
  // longer valid JSON.
  const std::vector<std::pair<const char*, const char*>> cases{
      // Printed maps, as request bodies are logged.
      {"{email: a@b.org, password: hunter 2}", "{email: a@b.org, password: ************}"},
      {"{refresh: abc.def, code: 123456}", "{refresh: ************, code: ************}"},
      // JSON, nested too.
      {R"({"user":{"email":"a@b.org","password":"p\"w,}"}})",
       R"({"user":{"email":"a@b.org","password":"************"}})"},
      {R"({"access_token": "t1", "refreshToken":"t2", "code": 42})",
       R"({"access_token": "************", "refreshToken":"************", "code": ************})"},
      {"{'newPassword': 'x y'}", "{'newPassword': '************'}"},
      {R"("{\"code\":\"1234\"}")", R"("{\"code\":************}")"},
      // Query strings and form bodies.
      {"GET https://x.org/cb?code=abc&state=ok", "GET https://x.org/cb?code=************&state=ok"},
      {"verification_code=998877; next", "verification_code=************; next"},
      // Credentials and tokens wherever they stand.
      {"Authorization: Bearer abc.DEF-123", "Authorization: ************"},
      {"header bearer abc123 sent", "header bearer ************ sent"},
      {"token eyJhbGciOiJIUzI1NiJ9.eyJpZCI6NDJ9.c2ln expired", "token ************ expired"},
  };
  for (const auto& [text, masked] : cases) {
    EXPECT_EQ(maskSecrets(QString::fromLatin1(text)), QString::fromLatin1(masked)) << text;
  }
}

TEST(SecretMask, LeavesOrdinaryTextAlone) {
  // Near misses: `countryCode` merely ends in a secret word, and in `password reset` no separator
  // follows the key.
  for (const char* text :
       {"- RESPONSE GET (200 OK 85ms) https://api.example.org/users/me", "{email: a@b.org, name: Ann, countryCode: ES}",
        "Device firmware: v4.6.4", "16/12/2026 14:05:09 INFO started", "password reset sent", "{{time}} {{level}}"}) {
    EXPECT_EQ(maskSecrets(QString::fromLatin1(text)), QString::fromLatin1(text)) << text;
  }
}

TEST(SecretMask, MaskingTwiceChangesNothing) {
  // A stored text is already masked and passes through the masking again when its record is turned
  // into a line, so a second pass must be harmless.
  const QString once = maskSecrets(QStringLiteral(R"({"password":"x", code: 5} Bearer abc)"));
  EXPECT_EQ(maskSecrets(once), once);
}

TEST(SecretMask, KeysIgnoreCaseAndSeparators) {
  for (const char* key : {"password", "PASSWORD", "new_password", "oldPassword", "code", "refresh", "access",
                          "access-token", "refresh_token", "idToken", "verificationCode", "otp", "client_secret"}) {
    EXPECT_TRUE(isSecretKey(QString::fromLatin1(key))) << key;
  }
  // A secret word inside a longer key is not enough, or ordinary fields such as `zipcode` would be
  // lost from the logs.
  for (const char* key : {"email", "name", "countryCode", "zipcode", "status", "tokenType", "passwordHint"}) {
    EXPECT_FALSE(isSecretKey(QString::fromLatin1(key))) << key;
  }
}

TEST(SecretMask, MasksBodiesAtAnyDepth) {
  const auto body = nlohmann::json::parse(
      R"({"email":"a@b.org","password":"p","profile":{"refresh":"r","items":[{"code":1,"n":2}]}})");
  // Unlike in free text, the number 1 becomes a string of stars, so the result stays valid JSON.
  EXPECT_EQ(maskSecretValues(body),
            nlohmann::json::parse(R"({"email":"a@b.org","password":"************",)"
                                  R"("profile":{"refresh":"************","items":[{"code":"************","n":2}]}})"));
}

}  // namespace
}  // namespace my_logger
