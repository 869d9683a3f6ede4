#include "client/client.h"

#include <fmt/format.h>

#include "kestrel_build_info.h"

namespace kestrel::client {

std::string Client::GetVersionString() {
  return fmt::format("{}-{} ({} - {})", KESTREL_VERSION, KESTREL_REVISION, KESTREL_BUILD_TYPE,
                     KESTREL_BUILD_TIME);
}

}  // namespace kestrel::client
