#include "devices/protocols/format_c_string.h"

#include <climits>
#include <cstdio>
#include <stdexcept>

namespace kestrel::utils {

std::string FormatCString(CStringFormat format, const std::string& text) {
  // The format was checked when the program was built (one %s, nothing else).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int length = std::snprintf(nullptr, 0, format.get(), text.c_str());
  if (length < 0 || length >= INT_MAX) {
    throw std::runtime_error("Error during formatting.");
  }
  std::string result(static_cast<std::size_t>(length), '\0');
  if (std::snprintf(result.data(), result.size() + 1, format.get(), text.c_str()) < 0) {
    throw std::runtime_error("Error during formatting.");
  }
#pragma GCC diagnostic pop
  return result;
}

}  // namespace kestrel::utils
