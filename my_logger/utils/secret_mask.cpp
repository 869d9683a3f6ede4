/*
 * Finds secrets in two ways: by the name of the key before a value, and by the shape of the text
 * itself. maskSecrets() runs the key pass first and then the two shape patterns over its result,
 * while maskSecretValues() walks parsed JSON and uses key names alone. Both rely on isSecretKey(),
 * so a new name added there takes effect in each.
 */
#include "my_logger/utils/secret_mask.h"

#include <array>

#include <QRegularExpression>

namespace my_logger {
namespace {

// Makes spellings comparable: "Access-Token" and "access_token" both become "accesstoken".
QString Normalized(QStringView key) {
  QString out;
  out.reserve(key.size());
  for (const QChar c : key) {
    if (c != QLatin1Char('_') && c != QLatin1Char('-')) {
      out += c.toLower();
    }
  }
  return out;
}

// An optionally quoted key (also with escaped quotes, as JSON inside a JSON text has them),
// the separator, then the value: quoted, or bare up to a delimiter. The value group is
// what the mask replaces.
const QRegularExpression& KeyValuePattern() {
  // Group 1 is the opening quote, which \1 requires again after the key; group 2 is the key, 3 the
  // separator and 4 the value. MaskKeyValues() uses these numbers.
  static const QRegularExpression kPattern(QStringLiteral(
      R"((\\?["']?)([A-Za-z][A-Za-z0-9_-]*)\1(\s*[:=]\s*)("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|[^,;&}\]\r\n]*))"));
  return kPattern;
}

const QRegularExpression& CredentialPattern() {
  static const QRegularExpression kPattern(QStringLiteral(R"(\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
  return kPattern;
}

const QRegularExpression& JwtPattern() {
  // Three parts joined by dots; the last may be empty, as in an unsigned token.
  static const QRegularExpression kPattern(QStringLiteral(R"(eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"));
  return kPattern;
}

QString MaskedValue(const QString& value) {
  const QString mask = QString::fromLatin1(kSecretMask);
  // A quoted value keeps its quotes, so surrounding JSON still parses.
  if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))) {
    return value.front() + mask + value.front();
  }
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty()) {
    return value;
  }
  // Keeps the blanks after a bare value: "abc  " becomes the mask and two spaces.
  return mask + value.mid(value.indexOf(trimmed) + trimmed.size());
}

QString MaskKeyValues(const QString& text) {
  QString out;
  qsizetype last = 0;
  qsizetype from = 0;
  while (from < text.size()) {
    const QRegularExpressionMatch match = KeyValuePattern().match(text, from);
    if (!match.hasMatch()) {
      break;
    }
    if (!isSecretKey(match.capturedView(2))) {
      // The value may itself hold keys ({"user": {"password": ...}}): look on after the separator.
      from = match.capturedEnd(3);
      continue;
    }
    // `last` marks the end of what has been copied, `from` where the search resumes. In
    // "a=1&token=xyz", key "a" only moves `from` to 2; "token" then copies the first 10
    // characters, "a=1&token=", and adds the mask.
    out += QStringView(text).mid(last, match.capturedStart(4) - last);
    out += MaskedValue(match.captured(4));
    last = from = match.capturedEnd(4);
    // Steps over the delimiter after an empty value; `last` stays, so that character is still
    // copied.
    if (match.capturedLength(4) == 0) {
      ++from;
    }
  }
  out += QStringView(text).mid(last);
  return out;
}

}  // namespace

bool isSecretKey(QStringView key) {
  const QString name = Normalized(key);
  // These match the whole name only: "code" is secret, "statusCode" is not. Entries in both lists
  // must be lower case without "_" or "-", as the normalized name is.
  static const std::array<QLatin1String, 5> kExact{QLatin1String("code"), QLatin1String("refresh"),
                                                   QLatin1String("access"), QLatin1String("otp"),
                                                   QLatin1String("authorization")};
  static const std::array<QLatin1String, 8> kSuffixes{
      QLatin1String("password"),  QLatin1String("passwd"),           QLatin1String("token"),
      QLatin1String("secret"),    QLatin1String("verificationcode"), QLatin1String("confirmationcode"),
      QLatin1String("resetcode"), QLatin1String("authcode")};
  for (const auto& exact : kExact) {
    if (name == exact) {
      return true;
    }
  }
  for (const auto& suffix : kSuffixes) {
    if (name.endsWith(suffix)) {
      return true;
    }
  }
  return false;
}

QString maskSecrets(const QString& text) {
  QString masked = MaskKeyValues(text);
  // \1 keeps the scheme word as written: "sent bearer abc" becomes "sent bearer ************".
  masked.replace(CredentialPattern(), QStringLiteral("\\1 ") + QString::fromLatin1(kSecretMask));
  masked.replace(JwtPattern(), QString::fromLatin1(kSecretMask));
  return masked;
}

nlohmann::json maskSecretValues(nlohmann::json body) {
  if (body.is_object()) {
    for (auto& [key, value] : body.items()) {
      if (isSecretKey(QString::fromStdString(key))) {
        // The whole value goes, even an object or array, so nothing beneath a secret key is
        // visited.
        value = kSecretMask;
      } else {
        value = maskSecretValues(std::move(value));
      }
    }
  } else if (body.is_array()) {
    for (auto& element : body) {
      element = maskSecretValues(std::move(element));
    }
  }
  return body;
}

}  // namespace my_logger
