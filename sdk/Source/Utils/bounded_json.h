#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrel::utils {

// How much JSON text from outside (a peer, a file) the library takes in.
struct JsonLimits {
  std::size_t maxBytes;
  // Objects and arrays inside each other; a lone scalar has depth 0, {} depth 1.
  std::size_t maxDepth;
};

// A session extra is a small free-form description that the application
// attaches to its session; it is rewritten into "session.dat" (indented per
// level) and uploaded on every change, so its size and depth bound that file.
inline constexpr JsonLimits kSessionExtraLimits{64 * 1024, 32};
// A configuration file is written by the library or edited by hand: a few
// kilobytes at most.
inline constexpr JsonLimits kConfigurationLimits{1024 * 1024, 64};

enum class JsonRefusal {
  TooLarge,   // more bytes than the limit; nothing was parsed
  TooDeep,    // nested deeper than the limit; no document was built
  Malformed,  // not one strict JSON value
};

struct JsonError {
  JsonRefusal reason;
  // The parser's text for malformed input; a sentence naming the limit otherwise.
  std::string message;
};

// Parses `text` as one strict JSON value (no comments, nothing after it) within
// `limits`. The depth is checked by an event-driven pass before any document is
// built, so an input of any shape costs at most one scan of maxBytes. Never throws
// for bad input.
std::expected<nlohmann::json, JsonError> ParseBoundedJson(std::string_view text, const JsonLimits& limits);

}  // namespace kestrel::utils
