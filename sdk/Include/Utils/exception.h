#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace kestrel {

// The library's exception: a message, the place where it was thrown and the
// call stack captured at that moment.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message, std::source_location location = std::source_location::current());

  const std::source_location& Location() const noexcept { return location_; }
  // "file:line function" of the throwing place.
  std::string Where() const;
  // The captured call stack, one frame per line.
  const std::string& Trace() const noexcept { return trace_; }

 private:
  std::source_location location_;
  std::string trace_;
};

// How every handler reports a caught Exception: "Error: {}" with the message at
// error level, then "{}, trace: {}" with the place and the stack at trace level.
void LogException(spdlog::logger& logger, const Exception& e);

// The error-level texts of LogCurrentException by kind of exception; the first
// two take the exception's text.
struct ExceptionLogTexts {
  std::string_view kestrel = "Error: {}";
  std::string_view standard = "Error: {}";
  std::string_view unknown = "Error: unknown exception";
};

// Logs the exception being handled, so a handler needs one `catch (...)`: a
// kestrel::Exception, then with "{}, trace: {}" at trace level as LogException
// does; any other std::exception; anything else. Call it only inside a catch
// block. Never throws (a failure to log is swallowed).
void LogCurrentException(spdlog::logger& logger, const ExceptionLogTexts& texts = {}) noexcept;

// Text of the current call stack, one frame per line. Allocates; not for signal handlers.
std::string CaptureStackTrace(int skipFrames = 0);

}  // namespace kestrel
