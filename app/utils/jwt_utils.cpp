/*
 * Reads the user id out of a token's payload. The token is split at its dots, the middle part goes
 * through Base64, UTF-8 and JSON in turn, and the member "id" is taken from the resulting object.
 * The other two parts are only counted, and a step that fails throws FormatException.
 */
#include "app/utils/jwt_utils.h"

#include <limits>

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace app {
namespace {

QString _decodeBase64(QString text) {
  // Tokens use the URL-safe Base64 alphabet and leave out the padding, so both are put back: a
  // text of 6 characters gets two "=".
  text.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
  if (text.size() % 4 != 0) {
    text += QString(4 - text.size() % 4, QLatin1Char('='));
  }
  const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    throw FormatException("Invalid token: the payload is not Base64.");
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString result = utf8.decode(*decoded);
  if (utf8.hasError()) {
    throw FormatException("Invalid token: the payload is not UTF-8.");
  }
  return result;
}

nlohmann::json _parseJwt(const QString& token) {
  const QStringList parts = token.split(QLatin1Char('.'));
  if (parts.size() != 3) {
    throw FormatException("Invalid token.");
  }
  // With exceptions switched off the parser returns a discarded value, which is turned into a
  // FormatException below.
  nlohmann::json payload = nlohmann::json::parse(_decodeBase64(parts[1]).toStdString(), nullptr, false);
  if (payload.is_discarded()) {
    throw FormatException("Invalid token: the payload is not JSON.");
  }
  if (!payload.is_object()) {
    throw FormatException("Invalid payload.");
  }
  return payload;
}

}  // namespace

long long getUserIdFromJwt(const QString& token) {
  const nlohmann::json payload = _parseJwt(token);
  const auto id = payload.find("id");
  // A missing or null id gives 0, which a caller cannot tell from a stored 0.
  if (id == payload.end() || id->is_null()) {
    return 0;
  }
  // The parser keeps non-negative integers as unsigned, so 9223372036854775808 would not fit the
  // result and is refused. Fractions and numbers in quotes are refused as well.
  if (id->is_number_integer() &&
      !(id->is_number_unsigned() &&
        id->get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))) {
    return id->get<long long>();
  }
  throw FormatException("Invalid payload: the member \"id\" is not an integer.");
}

}  // namespace app
