/*
 * Joins three build macros and the build time into one string, formatted anew on each call.
 */
#include "Source/Utils/version.h"

#include <fmt/format.h>

#include "Source/Utils/build_time.h"
#include "kestrel_build_info.h"

namespace kestrel::utils {

std::string VersionString() {
  return fmt::format("{}-{} ({} - {})", KESTREL_VERSION, KESTREL_REVISION, KESTREL_BUILD_TYPE, BuildTime());
}

}  // namespace kestrel::utils
