/*
 * Compares dotted version strings by number, in two ways: compare walks the parts of both strings,
 * while isVersionGreaterOrEqual packs the first three into one integer and tests it against a
 * fixed threshold. Both read parts through PartValue.
 */
#include "app/utils/version_comparator.h"

#include <algorithm>
#include <limits>

#include <QRegularExpression>
#include <QStringList>

namespace app {
namespace {

constexpr long long kThreshold = 4006004;  // "4.6.4"

// A decimal integer with an optional sign, or 0.
long long PartValue(const QString& part) {
  // The match covers the whole part, so "4-beta" counts as 0, not 4.
  static const QRegularExpression kDecimal(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
  if (!kDecimal.match(part).hasMatch()) {
    return 0;
  }
  bool ok = false;
  const long long value = part.toLongLong(&ok);
  // Digits too large for long long also count as 0.
  return ok ? value : 0;
}

}  // namespace

bool VersionComparator::isVersionGreaterOrEqual(const QString& version) {
  return _getIntVersion(version) >= kThreshold;
}

int VersionComparator::compare(const QString& a, const QString& b) {
  const auto parts = [](const QString& version) {
    QString text = version.trimmed();
    if (text.startsWith(QLatin1Char('v'), Qt::CaseInsensitive)) text.remove(0, 1);
    return text.split(QLatin1Char('.'));
  };
  const QStringList left = parts(a), right = parts(b);
  // Missing parts count as 0: "1.2" equals "1.2.0", and "1.10" ranks above "1.9".
  for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
    const long long l = i < left.size() ? PartValue(left[i]) : 0;
    const long long r = i < right.size() ? PartValue(right[i]) : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

long long VersionComparator::_getIntVersion(const QString& version) {
  const QStringList parts = version.split(QLatin1Char('.'));
  const auto part = [&parts](qsizetype i) -> __int128 { return i < parts.size() ? PartValue(parts[i]) : 0; };
  // "4.6.4" gives 4000000 + 6000 + 4 = 4006004. The 128-bit sum cannot overflow before it is
  // clamped below.
  const __int128 number = part(0) * 1000000 + part(1) * 1000 + part(2);
  constexpr __int128 kMax = std::numeric_limits<long long>::max();
  constexpr __int128 kMin = std::numeric_limits<long long>::min();
  return static_cast<long long>(number > kMax ? kMax : (number < kMin ? kMin : number));
}

}  // namespace app
