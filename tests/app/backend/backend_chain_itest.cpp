// The interceptors' edge cases, each over the real chain and a fake backend.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "app/api/interceptors/caching_retry_interceptor.h"
#include "app/api/interceptors/request_marks.h"
#include "app/api/service/api_service.h"
#include "app/support/backend_fixture.h"

namespace lumaro::test {
namespace {

using api::ApiResult;
using api::DefaultResponse;
using api::HttpErrorKind;
using api::OrderedJson;
using namespace std::chrono_literals;

// Adds to the backend fixture a way to leave a request in flight while the test moves the clock,
// cuts the connection or logs out. There is one answer slot, so a test follows one started request
// at a time; requests sent with fetch return their result directly.
class BackendChain : public BackendClientTest {
 protected:
  api::RequestOptions request(const char* method, const char* path, std::optional<OrderedJson> body = std::nullopt) {
    auto options = client()->newRequest(QString::fromLatin1(method), QString::fromLatin1(path));
    options.data = std::move(body);
    return options;
  }
  // Starts a request and keeps its answer in `answer`.
  void start(api::RequestOptions options) {
    // An earlier answer left here would satisfy the next wait at once.
    answer.reset();
    client()->fetch(std::move(options), [this](api::HttpResult result) { answer = std::move(result); });
  }
  // Waits for at least this many requests, so it does not notice extra ones; tests that need an
  // exact number compare the size afterwards.
  bool waitForRequests(const std::string& path, std::size_t count) {
    return pumpUntil([&] { return backend.Requests(path).size() >= count; });
  }
  // Matches part of an entry's text, whatever the entry's level, so a short text such as "failed"
  // catches the messages of several stages.
  bool errorLogged(const QString& text) {
    const auto entries = logs.provider().getAll();
    for (const auto& entry : *entries)
      if (entry.text && entry.text->contains(text)) return true;
    return false;
  }
  std::optional<api::HttpResult> answer;
};

// A token whose payload names the user `userId` (the signature is not read).
QString jwtOf(int userId) {
  // Token parts are base64url without padding. For user 5 the payload {"id":5} becomes
  // eyJpZCI6NX0, with no trailing equals sign.
  auto part = [](const QByteArray& json) {
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  };
  return part(R"({"alg":"HS256","typ":"JWT"})") + u'.' +
         part(QByteArray(R"({"id":)") + QByteArray::number(userId) + '}') + QStringLiteral(".c2ln");
}

// User 7 is the one signed in, and the stored tokens name user 5, user 7 or nobody readable. The
// stored token is expected just where it names another user; the user's own work and work of an
// unknown owner go out with the global token. The link between a request and a stored row is the
// id in its body: "s-1" for a session, "o-1" for another request.
TEST_F(BackendChain, TheBearerIsTheSignedInUsersUnlessTheStoredWorkIsAnotherUsersAndNothingStoredGoesSignedOut) {
  backend.SetRequireBearer(false);
  const QString global = QStringLiteral("global-access");
  const std::string others5 = "Bearer " + jwtOf(5).toStdString();
  struct Case {
    const char* name;
    bool signedIn;
    QString sessionToken;  // stored session "s-1" when not null
    QString otherToken;    // stored other request "o-1" when not null
    const char* method;
    const char* path;
    OrderedJson body;
    // An empty text means that the request goes out without an authorization header. That differs
    // from `sent` being false, where it must not reach the backend at all.
    std::string expected;
    bool sent = true;
  };
  // The body names session "s-1", the id under which the loop stores a session, so the lookup can
  // find its row.
  const OrderedJson states = api::SessionStatesRequest{QStringLiteral("s-1"), QStringLiteral("t"),     1, {},
                                                       QStringLiteral("u"),   QStringLiteral("COMMON")}
                                 .toJson();
  const Case cases[] = {
      {"read", true, jwtOf(5), {}, "GET", "/profiles/view", nullptr, "Bearer global-access"},
      {"the user's own stored session",
       true,
       jwtOf(7),
       {},
       "POST",
       "/sessions-states/add",
       states,
       "Bearer global-access"},
      {"a stored session whose user cannot be told",
       true,
       QStringLiteral("session-access"),
       {},
       "POST",
       "/sessions-states/add",
       states,
       "Bearer global-access"},
      {"another user's stored session", true, jwtOf(5), {}, "POST", "/sessions-states/add", states, others5},
      {"another user's stored other request",
       true,
       {},
       jwtOf(5),
       "POST",
       "/work-rest-cycles/add",
       OrderedJson{{"externalUuid", "o-1"}},
       others5},
      {"auth paths use the global token", true, jwtOf(5), jwtOf(5), "POST", "/auth/validate-code",
       OrderedJson{{"externalUuid", "o-1"}, {"externalSessionId", "s-1"}}, "Bearer global-access"},
      {"signed out, stored work waits for its user",
       false,
       jwtOf(7),
       {},
       "POST",
       "/sessions-states/add",
       states,
       "",
       false},
      {"signed out, a stored other request waits too",
       false,
       {},
       jwtOf(7),
       "POST",
       "/work-rest-cycles/add",
       OrderedJson{{"externalUuid", "o-1"}},
       "",
       false},
      {"no token at all", false, {}, {}, "GET", "/profiles/view", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows and sign-in of the previous case would otherwise choose this case's token.
    sessions->rows.clear();
    others->rows.clear();
    storage->logOut();
    if (c.signedIn) {
      // The same id that jwtOf(7) carries, which makes that token the user's own and jwtOf(5) a
      // stranger's.
      storage->setUserId(7);
      storage->setAccess(global);
    }
    if (!c.sessionToken.isNull()) {
      LocalSession session;
      session.externalSessionId = QStringLiteral("s-1");
      session.accessToken = c.sessionToken;
      sessions->setSession(session);
    }
    if (!c.otherToken.isNull())
      others->setOtherRequest(
          LocalOtherRequest{0, {}, {}, QStringLiteral("POST"), QStringLiteral("o-1"), {}, 0, false, c.otherToken, {}});
    // The size check below counts this case's requests alone.
    backend.ClearRequests();
    auto options = request(c.method, c.path);
    // A null body in the table stands for a request without one, as for the reads.
    if (!c.body.is_null()) options.data = c.body;
    const auto answer = fetch(std::move(options));
    // A request held back for its user ends as cancelled, not as a connection error, and leaves no
    // trace at the backend.
    if (!c.sent) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().kind, HttpErrorKind::cancelled);
      EXPECT_TRUE(backend.Requests().empty());
      continue;
    }
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(backend.Requests().size(), 1u);
    EXPECT_EQ(backend.Requests()[0].authorization, c.expected);
  }
}

// Two sendings with the same externalUuid share one row. For "a" the second PUT replaces the
// stored body, so v goes from 1 to 2; for "b" the second POST leaves the first body, so v stays 1.
// The count reads 1 after the two sendings, not 2.
TEST_F(BackendChain, StoredOtherRequestsCountTheirSendings) {
  signIn();
  struct Case {
    const char* method;
    OrderedJson first;
    OrderedJson second;
    const char* storedBody;
    // False for a body that also names a session: its row is stored without an access token of its
    // own.
    bool ownTokens;
  };
  const Case cases[] = {
      {"PUT",
       {{"externalUuid", "a"}, {"v", 1}},
       {{"externalUuid", "a"}, {"v", 2}},
       R"({"externalUuid":"a","v":2})",
       true},
      {"POST",
       {{"externalUuid", "b"}, {"v", 1}},
       {{"externalUuid", "b"}, {"v", 2}},
       R"({"externalUuid":"b","v":1})",
       true},
      {"POST",
       {{"externalUuid", "c"}, {"externalSessionId", "s"}},
       {{"externalUuid", "c"}, {"externalSessionId", "s"}},
       R"({"externalUuid":"c","externalSessionId":"s"})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storedBody);
    others->rows.clear();
    // One reply for each of the two sendings, so every case starts with an empty script. The
    // answers are ignored, because the stored row is what is checked.
    backend.Script(c.method, "/profiles/settings", {{200}, {500}});
    fetch(request(c.method, "/profiles/settings", c.first));
    fetch(request(c.method, "/profiles/settings", c.second));
    ASSERT_EQ(others->rows.size(), 1u);
    EXPECT_EQ(others->rows[0].request.toStdString(), c.storedBody);
    EXPECT_EQ(others->rows[0].attemptsCount, 1);
    EXPECT_EQ(others->rows[0].accessToken.isEmpty(), !c.ownTokens);
    EXPECT_TRUE(others->rows[0].refreshToken.isEmpty()) << "a record keeps no refresh token";
  }
  others->rows.clear();
  fetch(request("POST", "/profiles/settings", OrderedJson{{"v", 3}}));
  EXPECT_TRUE(others->rows.empty()) << "a body without externalUuid is not stored";
}

TEST_F(BackendChain, ASessionUploadWithoutTimesNeverTouchesTheStore) {
  signIn();
  // Any use of the session store now fails and would be logged. The upload carries just an id and
  // no times, so the absence of a "failed" entry shows that the store was left alone.
  sessions->failing = true;
  auto sent = await<ApiResult<DefaultResponse>>([&](auto done) {
    api::DbSession session;
    session.externalSessionId = QStringLiteral("s");
    api()->postSession(session, std::move(done));
  });
  EXPECT_TRUE(sent.has_value());
  EXPECT_FALSE(errorLogged(QStringLiteral("failed")));
}

TEST_F(BackendChain, AStageWhoseStoreFailsStillPassesTheRequestOn) {
  signIn();
  // Both stores fail, so two separate stages hit an error on the same request: the one that stores
  // it and the one that looks up its record. Each must log its own message and hand the request
  // on, which still gets its answer.
  others->failing = true;
  sessions->failing = true;
  auto answered = fetch(request("POST", "/profiles/settings", OrderedJson{{"externalUuid", "x"}}));
  EXPECT_TRUE(answered.has_value());
  EXPECT_TRUE(errorLogged(QStringLiteral("Offline store step failed")));
  EXPECT_TRUE(errorLogged(QStringLiteral("Stored record lookup failed")));
}

// The sendings fall at 0 s (the request and a first retry without a wait), 1 s and 3 s on the test
// clock. The scheduler moves only when told to, so the test takes no real seconds.
TEST_F(BackendChain, AReadFailingWithoutAnswerIsSentFourTimesAndGivesTheFirstErrorAfterThreeSeconds) {
  signIn();
  backend.Script("GET", "/profiles/view", {{.drop = true}, {.drop = true}, {.drop = true}, {.drop = true}});
  start(request("GET", "/profiles/view"));
  ASSERT_TRUE(waitForRequests("/profiles/view", 2));
  // The dropped reply must first have led to a waiting timer. If the clock moved before that, the
  // wait would be counted from the later time and the steps below would miss it.
  ASSERT_TRUE(pumpUntil([&] { return scheduler.pendingTimersWithin(10s) == 1; }));
  // One millisecond short of the first wait: no third sending may happen yet.
  scheduler.advance(999ms);
  // The condition stays false, so this runs the event loop for its full limit and gives a sending
  // that came too early the chance to show up.
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(backend.Requests("/profiles/view").size(), 2u);
  scheduler.advance(1ms);
  ASSERT_TRUE(waitForRequests("/profiles/view", 3));
  ASSERT_TRUE(pumpUntil([&] { return scheduler.pendingTimersWithin(10s) == 1; }));
  EXPECT_FALSE(answer.has_value());
  // The second wait is twice the first, which brings the clock to 1 s + 2 s = 3 s.
  scheduler.advance(2s);
  ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(scheduler.now(), 3s);
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().kind, HttpErrorKind::unknown);
  EXPECT_FALSE(api::hasMark(answer->error().requestOptions, api::kRetriedMark)) << "the first error, not a retry's";
  EXPECT_EQ(backend.Requests("/profiles/view").size(), 4u);
  // No fifth attempt is left waiting.
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

// A status is an answer, even a 404, so the first one is final. Retries are for reads that got no
// answer, like the dropped ones in the test before.
TEST_F(BackendChain, ABadResponseToAReadIsNotRetried) {
  signIn();
  backend.Script("GET", "/profiles/view", {{404, R"({"success": false})"}});
  auto result = fetch(request("GET", "/profiles/view"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, HttpErrorKind::badResponse);
  EXPECT_EQ(result.error().statusCode(), 404);
  EXPECT_EQ(backend.Requests("/profiles/view").size(), 1u);
}

TEST_F(BackendChain, RefusedRefreshesSignTheUserOutWithoutWaiting) {
  signIn();
  backend.ExpireAccessTokens();
  // The status is 200, but the body refuses: success being false is enough to count as a failed
  // refresh.
  backend.Script("POST", "/auth/refresh",
                 {{200, R"({"success": false})"}, {200, R"({"success": false})"}, {200, R"({"success": false})"}});
  auto result = fetch(request("GET", "/profiles/view"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().statusCode(), 401);
  // All three refusals are used up with the clock still at zero, so refused refreshes follow each
  // other without a wait. The read itself is not repeated, since there is no new token to repeat
  // it with.
  EXPECT_EQ(backend.Requests("/auth/refresh").size(), 3u);
  EXPECT_EQ(backend.Requests("/profiles/view").size(), 1u);
  EXPECT_EQ(scheduler.now(), 0ms);
  // Giving up signs the user out locally: both the token and the stored user id are gone.
  EXPECT_FALSE(storage->getAccessToken().has_value());
  EXPECT_FALSE(preferences->contains(QStringLiteral("USER_ID")));
}

TEST_F(BackendChain, ARefusedRefreshEndsTheSessionOncePerSignedInUser) {
  signIn();
  int ended = 0;
  auto sessionEnded = tokens()->onSessionEnded([&] { ++ended; });
  backend.ExpireAccessTokens();
  // Three refusals make up one full round of refresh attempts.
  backend.Script("POST", "/auth/refresh", std::vector<FakeBackend::Reply>(3, {401, R"({"success": false})"}));
  backend.Script("GET", "/profiles/other", {{401, R"({"success": false})"}});
  // This read is left in flight while the next one runs, so two requests meet a 401 around the
  // same refusal. Both end with their 401, yet the listener may hear of the ended session once.
  start(request("GET", "/profiles/view"));
  auto other = fetch(request("GET", "/profiles/other"));
  ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(answer->error().statusCode(), 401);
  EXPECT_EQ(other.error().statusCode(), 401);
  EXPECT_FALSE(storage->getAccessToken().has_value());
  EXPECT_EQ(ended, 1);
  // A sign-out from the account menu is not an ended session.
  signIn();
  tokens()->logout();
  EXPECT_EQ(ended, 1);
}

TEST_F(BackendChain, AnEndpointThatRefusesAFreshPairRotatesItOnceAndSignsNobodyOut) {
  signIn();
  int ended = 0;
  auto sessionEnded = tokens()->onSessionEnded([&] { ++ended; });
  backend.ExpireAccessTokens();
  // The reads below use five of the eight refusals up to the count of 5, which leaves enough for
  // the read after the expiry. Running out would let this endpoint answer normally and spoil the
  // case.
  const std::vector<FakeBackend::Reply> unauthorized(8, {401, R"({"success": false})"});
  backend.Script("GET", "/profiles/view", unauthorized);
  auto first = fetch(request("GET", "/profiles/view"));
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().statusCode(), 401);
  EXPECT_EQ(backend.RefreshCount(), 1);
  // The 401 leads to a refresh, the refresh succeeds, and the repeat with the new pair is refused
  // as well. That second refusal is passed to the caller instead of starting another refresh.
  EXPECT_EQ(backend.Requests("/profiles/view").size(), 2u) << "the request and one repeat";
  EXPECT_EQ(scheduler.now(), 0ms) << "no wait for further attempts";

  // Later requests to it carry the same good pair and rotate nothing.
  for (int i = 0; i < 3; ++i) {
    auto again = fetch(request("GET", "/profiles/view"));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().statusCode(), 401);
  }
  EXPECT_EQ(backend.RefreshCount(), 1);
  // Two from the first read and one for each of the three later ones: 2 + 3 = 5. A repeat for any
  // of them would make it more.
  EXPECT_EQ(backend.Requests("/profiles/view").size(), 5u);
  // The user stays signed in with the pair, which every other endpoint accepts.
  const auto access = storage->getAccessToken();
  ASSERT_TRUE(access.has_value());
  // The stored token is still one the backend accepts, so the refusals did not cost the user a
  // good pair.
  EXPECT_TRUE(backend.IsValidAccess(access->toStdString()));
  EXPECT_TRUE(fetch(request("GET", "/profiles/other")).has_value());
  EXPECT_EQ(ended, 0);

  // When the pair expires, the other endpoints' 401s still renew it.
  backend.ExpireAccessTokens();
  // The refusing endpoint no longer triggers a refresh, even now that the pair really has expired,
  // so the count stays at 1. The 401 of another endpoint then renews the pair and brings it to 2.
  EXPECT_FALSE(fetch(request("GET", "/profiles/view")).has_value());
  EXPECT_EQ(backend.RefreshCount(), 1);
  EXPECT_TRUE(fetch(request("GET", "/profiles/other")).has_value());
  EXPECT_EQ(backend.RefreshCount(), 2);
  EXPECT_EQ(ended, 0);
}

TEST_F(BackendChain, LogoutDropsTheCacheAndFailsHeldReadsAsCancelled) {
  signIn();
  // Fills the cache while online; the end of the test depends on this answer having been stored.
  ASSERT_TRUE(fetch(request("GET", "/profiles/view")).has_value());
  connectivity->set(false);
  // Offline and without a cached answer, this read is held rather than failed.
  start(request("GET", "/profiles/other"));
  pumpUntil([] { return false; }, 100);
  EXPECT_FALSE(answer.has_value());
  // The logout has to end the held read, or it could go out later under another user.
  tokens()->logout();
  ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().kind, HttpErrorKind::cancelled);
  // The error still carries the held request's own options, so the caller can tell which read was
  // dropped.
  EXPECT_EQ(answer->error().requestOptions.path, QStringLiteral("/profiles/other"));

  // The previous user's answer is gone: the same read is now held.
  start(request("GET", "/profiles/view"));
  pumpUntil([] { return false; }, 100);
  EXPECT_FALSE(answer.has_value());
  // Still the one request made before the connection went away: the second read was neither
  // answered from the cache nor sent.
  EXPECT_EQ(backend.Requests("/profiles/view").size(), 1u);
}

TEST_F(BackendChain, WithoutAnHttpsBaseUrlRequestsFailAtOnce) {
  // Just the empty address counts as missing. One without a scheme is a set address that is not
  // https, so it gets the other reason.
  const std::pair<const char*, api::AddressRefusal> bases[] = {
      {"", api::AddressRefusal::missing},
      {"http://backend.example", api::AddressRefusal::notHttps},
      {"ftp://backend.example", api::AddressRefusal::notHttps},
      {"backend.example", api::AddressRefusal::notHttps}};
  for (const auto& [base, refusal] : bases) {
    api::HttpClient bare({QString::fromLatin1(base), {}, {}, false});
    std::optional<api::HttpResult> result;
    bare.fetch(bare.newRequest(QStringLiteral("GET"), QStringLiteral("/status")),
               [&](api::HttpResult r) { result = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->has_value()) << base;
    // The kind is the same as for a lost connection; the refusal recorded beside it is what tells
    // the two apart.
    EXPECT_EQ(result->error().kind, HttpErrorKind::connectionError) << base;
    // The reason travels with the error, so that nobody reports a missing connection.
    EXPECT_EQ(result->error().refusedAddress, refusal) << base;
  }
  // A settings file in the test's own folder, so the values written below stay out of the user's
  // preferences.
  QSettings settings(QString::fromStdString((folder / "base.ini").string()), QSettings::IniFormat);
  // A value that is not https is kept as set: the client refuses it and says why.
  const std::pair<const char*, const char*> table[] = {
      {"https://backend.example/", "https://backend.example"},
      {" http://backend.example/ ", "http://backend.example"},
      {"backend.example", "backend.example"},
      {"", ""},
  };
  for (const auto& [value, expected] : table) {
    settings.setValue(QString::fromLatin1(api::kBackendBaseUrlKey), QString::fromLatin1(value));
    EXPECT_EQ(api::backendBaseUrl(settings), QString::fromLatin1(expected)) << value;
  }
}

TEST(BackendAddressPlace, ThePreferencesFileUnderTheHomeFolderIsShownFromTilde) {
  // The third path begins with the same characters as the home folder /home/ana but lies in
  // /home/anabel. It must stay whole, so the match has to end at a folder boundary.
  const std::pair<const char*, const char*> table[] = {
      {"/home/ana/.config/Lumaro/Lumaro BCI.conf", "~/.config/Lumaro/Lumaro BCI.conf"},
      {"/etc/xdg/Lumaro BCI.conf", "/etc/xdg/Lumaro BCI.conf"},
      {"/home/anabel/.config/Lumaro BCI.conf", "/home/anabel/.config/Lumaro BCI.conf"},
  };
  for (const auto& [file, expected] : table) {
    EXPECT_EQ(api::shownPreferencesFile(QString::fromUtf8(file), QStringLiteral("/home/ana")),
              QString::fromUtf8(expected))
        << file;
  }
  // A slash at the end of the home folder makes no difference to the result.
  EXPECT_EQ(api::shownPreferencesFile(QStringLiteral("/home/ana/p.conf"), QStringLiteral("/home/ana/")),
            QStringLiteral("~/p.conf"));
  // With the root as home every absolute path would match, so nothing is shortened.
  EXPECT_EQ(api::shownPreferencesFile(QStringLiteral("/p.conf"), QStringLiteral("/")), QStringLiteral("/p.conf"));
}

TEST_F(BackendChain, ABackendThatAcceptsAndNeverAnswersEndsARequestWithinItsTimeLimit) {
  // A listener that takes every connection and never says a word: over http the request
  // goes out and no answer comes; over https the handshake never ends.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  // Keeps the accepted connections to show that the client reached the listener. The sockets are
  // children of the server, which deletes them.
  std::vector<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (auto* socket = silent.nextPendingConnection()) held.push_back(socket);
  });
  struct Case {
    const char* scheme;
    std::chrono::milliseconds connectLimit;
    std::chrono::milliseconds requestLimit;
    HttpErrorKind expected;
  };
  // Each case sets one limit to 300 ms and the other to 30 s. The wait below gives up after 10 s,
  // so the short limit alone can end the request in time. Over http the connection is made and the
  // answer is missing, hence receiveTimeout; over https the unfinished handshake still counts as
  // connecting, hence connectionTimeout.
  for (const Case& c : {Case{"http", 30s, 300ms, HttpErrorKind::receiveTimeout},
                        Case{"https", 300ms, 30s, HttpErrorKind::connectionTimeout}}) {
    api::HttpClientOptions options;
    options.baseUrl = QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(c.scheme)).arg(silent.serverPort());
    // Without this the http case would be refused for its address before anything was sent.
    options.allowLoopbackHttp = true;
    options.connectTimeout = c.connectLimit;
    options.requestTimeout = c.requestLimit;
    api::HttpClient bare(options);
    std::optional<api::HttpResult> result;
    bare.fetch(bare.newRequest(QStringLiteral("GET"), QStringLiteral("/profiles/view")),
               [&](api::HttpResult r) { result = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }, 10000)) << c.scheme << ": the request never ended";
    ASSERT_FALSE(result->has_value()) << c.scheme;
    EXPECT_EQ(result->error().kind, c.expected) << c.scheme;
    EXPECT_FALSE(held.empty()) << c.scheme << ": the listener was never reached";
  }
}

TEST_F(BackendChain, NullBodiesFailRecordsButAnswerNoneForTheStatus) {
  signIn();
  // A JSON null and a reply with no body at all; both must read as "no version" and not as an
  // error.
  backend.Script("GET", "/status", {{200, "null"}, {200, std::nullopt}});
  auto firmware = await<ApiResult<std::optional<api::ApplicationVersionResponse>>>(
      [&](auto done) { api()->checkFirmware(std::move(done)); });
  ASSERT_TRUE(firmware.has_value());
  // Two levels: the outer result says that the call succeeded, the inner optional that the backend
  // had nothing to report.
  EXPECT_FALSE(firmware->has_value());
  auto software = await<ApiResult<std::optional<api::VersionsModel>>>(
      [&](auto done) { api()->checkSoftwareVersions(std::move(done)); });
  ASSERT_TRUE(software.has_value());
  EXPECT_FALSE(software->has_value());
  EXPECT_EQ(backend.Requests("/status")[0].query, "");

  // An answer that must be a record is stricter than the status: null fails as nullValue, and a
  // text where success should be a boolean fails as a type error.
  backend.Script("POST", "/sessions/add", {{200, "null"}, {200, R"({"success": "yes"})"}});
  api::DbSession session;
  auto nullBody = await<ApiResult<DefaultResponse>>([&](auto done) { api()->postSession(session, std::move(done)); });
  ASSERT_FALSE(nullBody.has_value());
  EXPECT_EQ(nullBody.error().kind, api::ApiError::Kind::nullValue);
  auto wrongType = await<ApiResult<DefaultResponse>>([&](auto done) { api()->postSession(session, std::move(done)); });
  ASSERT_FALSE(wrongType.has_value());
  EXPECT_EQ(wrongType.error().kind, api::ApiError::Kind::type);
}

TEST_F(BackendChain, EveryLookupGivesANewServiceOverTheOneClient) {
  signIn();
  auto first = std::dynamic_pointer_cast<api::ApiService>(api());
  auto second = std::dynamic_pointer_cast<api::ApiService>(api());
  ASSERT_TRUE(first && second);
  // The services are separate objects, but the client and the caching interceptor behind them are
  // the same, so cached answers and the offline state are shared.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->httpClient(), second->httpClient());
  EXPECT_EQ(first->cachingInterceptor(), second->cachingInterceptor());

  int calls = 0;
  const int id = first->addNetworkListener([&] { ++calls; });
  EXPECT_FALSE(first->isOffline());
  connectivity->set(false);
  // Repeats the report on purpose: one change of state must give one call.
  connectivity->set(false);
  EXPECT_TRUE(first->isOffline());
  EXPECT_EQ(calls, 1) << "equal reports are dropped";
  // After this the return of the connection must not raise the count, although the other service
  // still sees it.
  first->stopNetworkListener(id);
  connectivity->set(true);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(second->isOffline());

  // A blank provider base URL sends to the client's.
  api::RestApiProvider blank(client(), QStringLiteral("   "));
  auto sent = await<ApiResult<DefaultResponse>>([&](auto done) { blank.postSession({}, std::move(done)); });
  EXPECT_TRUE(sent.has_value());
}

TEST_F(BackendChain, RefreshesThatGiveNoFullPairChangeNothing) {
  const auto pair = signIn();
  // An access token without a refresh token. Storing it would leave a mixed pair, so the refresh
  // counts as failed and both old tokens stay.
  backend.Script("POST", "/auth/refresh", {{200, R"({"success": true, "accessToken": "half"})"}});
  EXPECT_FALSE(await<bool>([&](auto done) { tokens()->refreshToken(std::move(done)); }));
  EXPECT_EQ(storage->getAccessToken()->toStdString(), pair.access);
  EXPECT_EQ(storage->getRefreshToken()->toStdString(), pair.refresh);

  storage->logOut();
  // The half pair above already made a request, so the count is compared with this value and not
  // with zero.
  const auto before = backend.Requests("/auth/refresh").size();
  EXPECT_FALSE(await<bool>([&](auto done) { tokens()->refreshToken(std::move(done)); }));
  EXPECT_EQ(backend.Requests("/auth/refresh").size(), before) << "no stored refresh token: nothing sent";
}

}  // namespace
}  // namespace lumaro::test
