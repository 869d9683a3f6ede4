#pragma once

#include <string>
#include <string_view>

namespace kestrel::network {

// Whether a data-collector base address may receive uploads, which carry the
// user's access token: only an https address with a host. Plain http is
// accepted only for a loopback host (127.0.0.1, ::1, localhost) and only while
// tests have switched it on with AllowLoopbackHttpForTests.
bool IsAcceptedUploadBase(std::string_view address);

// Lets loopback http addresses pass IsAcceptedUploadBase (test servers run on
// 127.0.0.1 without TLS). Off unless a test switches it on; process-wide.
void AllowLoopbackHttpForTests(bool allowed);

// RFC 3986 percent-encoding of one value of a URL path segment or query:
// every byte other than A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex).
std::string PercentEncode(std::string_view value);

}  // namespace kestrel::network
