#pragma once

#include <stdexcept>
#include <string>

#include <QString>

namespace app {

// A text that does not have the form it should have (a token, a payload).
class FormatException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The integer member "id" of the payload of a JSON Web Token; 0 when it is missing or
// null. The signature is not examined: this only reads a token the backend issued to
// this user. Throws FormatException when the token does not have three parts ("Invalid
// token."), when the payload is not Base64url of UTF-8 JSON, when it is not an object
// ("Invalid payload."), or when "id" is not an integer.
long long getUserIdFromJwt(const QString& token);

}  // namespace app
