#pragma once

#include <string>

namespace kestrel::utils {

// The library's version as the client, the session descriptions and the
// server's answers report it: "<version>-<revision> (<build type> - <build time>)".
std::string VersionString();

}  // namespace kestrel::utils
