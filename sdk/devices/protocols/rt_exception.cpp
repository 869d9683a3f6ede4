/*
 * Writes the device layer's error and trace lines, swallowing every exception that formatting or
 * logging throws.
 */
#include "devices/protocols/rt_exception.h"

#include <spdlog/spdlog.h>

namespace TsDevice::Utility {

void logRtException(fmt::format_string<std::string_view, std::int32_t> format, std::string_view text,
                    std::int32_t code) noexcept {
  try {
    spdlog::error("{}", fmt::vformat(static_cast<fmt::string_view>(format), fmt::make_format_args(text, code)));
  } catch (...) {
  }
}

void logTrace(std::string_view text) noexcept {
  try {
    // Passing the text as an argument keeps braces in it from being parsed.
    spdlog::trace("{}", text);
  } catch (...) {
  }
}

}  // namespace TsDevice::Utility
