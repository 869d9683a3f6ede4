#pragma once

#include <QString>
#include <QStringView>
#include <nlohmann/json.hpp>

namespace my_logger {

// What stands in for a secret in every record, console line and exported file.
inline constexpr auto kSecretMask = "************";

// True for the names under which passwords, verification codes and tokens travel:
// "code", "refresh", "access", "otp", "authorization", and names ending in "password",
// "token", "secret" or a verification-code word ("newPassword", "access_token",
// "refreshToken", "verificationCode"). Letter case, "_" and "-" are ignored.
bool isSecretKey(QStringView key);

// The one masking function of the logger: every sink (the console, the store, exported
// files) passes its text through it. Replaces by the mask the value after every secret
// key in the forms key: value, key=value, "key": "value" and 'key': 'value' (an unquoted
// value ends at ",", ";", "&", "}", "]" or the end of the line), the credentials after
// "Bearer " or "Basic ", and anything shaped like a JSON Web Token. Idempotent.
QString maskSecrets(const QString& text);

// A copy of a request or response body with the value of every secret key (at any depth)
// replaced by the mask; for callers that print a body before it reaches a sink.
nlohmann::json maskSecretValues(nlohmann::json body);

}  // namespace my_logger
