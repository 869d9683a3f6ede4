#include "Source/Utils/version.h"

#include <fmt/format.h>

#include "kestrel_build_info.h"

namespace kestrel::utils {

std::string VersionString() {
  return fmt::format("{}-{} ({} - {})", KESTREL_VERSION, KESTREL_REVISION, KESTREL_BUILD_TYPE, KESTREL_BUILD_TIME);
}

}  // namespace kestrel::utils
