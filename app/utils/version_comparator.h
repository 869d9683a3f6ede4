#pragma once

#include <QString>

namespace app {

class VersionComparator {
 public:
  // True when the version's number is at least that of "4.6.4" (4006004). The number is
  // part1 × 1000000 + part2 × 1000 + part3 of the "."-separated parts; a part that is not
  // a decimal integer, or is missing, counts 0; parts after the third are ignored.
  static bool isVersionGreaterOrEqual(const QString& version);
  // Compares two versions by their numbers, part by part ("1.10.0" is above "1.9.9"): a
  // leading "v" is dropped, a missing part counts 0 ("2.0" equals "2.0.0"), and a part
  // that is not a decimal integer counts 0. Negative, zero or positive as `a` is below,
  // equal to or above `b`.
  static int compare(const QString& a, const QString& b);
  // True when `available` is a newer version than `current`.
  static bool isNewer(const QString& available, const QString& current) { return compare(available, current) > 0; }

 private:
  static long long _getIntVersion(const QString& version);
};

}  // namespace app
