/*
 * Drives NetworkService and HttpClient against a local FakeCollector, which plays scripted replies
 * and records the requests that reach it. A test scripts the collector before sending, waits on a
 * promise that the completion callback fulfils, then checks the result and usually the recorded
 * request too. The line between reply and error is pinned here: an HTTP error status is a reply,
 * while an absent file, a dropped connection, an unknown authority, a cancel or a line break in a
 * header ends in an error.
 */
#include "Source/Network/network_service.h"

#include <fstream>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_collector.h"
#include "support/temp_dir.h"

namespace kestrel::network {
namespace {

using lumaro::test::FakeCollector;
using lumaro::test::TempDir;

class NetworkServiceTest : public testing::Test {
 protected:
  // Reads the CA file from collector, so collector must stay declared before service: members are
  // constructed in declaration order.
  NetworkServiceTest() : service(HttpClientOptions{collector.CaFile().string()}) {}

  // The result of one request (the test waits for its completion).
  RequestResult Perform(NetworkRequest request) {
    // The callback writes to this local promise by reference, so the function must not return
    // before get() has the result. A callback that never ran would block the test here.
    std::promise<RequestResult> done;
    auto result = done.get_future();
    service.PerformRequest(std::move(request), [&done](RequestResult r) { done.set_value(std::move(r)); });
    return result.get();
  }

  // Only for a failed result, as there is no exception to rethrow otherwise.
  static std::string ErrorText(const RequestResult& r) {
    try {
      std::rethrow_exception(r.error());
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  FakeCollector collector;
  NetworkService service;
  TempDir dir;
};

TEST_F(NetworkServiceTest, JsonBodyGoesRawWithOneJsonContentType) {
  collector.Script({{500, R"({"error":"boom"})"}});
  // The caller's own content-type, in lower case and with another value, clashes with the one a
  // JSON body sets; the checks below expect a single application/json to remain.
  const auto reply = Perform({collector.Url("/sessions/add/?x=1"),
                              {{"Token", "t0k"}, {"content-type", "text/plain"}},
                              RequestMethod::Put,
                              JsonBody{R"({"a": "é;'"})"}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, R"({"error":"boom"})");  // an error status is a reply like any other
  const auto requests = collector.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/sessions/add/?x=1");
  // Form encoding would alter the quotes, the semicolon and the two-byte é, so equality shows that
  // the bytes went unescaped.
  EXPECT_EQ(requests[0].body, R"({"a": "é;'"})");
  EXPECT_EQ(requests[0].Header("Token"), "t0k");
  EXPECT_EQ(requests[0].HeaderCount("Content-Type"), 1);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
}

TEST_F(NetworkServiceTest, MethodsAndBodies) {
  // Form fields are sent in key order and percent-encoded: b is given first but a goes first,
  // "1&2" becomes 1%262 and the space becomes %20, not a plus. A method cast from 9 is sent as
  // DELETE.
  struct Case {
    RequestMethod method;
    decltype(NetworkRequest::body) body;
    std::string sentMethod;
    std::string sentBody;
  } cases[] = {
      {RequestMethod::Get, {}, "GET", ""},
      {RequestMethod::Post, FormFields{{"b", "x y"}, {"a", "1&2"}}, "POST", "a=1%262&b=x%20y"},
      {RequestMethod::Delete, {}, "DELETE", ""},
      {static_cast<RequestMethod>(9), {}, "DELETE", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(Perform({collector.Url("/r"), {}, cases[i].method, cases[i].body}));
    // The collector keeps the requests of earlier rounds, so entry i belongs to case i.
    const auto request = collector.Requests().at(i);
    EXPECT_EQ(request.method, cases[i].sentMethod) << i;
    EXPECT_EQ(request.body, cases[i].sentBody) << i;
  }
}

TEST_F(NetworkServiceTest, FileGoesAsTheMultipartPartFileWithPost) {
  // On POSIX a backslash is an ordinary character, so this is one file directly in dir and needs
  // no subdirectories. The file name expected below is still only the text after the last
  // backslash.
  const auto path = dir / "x\\Sessions\\abc\\session_eeg.h5";
  // The explicit length 8 keeps the NUL, which would otherwise cut the string to six bytes. The
  // temporary stream closes at the end of the statement, so the file is complete before the
  // upload.
  std::ofstream(path, std::ios::binary) << std::string("\x89HDF\r\n\0\x1a", 8);
  ASSERT_TRUE(Perform(
      {collector.Url("/storage/upload/abc?type=eeg"), {{"Token", "t"}}, RequestMethod::Get, FileBody{path.string()}}));
  const auto request = collector.Requests().at(0);
  // The request asked for Get; a file body overrides that.
  EXPECT_EQ(request.method, "POST");
  EXPECT_THAT(request.Header("Content-Type"), testing::StartsWith("multipart/form-data; boundary="));
  ASSERT_EQ(request.parts.size(), 1u);
  EXPECT_EQ(request.parts[0].name, "file");
  EXPECT_EQ(request.parts[0].fileName, "session_eeg.h5");
  EXPECT_EQ(request.parts[0].content, std::string("\x89HDF\r\n\0\x1a", 8));
}

TEST_F(NetworkServiceTest, TransportAndFileFailuresAreErrors) {
  const auto missing = Perform({collector.Url("/f"), {}, RequestMethod::Post, FileBody{(dir / "absent.h5").string()}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(collector.Requests().empty());  // nothing was sent

  collector.Script({{.drop = true}});
  const auto dropped = Perform({collector.Url("/d"), {}, RequestMethod::Get, {}});
  ASSERT_FALSE(dropped);
  EXPECT_THAT(ErrorText(dropped), testing::StartsWith("cpr error "));

  // No listener on the port of a collector that has gone.
  std::string gone;
  {
    FakeCollector other;
    gone = other.Url("/x");
  }
  EXPECT_THAT(ErrorText(Perform({gone, {}, RequestMethod::Get, {}})), testing::StartsWith("cpr error "));
}

TEST(NetworkServiceTrust, UnknownAuthorityIsRefused) {
  FakeCollector collector;
  NetworkService service;  // the system's store does not know the test authority
  std::promise<RequestResult> done;
  service.PerformRequest({collector.Url("/x"), {}, RequestMethod::Get, {}},
                         [&done](RequestResult r) { done.set_value(std::move(r)); });
  EXPECT_FALSE(done.get_future().get());
  // The refusal comes before any request is sent, so the collector records none.
  EXPECT_TRUE(collector.Requests().empty());
}

TEST(HttpClientCancel, CancellingEndsAHeldTransfer) {
  FakeCollector collector;
  HttpClient client(HttpClientOptions{collector.CaFile().string()});
  collector.Script({{.hold = true}});
  std::promise<HttpResult> done;
  const auto id = client.Start({RequestMethod::Get, collector.Url("/slow"), {}, {}},
                               [&done](HttpResult r) { done.set_value(std::move(r)); });
  // Cancelling before the collector holds the request could hit a transfer that has not started
  // yet.
  ASSERT_TRUE(collector.WaitForHeld());
  client.Cancel(id);
  // A cancelled transfer still runs its callback, and this wait depends on it.
  const auto result = done.get_future().get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, 42);  // aborted
  // Released only after the result is in, so that the cancel and not a late reply ended the
  // transfer.
  collector.Release();
}

// A raw CR LF would end the Token line and turn the rest of the value into a header of its own.
TEST(HttpClientHeaders, LineBreaksInHeadersAreRefused) {
  HttpClient client;
  std::promise<HttpResult> done;
  client.Start({RequestMethod::Get, "https://127.0.0.1:1/", {{"Token", "a\r\nX-Injected: 1"}}, {}},
               [&done](HttpResult r) { done.set_value(std::move(r)); });
  EXPECT_FALSE(done.get_future().get());
}

}  // namespace
}  // namespace kestrel::network
