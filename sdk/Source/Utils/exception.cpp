/*
 * Turns the call stack into text, stores it in the library's exception type and logs exceptions.
 * The trace is taken during construction, before unwinding, so handlers can still report where the
 * error arose.
 */
#include "Include/Utils/exception.h"

#include <execinfo.h>

#include <array>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrel {

std::string CaptureStackTrace(int skipFrames) {
  std::array<void*, 64> frames{};
  const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
  // The symbols come as one malloc block, so a single free releases them; on null the raw
  // addresses are printed instead.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames.data(), count), &std::free);
  std::string text;
  // Skip this function itself as well as what the caller asks for.
  for (int i = 1 + skipFrames; i < count; ++i) {
    // Numbering restarts at 0 after the skipped frames: with skipFrames 1, i starts at 2.
    text += fmt::format("#{} {}\n", i - 1 - skipFrames, symbols ? symbols.get()[i] : fmt::format("{}", frames[i]));
  }
  return text;
}

Exception::Exception(const std::string& message, std::source_location location)
    : std::runtime_error(message), location_(location), trace_(CaptureStackTrace(1)) {}

std::string Exception::Where() const {
  return fmt::format("{}:{} {}", location_.file_name(), location_.line(), location_.function_name());
}

void LogException(spdlog::logger& logger, const Exception& e) {
  logger.error("Error: {}", e.what());
  logger.trace("{}, trace: {}", e.Where(), e.Trace());
}

void LogCurrentException(spdlog::logger& logger, const ExceptionLogTexts& texts) noexcept {
  try {
    try {
      // Rethrows the exception being handled, so call this only inside a catch block; with none
      // active the program terminates.
      throw;
    } catch (const Exception& e) {
      logger.error(fmt::runtime(texts.kestrel), e.what());
      logger.trace("{}, trace: {}", e.Where(), e.Trace());
    } catch (const std::exception& e) {
      logger.error(fmt::runtime(texts.standard), e.what());
    } catch (...) {
      logger.error(fmt::runtime(texts.unknown));
    }
  } catch (...) {
    // Logging itself failed; nothing more can be reported.
  }
}

}  // namespace kestrel
