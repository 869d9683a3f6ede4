#pragma once

#include <string>
#include <utility>

namespace lumaro::test {

// Two different ports that were free a moment ago on the loopback interface
// (both probes are open at once, so the system cannot hand out one port twice;
// their own context is ended before returning, so both ports are released).
std::pair<std::string, std::string> FreeEndpoints();

}  // namespace lumaro::test
