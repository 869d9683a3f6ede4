/*
 * Decides which base addresses may receive uploads and encodes values for their URLs.
 * IsAcceptedUploadBase matches the scheme, cuts out the host with HostOf and, for plain http, also
 * needs the process-wide loopback switch and a loopback host. The switch is atomic, so it can be
 * flipped while other threads check addresses.
 */
#include "Source/Network/upload_address.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>

namespace kestrel::network {
namespace {

std::atomic<bool> loopbackHttpAllowed{false};

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

// The host of "scheme://[userinfo@]host[:port][/...]"; empty when there is none.
std::string_view HostOf(std::string_view rest) {
  // The authority is cut off first, so an '@' or ':' in the path or query cannot move the host:
  // "a/@localhost" gives "a".
  const auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    // The brackets stay on, so "[::1]:8080" gives "[::1]", the form IsLoopbackHost compares with.
    return close == std::string_view::npos ? std::string_view{} : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

bool IsLoopbackHost(std::string_view host) {
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "127.0.0.1" || lower == "[::1]" || lower == "localhost";
}

}  // namespace

bool IsAcceptedUploadBase(std::string_view address) {
  constexpr std::string_view kHttps = "https://";
  constexpr std::string_view kHttp = "http://";
  if (StartsWithNoCase(address, kHttps)) {
    return !HostOf(address.substr(kHttps.size())).empty();
  }
  if (StartsWithNoCase(address, kHttp) && loopbackHttpAllowed.load()) {
    return IsLoopbackHost(HostOf(address.substr(kHttp.size())));
  }
  return false;
}

void AllowLoopbackHttpForTests(bool allowed) { loopbackHttpAllowed.store(allowed); }

std::string PercentEncode(std::string_view value) {
  constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string encoded;
  encoded.reserve(value.size());
  for (const char c : value) {
    // Unsigned, so bytes from 0x80 up still give table indices 0 to 15: 0xE9 becomes "%E9".
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

}  // namespace kestrel::network
