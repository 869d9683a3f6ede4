#pragma once

#include <ctime>
#include <optional>

#include "support/temp_dir.h"

namespace lumaro::test {

// Makes a POSIX time-zone rule ("<+0530>-5:30", "EST5EDT,M3.2.0,M11.1.0") the process's
// local zone for the lifetime of the object. POSIX rules need no zone database, so the
// results do not depend on the machine.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* rule) {
    env_.emplace("TZ", rule);
    ::tzset();
  }
  ~ScopedTimeZone() {
    env_.reset();  // restores TZ before the C library reads it again
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnv> env_;
};

}  // namespace lumaro::test
