#pragma once

#include <QString>

namespace app {

class VersionComparator {
 public:
  // True when the version's number is at least that of "4.6.4" (4006004). The number is
  // part1 × 1000000 + part2 × 1000 + part3 of the "."-separated parts; a part that is not
  // a decimal integer, or is missing, counts 0; parts after the third are ignored.
  static bool isVersionGreaterOrEqual(const QString& version);

 private:
  static long long _getIntVersion(const QString& version);
};

}  // namespace app
