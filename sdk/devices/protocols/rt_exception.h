#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace TsDevice::Utility {

// The device layer's internal error: a message and a numeric code, 0 when no
// code was given. Immutable; copies carry the same message and code.
// Processor faults (SIGSEGV, SIGBUS) never become rt_exception: nothing in the
// device layer translates signals, and they stay with the process's crash handler.
class rt_exception : public std::exception {
 public:
  explicit rt_exception(const char* message, std::int32_t code = 0)
      : message_(message != nullptr ? message : ""), code_(code) {}
  explicit rt_exception(std::string message, std::int32_t code = 0) : message_(std::move(message)), code_(code) {}

  ~rt_exception() override = default;
  const char* what() const noexcept override { return message_.c_str(); }
  virtual std::int32_t code() const noexcept { return code_; }

 private:
  std::string message_;
  std::int32_t code_;
};

// One error line through the process-wide default logger; the format's two "{}"
// are filled with `text` and `code`, as in "Failed create ... [{}] Code: [{}]".
// Never throws; callable from any thread.
void logRtException(fmt::format_string<std::string_view, std::int32_t> format, std::string_view text,
                    std::int32_t code) noexcept;

// One trace line with the text unchanged. Never throws; callable from any thread.
void logTrace(std::string_view text) noexcept;

}  // namespace TsDevice::Utility
