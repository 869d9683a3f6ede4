/*
 * Small stateless helpers for averages, medians, percentages, text keys and form validation. The
 * two median functions reorder the caller's list; the rest leave their arguments alone. Password
 * errors are looked up in the current language at each call.
 */
#include "app/utils/logic_utils.h"

#include "app/generated/l10n.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include <QRegularExpression>

namespace app {

namespace DoubleListAverage {
double calculateAverage(const std::vector<double>& values) {
  if (values.empty()) {
    return 0.0;
  }
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}
}  // namespace DoubleListAverage

namespace IntListAverage {
long long calculateAverage(const std::vector<int>& values) {
  if (values.empty()) {
    return 0;
  }
  // The 0LL start makes the sum 64-bit, so large int lists do not overflow int. The count is cast
  // to a signed type because an unsigned divisor would turn a negative sum into a huge number;
  // {-3, -4} gives -7 / 2 = -3.
  return std::accumulate(values.begin(), values.end(), 0LL) / static_cast<long long>(values.size());
}
}  // namespace IntListAverage

double calculateMedian(std::vector<double>& values) {
  if (values.empty()) {
    throw std::invalid_argument("The median of an empty list is undefined");
  }
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const std::size_t m = n / 2;
  // With four values m is 2, so the result is the mean of values[1] and values[2].
  return n % 2 == 1 ? values[m] : (values[m - 1] + values[m]) / 2;
}

namespace ListOffsetMedian {
double calculateOffsetMedian(std::vector<double>& values, double offset) {
  // Written as a negated range check so that NaN, which fails both comparisons, is refused too.
  if (!(offset >= 0.0 && offset <= 1.0)) {
    throw std::invalid_argument("Offset must be between 0 and 1");
  }
  if (values.empty()) {
    throw std::invalid_argument("The median of an empty list is undefined");
  }
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const auto r = static_cast<std::size_t>(std::round(static_cast<double>(n - 1) * offset));
  // For four values and offset 0.5, r is round(1.5) = 2 and the result is the mean of values[1]
  // and values[2]. At offset 0 the guard keeps r - 1 from wrapping around, and the smallest value
  // is returned.
  return n % 2 == 1 ? values[r] : (values[r == 0 ? 0 : r - 1] + values[r]) / 2;
}
}  // namespace ListOffsetMedian

int calculatePercentage(int a, int b) {
  if (b == 0) {
    return 0;
  }
  return static_cast<int>(std::round(static_cast<double>(a) / static_cast<double>(b) * 100.0));
}

double calculatePercentageDifference(double a, double b) {
  if (a == 0.0) {
    throw std::invalid_argument("The first value cannot be zero for percentage calculation.");
  }
  // Only the difference is made absolute, so the sign follows a: from -50 to -25 gives 25 / -50 ×
  // 100 = -50.
  return std::abs(b - a) / a * 100.0;
}

double normalizePercentage(double a, double b) {
  if (b == 0.0) {
    return 0.0;
  }
  return std::clamp(a / b, 0.0, 1.0);
}

namespace StringWithSign {
QString stringWithSign(long long value) {
  return value >= 0 ? QLatin1Char('+') + QString::number(value) : QString::number(value);
}
}  // namespace StringWithSign

namespace StringEmailEx {
QString keyFromEmail(const QString& email) {
  const qsizetype at = email.indexOf(QLatin1Char('@'));
  return at < 0 ? email : email.left(at);
}
}  // namespace StringEmailEx

namespace StringToUnderscore {
QString toUnderscore(const QString& text) {
  // Unicode properties let \s match blanks such as the no-break space.
  static const QRegularExpression kSpaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression kOthers(QStringLiteral("[^a-zA-Z0-9_]+"));
  QString result = text;
  result.replace(kSpaces, QStringLiteral("_"));
  // Underscores from the first pass are not merged with new ones: "a - b" becomes "a_-_b" and then
  // "a___b".
  result.replace(kOthers, QStringLiteral("_"));
  return result.toLower();
}
}  // namespace StringToUnderscore

std::optional<QString> validatePassword(const QString& password) {
  // Tested before the length, so a short password with a blank gets the message about blanks.
  if (password.contains(QLatin1Char(' '))) {
    return S::current().registration_validation_password_no_spaces();
  }
  if (password.size() >= 6) {
    return std::nullopt;
  }
  return S::current().registration_enterMinCharactersError();
}

bool validateEmail(const QString& text) {
  static const QRegularExpression kEmail(QRegularExpression::anchoredPattern(
      QStringLiteral("[a-zA-Z0-9._-]+@[a-zA-Z0-9-]+(\\.[a-zA-Z0-9-]+)*\\.[a-zA-Z]{2,}")));
  return kEmail.match(text).hasMatch();
}

bool validateName(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) {
    return false;
  }
  // Each further word needs exactly one white-space character before it, so leading, trailing and
  // doubled blanks fail.
  static const QRegularExpression kName(QRegularExpression::anchoredPattern(QString::fromUtf8(
                                            "[a-zA-ZáéíóúÁÉÍÓÚñÑа-яА-ЯёЁ]+(?:\\s[a-zA-ZáéíóúÁÉÍÓÚñÑа-яА-ЯёЁ]+)*")),
                                        QRegularExpression::UseUnicodePropertiesOption);
  return kName.match(*text).hasMatch();
}

}  // namespace app
