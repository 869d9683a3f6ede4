/*
 * Turns the outcome of one upload into log lines worded for its hook. A failure is rethrown so
 * that the catch clauses can sort it by type, and a refused token on a pending upload also asks
 * for a refresh. The checksum serves one debug line: a pending file's response without it still
 * counts as a success.
 */
#include "Source/Session/upload_hooks.h"

#include "Include/Utils/exception.h"

namespace kestrel::session {
namespace {

void LogSuccess(UploadHook hook, const std::string& response, spdlog::logger& logger) {
  switch (hook) {
    case UploadHook::Json: logger.trace("Upload response: {}", response); break;
    case UploadHook::File:
      logger.trace("Upload file response: {}", response);
      logger.debug("Uploaded file to DB");
      break;
    case UploadHook::PendingJson: logger.trace("Upload json pending response: {}", response); break;
    case UploadHook::PendingFile:
      logger.trace("Upload file pending response: {}", response);
      if (const auto md5 = PendingFileMd5(response)) {
        logger.debug("Uploaded pending file MD5 - {}", *md5);
      }
      break;
  }
}

const char* FailureFormat(UploadHook hook) {
  switch (hook) {
    case UploadHook::Json: return "UploadJsonToDB error: {}";
    case UploadHook::File: return "UploadFile error: {}";
    case UploadHook::PendingJson: return "Json pending send error: {}";
    case UploadHook::PendingFile: return "File pending send error: {}";
  }
  // Reached only with a value outside the enumerators.
  return "{}";
}

void LogFailure(UploadHook hook, const std::string& text, spdlog::logger& logger) {
  // The format is picked at run time, hence fmt::runtime. The text goes in as an argument, so
  // braces inside it are not read as placeholders.
  logger.error(fmt::runtime(FailureFormat(hook)), text);
}

}  // namespace

std::optional<std::string> PendingFileMd5(std::string_view response) {
  const auto first = response.find('\\');
  const auto last = response.rfind('\\');
  // In \"ab12\" the backslashes are at 0 and 6, which gives the 4 characters from index 2.
  // Backslashes at 0 and 1 fail the last test, which keeps the unsigned length below from
  // wrapping; at 0 and 2 the result is an empty string.
  if (first == std::string_view::npos || first == last || first + 2 > last) {
    return std::nullopt;
  }
  return std::string(response.substr(first + 2, last - first - 2));
}

void HandleUploadResult(UploadHook hook, concurrency::UploadResult result, spdlog::logger& logger,
                        const std::function<void()>& requestTokenRefresh) {
  try {
    if (result) {
      LogSuccess(hook, *result, logger);
      return;
    }
    // The error is a stored exception; throwing it again lets the clauses below tell its type.
    std::rethrow_exception(result.error());
  } catch (const concurrency::detail::InvalidTokenError& e) {
    if (hook == UploadHook::PendingJson) {
      logger.error("{}. Refreshing", e.what());
    } else if (hook == UploadHook::PendingFile) {
      logger.error("Error: {}. Refreshing", e.what());
    } else {
      // For Json and File a refused token is an ordinary failure: it returns before the refresh.
      LogFailure(hook, e.what(), logger);
      return;
    }
    if (requestTokenRefresh) {
      requestTokenRefresh();
    }
  } catch (const Exception& e) {
    LogFailure(hook, e.what(), logger);
    logger.trace("{}, trace: {}", e.Where(), e.Trace());
  } catch (const std::exception& e) {
    LogFailure(hook, e.what(), logger);
  } catch (...) {
    LogFailure(hook, "unknown error", logger);
  }
}

}  // namespace kestrel::session
