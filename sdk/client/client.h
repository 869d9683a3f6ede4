#pragma once

#include <string>

#include "Include/Core/export.h"

namespace kestrel::client {

// The client library's entry class.
class KESTREL_EXPORT Client {
 public:
  // The library's version text "{version}-{revision} ({build type} - {build time})",
  // e.g. "v1.5.0-0a1b2c3 (Release - 2026-01-01 00:00:00 UTC)". The revision and the
  // UTC build time are fixed when the library is built. Any thread.
  static std::string GetVersionString();
};

}  // namespace kestrel::client
