// The JSON records of the backend client, and the pure rules of its chain.
#include <gtest/gtest.h>

#include "app/api/http/http_client.h"
#include "app/api/interceptors/caching_retry_interceptor.h"
#include "app/api/interceptors/logging_interceptor.h"
#include "app/api/provider/api_provider.h"
#include "app/models/network/default_response.h"
#include "app/models/network/refresh_records.h"
#include "app/models/network/session_records.h"
#include "app/models/network/status_records.h"
#include "app/objectbox/local_records.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/json_text.h"

namespace {

using api::OrderedJson;

using lumaro::test::parseJson;

// The same body goes through two readers that look at different depths. ApplicationVersionResponse
// looks for its map under data.versions, while VersionsModel is handed the whole envelope, finds
// neither server nor application at the top level, and leaves both unset.
TEST(StatusRecords, EmptyVersionsReadIntoBothFamilies) {
  const auto body = parseJson(R"({"success": true, "data": {"versions": {}}})");
  const auto firmware = api::ApplicationVersionResponse::fromJson(body);
  EXPECT_TRUE(firmware.success);
  EXPECT_TRUE(firmware.data.versions.empty());
  const auto software = api::VersionsModel::fromJson(body);
  EXPECT_FALSE(software.server.has_value());
  EXPECT_FALSE(software.application.has_value());
  // An unset family is left out of the JSON, not written as null, so a model with nothing in it
  // gives an empty object.
  EXPECT_EQ(software.toJson().dump(), "{}");
}

// The texts break the expected shape one step deeper each time, from a missing top-level key to an
// incomplete list element. The last one has a version but lacks the other keys that an entry
// needs.
TEST(StatusRecords, ReadFailuresAreTypeErrors) {
  const char* cases[] = {
      R"({"data": {"versions": {}}})",                                                 // success missing
      R"({"success": true})",                                                          // data missing
      R"({"success": "yes", "data": {"versions": {}}})",                               // wrong type
      R"({"success": true, "data": {"versions": {"firmware": {}}}})",                  // not an array
      R"({"success": true, "data": {"versions": {"firmware": [1]}}})",                 // element not an object
      R"({"success": true, "data": {"versions": {"firmware": [{"version": "1"}]}}})",  // required keys
  };
  // The text is streamed into the assertion so that a failure names the case that caused it.
  for (const char* text : cases)
    EXPECT_THROW(api::ApplicationVersionResponse::fromJson(parseJson(text)), api::JsonTypeError) << text;
  // A default-constructed OrderedJson is JSON null. That is reported with its own error type, so
  // callers can tell a null body from a body of the wrong shape.
  EXPECT_THROW(api::ApplicationVersionResponse::fromJson(OrderedJson()), api::NullValueError);
  // Here application sits at the top level, where VersionsModel looks for it. An element that is a
  // number must fail the read and not be skipped.
  EXPECT_THROW(api::VersionsModel::fromJson(parseJson(R"({"application": [3]})")), api::JsonTypeError);
}

TEST(StatusRecords, OptionalVersionKeysAreNotWrittenBackAndListOrderMatters) {
  // The entry has the required keys but neither osVersion nor minimalOsVersion, so the checks
  // below show that reading does not invent values that writing would then send.
  const auto entry = parseJson(
      R"({"version": "1", "name": "fw", "description": "d", "os": "windows", "latest": "4.2", "minimal": "4.0"})");
  const auto version = api::ApplicationVersion::fromJson(entry);
  const auto written = version.toJson();
  EXPECT_FALSE(written.contains("osVersion"));
  EXPECT_FALSE(written.contains("minimalOsVersion"));

  // The copy differs in latest alone, which is enough to make the two versions unequal and so lets
  // the order of the lists below be observed.
  auto other = version;
  other.latest = QStringLiteral("4.3");
  const api::ApplicationVersionData a{{{QStringLiteral("firmware"), {version, other}}}};
  const api::ApplicationVersionData b{{{QStringLiteral("firmware"), {version, other}}}};
  // This holds the same key and the same two elements as a, in reverse order. If equality ignored
  // order, the EXPECT_NE below would fail.
  const api::ApplicationVersionData swapped{{{QStringLiteral("firmware"), {other, version}}}};
  EXPECT_EQ(a, b);
  // Equal values must have equal hashes. The hash of swapped is not compared, because unequal
  // values are allowed to collide.
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a, swapped);
  EXPECT_EQ(api::ApplicationVersionData::fromJson(a.toJson()), a);
}

// This record is more lenient than ApplicationVersionResponse, where a missing success throws.
// Here a missing key and an explicit null both read as false.
TEST(DefaultResponseRecord, AbsentSuccessIsFalseAndIsAlwaysWritten) {
  const auto empty = api::DefaultResponse::fromJson(parseJson("{}"));
  EXPECT_FALSE(empty.success);
  EXPECT_FALSE(empty.data.has_value());
  // The two fields are written by different rules: success appears even when the input had none,
  // while an absent data is dropped. The text form below does show data, as null.
  EXPECT_EQ(empty.toJson().dump(), R"({"success":false})");
  EXPECT_EQ(empty.toString(), QStringLiteral("DefaultResponse(data: null, success: false)"));
  EXPECT_TRUE(api::DefaultResponse::fromJson(parseJson(R"({"success": null})")) == empty);
}

// The two output forms serve different needs. The text form must not carry token values, while the
// JSON must keep them or the record could not be sent or read back.
TEST(RefreshRecords, TheTextFormLeavesTheTokensOut) {
  const auto response = api::RefreshResponse::fromJson(
      parseJson(R"({"refreshToken": "r-secret", "accessToken": "a-secret", "userId": 4, "success": true})"));
  // The exact comparison covers both tokens at once, since neither their names nor their values
  // may appear. Fields missing from the input, such as userAgent, print as null.
  EXPECT_EQ(response.toString(),
            QStringLiteral("RefreshResponse(userAgent: null, userId: 4, externalDeviceId: null, success: true)"));
  // The string comparison also fixes the key order. The absent userAgent and externalDeviceId are
  // omitted here, although the text form lists them.
  EXPECT_EQ(response.toJson().dump(),
            R"({"refreshToken":"r-secret","accessToken":"a-secret","userId":4,"success":true})");
  // A null QString becomes an empty JSON string and not JSON null, so the refresh key keeps its
  // string type.
  EXPECT_EQ(api::RefreshRequest{QString()}.toJson().dump(), R"({"refresh":""})");
}

TEST(SessionRecords, SerializeAsTheUploadsExpect) {
  // An end update carries only the session's id and its end time. The calibration flag joins them
  // because it defaults to true and is written even when nobody set it.
  api::DbSession endUpdate;
  endUpdate.externalSessionId = QStringLiteral("s");
  endUpdate.endTime = QStringLiteral("2026-12-17T04:00:00");
  EXPECT_EQ(endUpdate.toJson().dump(),
            R"({"externalSessionId":"s","endTime":"2026-12-17T04:00:00","isCalibrationSuccessful":true})");
  const auto empty = api::DbSession::fromJson(parseJson("{}"));
  EXPECT_TRUE(empty.isCalibrationSuccessful);
  // The four optionals are joined with || so that a single one holding a value fails the check.
  EXPECT_FALSE(empty.externalSessionId || empty.startTime || empty.iaf || empty.ssoDeviceId);
  EXPECT_EQ(empty.toJson().dump(), R"({"isCalibrationSuccessful":true})");

  api::SessionNFBs score;
  score.detectedAt = QStringLiteral("t");
  score.externalUuid = QStringLiteral("u");
  const auto written = score.toJson();
  // The record has 14 fields and heartRate is the only one left out when unset, so 13 keys remain.
  // The numeric fields are written even though this test never assigned them.
  EXPECT_EQ(written.size(), 13u);
  EXPECT_FALSE(written.contains("heartRate"));
  EXPECT_FALSE(api::SessionNFBs::fromJson(written).heartRate.has_value());

  // The fourth value is an empty states map. It still counts among the six keys below, so an empty
  // map is written and not dropped like an unset optional.
  api::SessionStatesRequest states{QStringLiteral("s"), QStringLiteral("t"),     1, {},
                                   QStringLiteral("u"), QStringLiteral("COMMON")};
  EXPECT_EQ(states.toJson().size(), 6u);
}

TEST(SessionRecords, NumbersAreReadByTheirFieldType) {
  // The values are given by position, so reordering the fields of SessionNFBs would silently
  // change what this test builds. The std::nullopt in tenth place is the optional heartRate.
  auto score =
      api::SessionNFBs{QStringLiteral("t"), 5, 50, 1, 0, 2, 3, 4, QStringLiteral("u"), std::nullopt, 5, 6, 7, 8}
          .toJson();
  // JSON keeps integers and fractions apart. An integer must be accepted for a floating-point
  // field, and a fraction in the integer field microTime is cut, not rounded: 1.9 reads as 1.
  score["alpha1"] = 3;
  score["microTime"] = 1.9;
  const auto read = api::SessionNFBs::fromJson(score);
  EXPECT_DOUBLE_EQ(read.alpha1, 3.0);
  EXPECT_EQ(read.microTime, 1);
  // Unlike heartRate, this score is required, so taking its key away makes the read throw instead
  // of leaving a default.
  score.erase("relaxationScore");
  EXPECT_THROW(api::SessionNFBs::fromJson(score), api::JsonTypeError);

  auto states = parseJson(
      R"({"externalSessionId": "s", "detectedAt": "t", "microTime": 1, "states": {"calm": 12}, "externalUuid": "u",
          "type": "COMMON"})");
  EXPECT_EQ(api::SessionStatesRequest::fromJson(states).states.at(QStringLiteral("calm")), 12);
  // The values in the states map are stricter than microTime above: 12 is read, but 12.5 is
  // refused and not cut to 12.
  states["states"]["calm"] = 12.5;
  EXPECT_THROW(api::SessionStatesRequest::fromJson(states), api::JsonTypeError);
  EXPECT_THROW(api::SessionNFBsRequest::fromJson(parseJson(R"({"externalSessionId": "s", "scores": [1]})")),
               api::JsonTypeError);
}

TEST(LocalSessionParse, BodyFieldsWinAndTheReplacedRecordFillsTheRest) {
  // The start time below has no zone offset and is read as local time, so the zone is pinned to
  // UTC. Without this the expected timestamp would change with the machine's zone.
  lumaro::test::ScopedTimeZone utc("UTC0");
  api::DbSession start;
  start.externalSessionId = QStringLiteral("s");
  start.iaf = 10.5;
  start.startTime = QStringLiteral("2026-12-17T03:00:00");
  const auto first =
      LocalSession::parse(QStringLiteral("not-a-jwt"), 0, 0, false, std::nullopt, false, QStringLiteral("r"), start);
  // This is 03:00 on 17 December 2026 in milliseconds: 20804 days after the epoch make 1797465600
  // seconds, three hours add 10800, and the sum times 1000 is 1797476400000.
  EXPECT_EQ(first.startTimestamp, 1797476400000);
  EXPECT_EQ(first.userId, 0);

  // This second body has no iaf and no startTime. Both must come from the replaced record passed
  // to parse, or an end update would erase what the start had stored.
  api::DbSession end;
  end.externalSessionId = QStringLiteral("s");
  end.endTime = QStringLiteral("2026-12-17T04:00:00");
  const auto second = LocalSession::parse(QStringLiteral("a2"), 1, 9, true, first, true, QStringLiteral("r2"), end);
  EXPECT_EQ(second.iaf, 10.5);
  EXPECT_EQ(second.startTime, start.startTime);
  EXPECT_EQ(second.endTime, end.endTime);
  EXPECT_EQ(second.id, 9);
  EXPECT_EQ(second.presentInDB, true);
  // Only the returned copy is checked for the new token.
  EXPECT_EQ(second.copyWith(QStringLiteral("a3"), QStringLiteral("r3")).accessToken, QStringLiteral("a3"));
}

TEST(HttpErrorKinds, QtErrorsMapThroughOneTable) {
  // These rows are checked with the second argument false. Several Qt errors share one kind, and
  // those without a closer match, such as RemoteHostClosedError, give unknown.
  const std::pair<QNetworkReply::NetworkError, api::HttpErrorKind> table[] = {
      {QNetworkReply::ConnectionRefusedError, api::HttpErrorKind::connectionError},
      {QNetworkReply::HostNotFoundError, api::HttpErrorKind::connectionError},
      {QNetworkReply::TemporaryNetworkFailureError, api::HttpErrorKind::connectionError},
      {QNetworkReply::NetworkSessionFailedError, api::HttpErrorKind::connectionError},
      {QNetworkReply::ProxyConnectionRefusedError, api::HttpErrorKind::connectionError},
      {QNetworkReply::TimeoutError, api::HttpErrorKind::connectionTimeout},
      {QNetworkReply::OperationCanceledError, api::HttpErrorKind::cancelled},
      {QNetworkReply::SslHandshakeFailedError, api::HttpErrorKind::badCertificate},
      {QNetworkReply::RemoteHostClosedError, api::HttpErrorKind::unknown},
      {QNetworkReply::ProtocolFailure, api::HttpErrorKind::unknown},
      {QNetworkReply::UnknownNetworkError, api::HttpErrorKind::unknown},
  };
  for (const auto& [error, kind] : table) EXPECT_EQ(api::errorKindFor(error, false), kind) << int(error);
  // With the second argument true, Qt's errors for HTTP statuses and even NoError become
  // badResponse. The last line shows that the argument alone does not decide: a connection closed
  // by the remote host remains unknown.
  EXPECT_EQ(api::errorKindFor(QNetworkReply::ContentNotFoundError, true), api::HttpErrorKind::badResponse);
  EXPECT_EQ(api::errorKindFor(QNetworkReply::InternalServerError, true), api::HttpErrorKind::badResponse);
  EXPECT_EQ(api::errorKindFor(QNetworkReply::NoError, true), api::HttpErrorKind::badResponse);
  EXPECT_EQ(api::errorKindFor(QNetworkReply::RemoteHostClosedError, true), api::HttpErrorKind::unknown);
}

TEST(HttpErrorText, ShowsOnlyKindMethodPathAndStatus) {
  api::RequestOptions request;
  request.method = QStringLiteral("POST");
  request.baseUrl = QStringLiteral("https://backend.example");
  request.path = QStringLiteral("/auth/refresh");
  request.queryParameters = {{QStringLiteral("q"), QStringLiteral("v")}};
  // The same secret is placed in the request body, the error message and the response body, so the
  // exact comparison at the end fails if any of the three reaches the text. The host and the query
  // are left out too.
  request.data = OrderedJson{{"refresh", "r-secret"}};
  api::HttpError error{request,
                       api::HttpErrorKind::badResponse,
                       QStringLiteral("body r-secret"),
                       api::HttpResponse{request, 401, QStringLiteral("Unauthorized"), OrderedJson{{"x", "r-secret"}}},
                       {}};
  EXPECT_EQ(error.toString(), QStringLiteral("HttpError [bad response]: POST /auth/refresh (401)"));
}

TEST(RequestUris, QueryValuesArePercentEncoded) {
  api::RequestOptions request;
  request.baseUrl = QStringLiteral("https://backend.example");
  // The path already carries a query, so the parameter has to be joined with & and not with a
  // second question mark.
  request.path = QStringLiteral("/auth/countries?limit=200");
  request.queryParameters = {{QStringLiteral("name"), QStringLiteral("a&b=c d/é#?+")}};
  // Characters that would split or end the query are escaped, so & becomes %26 and # becomes %23.
  // The letter é is escaped as its two UTF-8 bytes, and + becomes %2B because many servers read a
  // bare + as a space.
  EXPECT_EQ(request.uri().toString(QUrl::FullyEncoded),
            QStringLiteral("https://backend.example/auth/countries?limit=200&name=a%26b%3Dc%20d%2F%C3%A9%23%3F%2B"));
  // The null version is dropped, which leaves three of the four pairs in their original order, so
  // limit stands at index 1. Numbers and booleans are turned into text.
  const auto query = api::RequestOptions::queryFrom(
      OrderedJson{{"version", nullptr}, {"os", "linux"}, {"limit", 5}, {"flag", true}}, true);
  ASSERT_EQ(query.size(), 3u);
  EXPECT_EQ(query[1], std::pair(QStringLiteral("limit"), QStringLiteral("5")));
  EXPECT_TRUE(api::RequestOptions::queryFrom(api::VersionsQuery{}.toJson(), true).empty());
}

TEST(BaseUrls, ProviderBaseUrlCombinesWithTheClients) {
  const QString client = QStringLiteral("https://backend.example/api/");
  // A provider address can be blank, absolute or relative. The client's trailing slash matters for
  // v2/, which is added below /api/, while the leading slash of /root starts again at the host and
  // drops /api/.
  const std::pair<const char*, const char*> table[] = {
      {"", "https://backend.example/api/"},
      {"   ", "https://backend.example/api/"},
      {"https://other.example/v2", "https://other.example/v2"},
      {"v2/", "https://backend.example/api/v2/"},
      {"/root", "https://backend.example/root"},
  };
  for (const auto& [provider, expected] : table)
    EXPECT_EQ(api::combineBaseUrls(client, QString::fromLatin1(provider)), QString::fromLatin1(expected)) << provider;
}

TEST(Origins, TokensGoOnlyToTheConfiguredOrigin) {
  const QUrl base(QStringLiteral("https://backend.example"));
  // Scheme, host and port must all agree. Port 443 equals no port for https, and the case of the
  // host does not count. The last row shows that the host is compared whole, not by its beginning.
  const std::pair<const char*, bool> table[] = {
      {"https://backend.example/status", true},
      {"https://backend.example:443/status", true},
      {"https://BACKEND.example/x", true},
      {"http://backend.example/status", false},
      {"https://backend.example:8443/status", false},
      {"https://evil.example/status", false},
      {"https://backend.example.evil.example/", false},
  };
  for (const auto& [url, same] : table) EXPECT_EQ(api::sameOrigin(QUrl(QString::fromLatin1(url)), base), same) << url;

  // The second argument opens one exception, plain http to the loopback address. It does not admit
  // http to another host, nor a relative URL, which has no scheme or host to check.
  EXPECT_TRUE(api::isAllowedBackendUrl(QUrl(QStringLiteral("https://backend.example")), false));
  EXPECT_FALSE(api::isAllowedBackendUrl(QUrl(QStringLiteral("http://backend.example")), true));
  EXPECT_FALSE(api::isAllowedBackendUrl(QUrl(QStringLiteral("http://127.0.0.1:8080")), false));
  EXPECT_TRUE(api::isAllowedBackendUrl(QUrl(QStringLiteral("http://127.0.0.1:8080")), true));
  EXPECT_FALSE(api::isAllowedBackendUrl(QUrl(QStringLiteral("/status")), true));
}

TEST(StoredWrites, WhichRequestsTheOfflineStoreKeeps) {
  // The verb alone does not decide: of the POST requests some are kept and some are not. The path
  // matters as well, as /profiles/update and /profiles/upload-avatar show.
  const std::tuple<const char*, const char*, bool> table[] = {
      {"/sessions/add", "POST", true},         {"/sessions/update", "PUT", true},
      {"/sessions-nfbs/add", "POST", true},    {"/sessions-states/add", "POST", true},
      {"/auth/signin", "POST", false},         {"/profiles/upload-avatar", "POST", false},
      {"/work-rest-cycles/add", "POST", true}, {"/profiles/update", "PUT", true},
      {"/profiles/view", "GET", false},        {"/profiles/delete", "DELETE", false},
  };
  for (const auto& [path, method, stored] : table)
    EXPECT_EQ(api::isLocalDBMethod(QString::fromLatin1(path), QString::fromLatin1(method)), stored) << path;
}

TEST(LoggingLines, MessagesFollowTheirFormAndMaskTheBody) {
  const QUrl signIn(QStringLiteral("https://b.example/auth/signin"));
  const QUrl refresh(QStringLiteral("https://b.example/auth/refresh"));
  const QUrl setPassword(QStringLiteral("https://b.example/auth/setpassword"));
  const QUrl status(QStringLiteral("https://b.example/status"));
  using L = api::LoggingInterceptor;
  // The mask has the same length for pw1 here and for the shorter r1 below, so the line does not
  // reveal how long the value was. The email stays readable.
  EXPECT_EQ(L::message(OrderedJson{{"email", "a@b.c"}, {"password", "pw1"}}, "POST", "REQUEST", signIn),
            QStringLiteral("- REQUEST POST https://b.example/auth/signin - {email: a@b.c, password: ************}"));
  EXPECT_EQ(L::message(OrderedJson{{"refresh", "r1"}}, "POST", "REQUEST", refresh),
            QStringLiteral("- REQUEST POST https://b.example/auth/refresh - {refresh: ************}"));
  EXPECT_EQ(
      L::message(OrderedJson{{"email", "a@b.c"}, {"code", 1234}, {"password", "pw"}}, "POST", "REQUEST", setPassword),
      QStringLiteral("- REQUEST POST https://b.example/auth/setpassword - {email: a@b.c, code: ************, "
                     "password: ************}"));
  // The body does not appear in this line. The space before the closing bracket is left because no
  // duration was given; with one, the form is (200 OK 85ms) as below.
  EXPECT_EQ(L::message(OrderedJson{{"message", "no"}}, "POST", "ERROR", signIn, std::nullopt, 400, "failed"),
            QStringLiteral("- ERROR POST (400 failed ) https://b.example/auth/signin"));
  EXPECT_EQ(L::message(std::nullopt, "GET", "REQUEST", status),
            QStringLiteral("- REQUEST GET https://b.example/status"));
  EXPECT_EQ(L::message(std::nullopt, "GET", "RESPONSE", status, 85, 200, "OK"),
            QStringLiteral("- RESPONSE GET (200 OK 85ms) https://b.example/status"));
  // With neither a status nor a duration, the whole bracket is left out instead of being printed
  // empty.
  EXPECT_EQ(L::message(std::nullopt, "POST", "ERROR", status), QStringLiteral("- ERROR POST https://b.example/status"));
}

}  // namespace
