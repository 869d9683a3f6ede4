#pragma once

#include <string>
#include <string_view>

namespace kestrel::utils {

// `text` with every byte that does not belong to a well-formed UTF-8 sequence
// replaced by U+FFFD (overlong forms, surrogates and code points beyond
// U+10FFFF count as malformed). Valid text comes back unchanged. For texts
// that enter from outside: client names and versions, device names, serials.
std::string ToValidUtf8(std::string_view text);

}  // namespace kestrel::utils
