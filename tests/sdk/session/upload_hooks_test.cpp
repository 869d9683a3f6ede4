/*
 * Checks how HandleUploadResult turns the outcome of an upload into log lines and, for a refused
 * token, into a request for a new one. The hook says which kind of upload ended and selects the
 * wording. The result holds either the response text or an exception, and a captured log is
 * compared with the expected lines.
 */
#include <gtest/gtest.h>

#include "Include/Utils/exception.h"
#include "Source/Session/upload_hooks.h"
#include "sdk/session/log_capture.h"

namespace kestrel::session {
namespace {

using concurrency::UploadResult;
using lumaro::test::LogCapture;

// Wraps an exception as the failed side of the result, the way a finished upload hands it over.
UploadResult Failure(std::exception_ptr error) { return std::unexpected(std::move(error)); }

TEST(UploadHooks, SuccessLinesPerHook) {
  struct Case {
    UploadHook hook;
    const char* response;
    std::vector<std::string> lines;
  };
  // In the pending file case the checksum stands between backslash-escaped quotes and is logged on
  // a line of its own. A response without a checksum gives the trace line alone.
  const Case cases[] = {
      {UploadHook::Json, "ok", {"trace Upload response: ok"}},
      {UploadHook::File, "ok", {"trace Upload file response: ok", "debug Uploaded file to DB"}},
      {UploadHook::PendingJson, "ok", {"trace Upload json pending response: ok"}},
      {UploadHook::PendingFile,
       R"({"md5":\"9e107d9d372bb6826bd81d3542a419d6\"})",
       {R"(trace Upload file pending response: {"md5":\"9e107d9d372bb6826bd81d3542a419d6\"})",
        "debug Uploaded pending file MD5 - 9e107d9d372bb6826bd81d3542a419d6"}},
      {UploadHook::PendingFile, R"(no\checksum)", {R"(trace Upload file pending response: no\checksum)"}},
  };
  for (const auto& c : cases) {
    LogCapture log;
    HandleUploadResult(c.hook, std::string(c.response), log.logger(), {});
    std::string expected;
    for (const auto& line : c.lines) {
      expected += line + "\n";
    }
    // The whole log is compared, so an additional line fails the test too.
    EXPECT_EQ(log.text(), expected);
  }
}

// Only the two pending hooks call the refresh callback, once per failure; the direct ones just log
// the refused token.
TEST(UploadHooks, RefusedTokenOfPendingUploadsAsksForRefresh) {
  struct Case {
    UploadHook hook;
    const char* line;
    bool refresh;
  };
  const Case cases[] = {
      {UploadHook::PendingJson, "error Invalid token. Refreshing\n", true},
      {UploadHook::PendingFile, "error Error: Invalid token. Refreshing\n", true},
      {UploadHook::Json, "error UploadJsonToDB error: Invalid token\n", false},
      {UploadHook::File, "error UploadFile error: Invalid token\n", false},
  };
  for (const auto& c : cases) {
    LogCapture log;
    int refreshes = 0;
    HandleUploadResult(c.hook, Failure(std::make_exception_ptr(concurrency::detail::InvalidTokenError())), log.logger(),
                       [&] { ++refreshes; });
    EXPECT_EQ(log.text(), c.line);
    EXPECT_EQ(refreshes, c.refresh ? 1 : 0);
  }
}

TEST(UploadHooks, OtherFailuresAreLoggedPerHook) {
  LogCapture log;
  // The refresh callback is left empty here: these errors do not concern the token, so it is not
  // needed.
  HandleUploadResult(UploadHook::PendingJson, Failure(std::make_exception_ptr(std::runtime_error("503"))), log.logger(),
                     {});
  HandleUploadResult(UploadHook::PendingFile, Failure(std::make_exception_ptr(Exception("gone"))), log.logger(), {});
  EXPECT_TRUE(log.Contains("error Json pending send error: 503\n"));
  EXPECT_TRUE(log.Contains("error File pending send error: gone\n"));
  EXPECT_TRUE(log.Contains("trace "));  // the exception's place and trace
}

// The checksum starts two characters after the first backslash, past the quote, and ends before
// the next one: x\"abc\"y gives abc. Two adjacent backslashes leave no room for the quote and give
// no value.
TEST(UploadHooks, Md5NeedsTwoBackslashes) {
  EXPECT_EQ(PendingFileMd5(R"(x\"abc\"y)"), "abc");
  EXPECT_FALSE(PendingFileMd5("plain"));
  EXPECT_FALSE(PendingFileMd5(R"(one\only)"));
  EXPECT_EQ(PendingFileMd5(R"(\\)"), std::nullopt);
}

}  // namespace
}  // namespace kestrel::session
