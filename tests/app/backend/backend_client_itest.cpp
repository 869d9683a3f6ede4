// The backend client's whole road: the real chain, container registrations and token
// storage against fake backends over TLS, on the manual scheduler.
#include <gtest/gtest.h>

#include <QFile>

#include "app/api/interceptors/network_logs.h"
#include "app/api/service/api_service.h"
#include "app/bloc/periodic_send/periodic_send_bloc.h"
#include "app/support/backend_fixture.h"
#include "app/support/scoped_language.h"

namespace lumaro::test {
namespace {

using api::ApiResult;
using api::DefaultResponse;
using api::HttpErrorKind;

// Drives the backend client end to end against fake backends and checks both sides of each call:
// the requests that arrived, and what token storage and the local stores hold afterwards. A test
// usually signs in to get a token pair, then expires tokens, scripts replies or switches
// connectivity before it starts a call, because the call meets the backend as it stands at that
// moment. Single calls go through await; calls that must overlap store their answers through
// callbacks while pumpUntil runs the work. PendingWorkRoad adds local stores to the container, so
// that PeriodicSendBloc and the tests work on the same records.
std::string bearer(const std::string& token) { return "Bearer " + token; }

// Only the two ids vary. The upload carries no token, so the client has to find the owner through
// the session id, which the test with another user's work relies on.
api::SessionStatesRequest stateUpload(const QString& sessionId, const QString& uuid) {
  return {sessionId,
          QStringLiteral("2026-12-17T04:00:00"),
          1797480000000000,
          {{QStringLiteral("calm"), 1}},
          uuid,
          QStringLiteral("COMMON")};
}

class BackendRoad : public BackendClientTest {};

// Expects exactly three requests: the read with the old token, one refresh, and the same read
// again with the new token. The caller sees only the final answer.
TEST_F(BackendRoad, StaleTokenGets401ThePairRotatesAndTheRepeatIsAnswered) {
  const auto first = signIn();
  // Only the backend learns that the token is dead. Storage still holds it, so the next call goes
  // out with it and meets the 401.
  backend.ExpireAccessTokens();

  auto result = await<ApiResult<std::optional<api::VersionsModel>>>(
      [&](auto done) { api()->checkSoftwareVersions(std::move(done)); });

  ASSERT_TRUE(result.has_value()) << result.error().toString().toStdString();
  const auto requests = backend.Requests();
  // ASSERT, not EXPECT, because the lines below index requests 0 to 2.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/status");
  EXPECT_EQ(requests[0].authorization, bearer(first.access));
  EXPECT_EQ(requests[1].path, "/auth/refresh");
  // The first raw string ends with an open quote and the last one starts with the closing quote,
  // so a token r1 gives {"refresh":"r1"}. The match is on the whole text, so an extra key or a
  // space would fail it.
  EXPECT_EQ(requests[1].body, R"({"refresh":")" + first.refresh + R"("})");
  EXPECT_EQ(requests[2].path, "/status");
  const auto access = storage->getAccessToken();
  const auto refresh = storage->getRefreshToken();
  ASSERT_TRUE(access && refresh);
  EXPECT_EQ(requests[2].authorization, bearer(access->toStdString()));
  EXPECT_TRUE(backend.IsValidAccess(access->toStdString()));
  // The refresh token has to be replaced together with the access token. If the old one stayed in
  // storage, the next refresh would send a token that the rotation has already used up.
  EXPECT_NE(refresh->toStdString(), first.refresh);
  // Reads the secret store directly, to show that the new token was written through to it and not
  // only returned by storage.
  EXPECT_EQ(secrets->read(QStringLiteral("ACCESS_TOKEN")), access);
}

// The backend rotates the pair at every refresh: the pair a record was stored with is
// dead after the next one. Pending work goes with the signed-in user's current pair.
class PendingWorkRoad : public BackendRoad {
 protected:
  // Runs before the test body, so the stores are in the container before a bloc is built from it.
  // The tests keep their own handles to the same objects, and can therefore check rows that the
  // bloc changed.
  PendingWorkRoad() {
    container.registerSingleton<LocalSessionRepository>(sessions);
    container.registerSingleton<LocalNfbRepository>(nfbs);
    container.registerSingleton<LocalStateRepository>(states);
    container.registerSingleton<LocalOtherRequestRepository>(others);
  }
  // A session upload that the backend fails, so it stays pending in the store.
  void storePendingSession(const QString& id) {
    // One scripted reply, set before the post that uses it up. Uploads made later by a test get
    // the backend's usual answer.
    backend.Script("POST", "/sessions/add", {{503, R"({"success": false})"}});
    api::DbSession body;
    body.externalSessionId = id;
    body.startTime = QStringLiteral("2026-12-17T03:00:00");
    body.endTime = QStringLiteral("2026-12-17T03:30:00");
    // ASSERT is allowed here because the helper returns void. It ends the helper and not the
    // calling test, which goes on with the failure recorded.
    ASSERT_FALSE(
        await<ApiResult<DefaultResponse>>([&](auto done) { api()->postSession(body, std::move(done)); }).has_value());
    // Looks the record up before using it, then confirms that it is pending. Without a pending
    // record the re-send tests would have nothing to deliver.
    ASSERT_TRUE(sessions->getSessionByUuid(id));
    ASSERT_FALSE(sessions->getSessionByUuid(id)->isUploaded);
  }
  // Starts a pass of the periodic re-send and waits until `done` holds.
  void runResendPass(
      PeriodicSendBloc& bloc, const std::function<bool()>& done = [] { return true; }) {
    bloc.start();
    // Time moves on the manual scheduler only when it is advanced, so this makes the pass due
    // without a real wait. The bloc has to be started first, so that the pass is already scheduled
    // when the clock moves.
    scheduler.advance(PeriodicSendBloc::kPassDelay);
    ASSERT_TRUE(pumpUntil(done));
  }
};

TEST_F(PendingWorkRoad, ARecordPendingAcrossARefreshGoesWithTheCurrentPairAndTheUserStaysSignedIn) {
  const auto first = signIn();
  storePendingSession(QStringLiteral("session-1"));
  // Rotates the pair after the record was stored. From here on the token the record was stored
  // with differs from the one in storage, which is the situation under test.
  ASSERT_TRUE(await<bool>([&](auto done) { tokens()->refreshToken(std::move(done)); }));
  const std::string current = storage->getAccessToken()->toStdString();
  // Guards the premise: with an unchanged token, the check of the authorization header below would
  // pass whichever of the two tokens the re-send used.
  ASSERT_NE(current, first.access);
  // Drops the failed post and the explicit refresh from the log, so the counts below cover the
  // re-send alone.
  backend.ClearRequests();

  PeriodicSendBloc bloc(container);
  // Waits for the stored flag and not for the request to arrive, because the record can be marked
  // only after the answer has been handled.
  runResendPass(bloc, [&] { return sessions->getSessionByUuid(QStringLiteral("session-1"))->isUploaded; });

  ASSERT_EQ(backend.Requests("/sessions/add").size(), 1u) << "delivered at the first try, no 401";
  EXPECT_EQ(backend.Requests("/sessions/add")[0].authorization, bearer(current));
  EXPECT_TRUE(sessions->getSessionByUuid(QStringLiteral("session-1"))->isUploaded);
  // No refresh may follow: the token sent was the current one, so there was no 401 to start it.
  EXPECT_TRUE(backend.Requests("/auth/refresh").empty());
  EXPECT_EQ(storage->getAccessToken()->toStdString(), current);
  EXPECT_TRUE(backend.IsValidAccess(current));
}

TEST_F(PendingWorkRoad, ARecordsUploadAndAUserRequestMeetingStaleTokensShareOneRefresh) {
  signIn();
  storePendingSession(QStringLiteral("session-1"));
  sessions->rows[0].presentInDB = true;
  // Makes the token stale for both calls below. The log is cleared next, so that it starts with
  // them.
  backend.ExpireAccessTokens();
  backend.ClearRequests();

  // Two optionals filled by callbacks, because await would finish the first call before the second
  // one starts. Both have to be under way together to meet the same stale token.
  std::optional<ApiResult<DefaultResponse>> upload;
  std::optional<ApiResult<std::optional<api::VersionsModel>>> read;
  api()->sessionsStateAdd(stateUpload(QStringLiteral("session-1"), QStringLiteral("u-1")),
                          [&](auto result) { upload = std::move(result); });
  api()->checkSoftwareVersions([&](auto result) { read = std::move(result); });
  ASSERT_TRUE(pumpUntil([&] { return upload && read; }));

  EXPECT_TRUE(upload->has_value()) << upload->error().toString().toStdString();
  EXPECT_TRUE(read->has_value()) << read->error().toString().toStdString();
  // One refresh has to serve both calls. The pair rotates, so a second refresh with the old
  // refresh token would come with a dead one and could cost the user the session.
  EXPECT_EQ(backend.RefreshCount(), 1);
  const auto access = storage->getAccessToken();
  ASSERT_TRUE(access.has_value()) << "still signed in";
  EXPECT_TRUE(backend.IsValidAccess(access->toStdString()));
  // back() picks the last request on the path, which is the repeat after the refresh. The first
  // one carried the stale token.
  EXPECT_EQ(backend.Requests("/sessions-states/add").back().authorization, bearer(access->toStdString()));
  EXPECT_EQ(backend.Requests("/status").back().authorization, bearer(access->toStdString()));
}

TEST_F(PendingWorkRoad, AnotherUsersWorkWaitsAndRefusedWorkIsNotCounted) {
  signIn();  // user 7
  // Builds a token whose payload names a user: jwtOf(5) carries {"id":5}, while user 7 is signed
  // in. The parts are base64url without padding, as in a JWT. The third part is fixed text and no
  // signature is computed, so the backend answers such a token with a 401.
  auto jwtOf = [](int userId) {
    auto part = [](const QByteArray& json) {
      return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"HS256","typ":"JWT"})") + u'.' +
           part(QByteArray(R"({"id":)") + QByteArray::number(userId) + '}') + QStringLiteral(".c2ln");
  };
  LocalSession theirs;
  theirs.externalSessionId = QStringLiteral("theirs");
  theirs.startTime = QStringLiteral("2026-12-17T03:00:00");
  // This token is what makes the session another user's: its id is 5, not 7.
  theirs.accessToken = jwtOf(5);
  theirs.presentInDB = true;
  // A high count on purpose: the row has to outlive the pass even after 200 attempts.
  theirs.attemptsCount = 200;
  sessions->setSession(theirs);
  LocalState state;
  // The state is given no token of its own. It names the session stored above, and through that
  // session it belongs to user 5.
  state.externalSessionId = QStringLiteral("theirs");
  state.externalUuid = QStringLiteral("e-1");
  state.request = QString::fromStdString(stateUpload(QStringLiteral("theirs"), QStringLiteral("e-1")).toJson().dump());
  state.attemptsCount = 200;
  states->setState(state);
  LocalOtherRequest other{0,
                          {},
                          R"({"externalUuid":"o-1"})",
                          QStringLiteral("POST"),
                          QStringLiteral("o-1"),
                          QStringLiteral("/work-rest-cycles/add"),
                          200,
                          false,
                          jwtOf(5),
                          {}};
  // The initializer above is positional, so a field added to or moved in LocalOtherRequest shifts
  // its values. The 200 is the attempt count and jwtOf(5) the owner's token.
  others->setOtherRequest(other);

  PeriodicSendBloc bloc(container);
  runResendPass(bloc);
  // The three stored records go to different paths, so each path has to stay empty.
  EXPECT_TRUE(backend.Requests("/sessions/update").empty());
  EXPECT_TRUE(backend.Requests("/sessions-states/add").empty());
  EXPECT_TRUE(backend.Requests("/work-rest-cycles/add").empty());
  EXPECT_EQ(sessions->rows.size(), 1u) << "waiting work is not deleted";
  EXPECT_EQ(states->rows.size(), 1u);
  EXPECT_EQ(others->rows.size(), 1u);

  // Sent anyway, another user's work keeps its own token, and its 401 neither refreshes
  // nor signs the user out.
  const auto before = storage->getAccessToken();
  // Calls the service directly, past the periodic pass that held this work back.
  auto sent = await<ApiResult<DefaultResponse>>([&](auto done) {
    api()->sessionsStateAdd(stateUpload(QStringLiteral("theirs"), QStringLiteral("e-1")), std::move(done));
  });
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().http->statusCode(), 401);
  // The call was given only ids, yet the header holds user 5's token: the client took it from the
  // stored session "theirs", not from the signed-in user.
  EXPECT_EQ(backend.Requests("/sessions-states/add").back().authorization, bearer(jwtOf(5).toStdString()));
  // A refresh would renew the pair of user 7, which has nothing to do with the refused token, so
  // the 401 goes straight to the caller.
  EXPECT_EQ(backend.RefreshCount(), 0);
  EXPECT_EQ(storage->getAccessToken(), before);

  // The signed-in user's own record refused for its authentication: the backend refuses
  // the refresh, the user is signed out, and the attempt does not count.
  LocalOtherRequest mine{0,
                         {},
                         R"({"externalUuid":"o-2"})",
                         QStringLiteral("POST"),
                         QStringLiteral("o-2"),
                         QStringLiteral("/work-rest-cycles/add"),
                         120,
                         false,
                         {},
                         {}};
  // Unlike the record above, this one has no token and so goes with the signed-in user's. It
  // starts at 120 attempts, the number that must still stand at the end.
  others->setOtherRequest(mine);
  backend.ExpireAccessTokens();
  // A 200 with success false is a refusal, and that signs the user out; a 503 does not, as the
  // next test shows. The parentheses make three equal replies, so a repeated refresh would be
  // refused as well.
  backend.Script("POST", "/auth/refresh", std::vector<FakeBackend::Reply>(3, {200, R"({"success": false})"}));
  // The same bloc runs a second pass. The wait covers both the sign-out and the count, because the
  // two can settle at different moments, and it reads the record anew each time to see its latest
  // state.
  runResendPass(bloc, [&] {
    const auto record = others->getSingleOtherRequest(QStringLiteral("o-2"));
    return !storage->getAccessToken() && record && record->attemptsCount == 120;
  });
  // Exactly one: "o-2" was sent once and not repeated after the refused refresh, and "o-1" is
  // still waiting.
  EXPECT_EQ(backend.Requests("/work-rest-cycles/add").size(), 1u);
  EXPECT_FALSE(storage->getAccessToken().has_value());
  const auto kept = others->getSingleOtherRequest(QStringLiteral("o-2"));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->attemptsCount, 120);
  EXPECT_FALSE(kept->isUploaded);
}

// The counterpart of the refused refresh: a backend that fails to answer says nothing about the
// pair, so the pair stays.
TEST_F(BackendRoad, ARefreshTheBackendCannotAnswerKeepsTheUserSignedIn) {
  const auto pair = signIn();
  backend.ExpireAccessTokens();
  backend.Script("POST", "/auth/refresh", {{503, R"({"success": false})"}});
  auto result = await<ApiResult<std::optional<api::VersionsModel>>>(
      [&](auto done) { api()->checkSoftwareVersions(std::move(done)); });
  ASSERT_FALSE(result.has_value());
  // The caller gets the 401 of its own request, not the 503 of the refresh behind it.
  EXPECT_EQ(result.error().http->statusCode(), 401);
  EXPECT_EQ(backend.Requests("/auth/refresh").size(), 1u);
  EXPECT_EQ(storage->getAccessToken()->toStdString(), pair.access);
  EXPECT_EQ(storage->getRefreshToken()->toStdString(), pair.refresh);
}

TEST_F(BackendRoad, OfflineReadsComeFromTheCacheOrWaitForOneReplay) {
  signIn();
  // Scripted now but used only by the replay at the end, since nothing may reach this path while
  // offline.
  backend.Script("GET", "/auth/documents",
                 {{200, R"({"list": [{"url": "https://docs.example/t", "name": "Terms"}], "success": true})"}});
  // Fills the cache while still online. The offline read further down depends on this answer.
  ASSERT_TRUE(await<ApiResult<std::optional<api::VersionsModel>>>([&](auto done) {
                api()->checkSoftwareVersions(std::move(done));
              }).has_value());
  connectivity->set(false);
  const auto service = api();
  EXPECT_TRUE(service->isOffline() == false);  // a new instance waits for the next change

  // A cached read is answered without the network.
  ASSERT_TRUE(await<ApiResult<std::optional<api::VersionsModel>>>([&](auto done) {
                api()->checkSoftwareVersions(std::move(done));
              }).has_value());
  // Still the one request from before the connection went away, which shows that the second answer
  // came from the cache.
  EXPECT_EQ(backend.Requests("/status").size(), 1u);

  // Two reads never fetched before are held, then answered by one replay.
  std::optional<BaseApiService::DocumentsResult> firstAnswer, secondAnswer;
  // Both reads use the same country, so one request can answer the two of them. With different
  // countries the count of one at the end could not hold.
  api()->getDocuments({QStringLiteral("c-1")}, [&](auto r) { firstAnswer = r; });
  api()->getDocuments({QStringLiteral("c-1")}, [&](auto r) { secondAnswer = r; });
  // The condition never holds, so the pump uses its whole allowance and a wrong early answer gets
  // the chance to show. Its result is ignored for that reason.
  pumpUntil([] { return false; }, 200);
  EXPECT_FALSE(firstAnswer || secondAnswer);
  EXPECT_TRUE(backend.Requests("/auth/documents").empty());
  // The change back to online is what releases the held reads; the test makes no new call.
  connectivity->set(true);
  ASSERT_TRUE(pumpUntil([&] { return firstAnswer && secondAnswer; }));
  ASSERT_TRUE(firstAnswer->has_value() && secondAnswer->has_value());
  EXPECT_EQ((*firstAnswer)->list.size(), 1u);
  EXPECT_EQ(backend.Requests("/auth/documents").size(), 1u);
  EXPECT_EQ(backend.Requests("/auth/documents")[0].query, "countryUuid=c-1");
}

TEST_F(BackendRoad, AStoredWriteIsMarkedUploadedWhenTheResendSucceeds) {
  signIn();
  connectivity->set(false);
  // The backend takes the request, which is why it counts as one below, but the client gets no
  // answer to it.
  backend.Script("POST", "/work-rest-cycles/add", {{.drop = true}});
  // The same body goes out both times. Its externalUuid, "w-1", ties the second send to the record
  // stored by the first.
  const api::OrderedJson body = {{"externalUuid", "w-1"}, {"minutes", 25}};

  auto first = await<ApiResult<DefaultResponse>>(
      [&](auto done) { api()->sendPost(QStringLiteral("/work-rest-cycles/add"), body, std::move(done)); });
  ASSERT_FALSE(first.has_value());
  ASSERT_EQ(others->rows.size(), 1u);
  EXPECT_FALSE(others->rows[0].isUploaded);
  // The first send is not counted. Only the repeat raises the count, from 0 here to 1 at the end.
  EXPECT_EQ(others->rows[0].attemptsCount, 0);
  // The record keeps the token of the user who made it, which later tells whose work it is.
  EXPECT_EQ(others->rows[0].accessToken, storage->getAccessToken());
  EXPECT_EQ(backend.Requests("/work-rest-cycles/add").size(), 1u) << "a write is not retried";

  connectivity->set(true);
  auto resent = await<ApiResult<DefaultResponse>>(
      [&](auto done) { api()->sendPost(QStringLiteral("/work-rest-cycles/add"), body, std::move(done)); });
  ASSERT_TRUE(resent.has_value());
  // Row 0 is the record of the failed send, updated in place.
  EXPECT_TRUE(others->rows[0].isUploaded);
  EXPECT_EQ(others->rows[0].attemptsCount, 1);
}

TEST_F(BackendRoad, AnUntrustedCertificateIsRefusedAndASecondOriginGetsNoAuthorization) {
  signIn();
  // A full URL, so the request goes to the other server and not to the client's own backend.
  auto refused = fetch(client()->newRequest(QStringLiteral("GET"), QString::fromStdString(untrusted.Url("/status"))));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, HttpErrorKind::badCertificate);
  // The TLS handshake fails before any HTTP is sent, so the server has no request to record.
  EXPECT_TRUE(untrusted.Requests().empty());

  // The right request arrives without a token, so this server must not insist on one, or the call
  // would fail for the wrong reason.
  secondOrigin.SetRequireBearer(false);
  auto request =
      client()->newRequest(QStringLiteral("GET"), QString::fromStdString(secondOrigin.Url("/profiles/view")));
  // Set by hand, so the client has to remove a header that is already there. Merely not adding one
  // would leave it in place.
  request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer carried-over"));
  auto answered = fetch(std::move(request));
  ASSERT_TRUE(answered.has_value());
  ASSERT_EQ(secondOrigin.Requests().size(), 1u);
  EXPECT_EQ(secondOrigin.Requests()[0].authorization, "");
}

// Answers the save dialog with a fixed path, whatever it is asked, so the export runs without a
// user.
class RecordingChooser final : public api::SaveFileChooser {
 public:
  explicit RecordingChooser(QString path) : path_(std::move(path)) {}
  std::optional<QString> chooseSaveFile(const QString&, const QString&, const QString&) override { return path_; }

 private:
  QString path_;
};

// Sends known secrets through success, refresh and failure, then joins every output into one text
// and searches it for each secret. A new kind of output has to be added to that text to be
// covered.
TEST_F(BackendRoad, NoSecretReachesTheLogStoreTheConsoleTheTraceOrAnExport) {
  // Fixed because the checks below look for English texts.
  ScopedLanguage english(QStringLiteral("en"));
  const std::string password = "Sup3r-secret-pass";
  const std::string newPassword = "N3w-secret-pass";
  // A number, so it travels unquoted in the JSON. Masking has to cover numbers as well as strings.
  const int code = 481516;

  // Goes through the bare client, so that the body is exactly what the test wrote.
  auto post = [&](const QString& path, api::OrderedJson body) {
    auto request = client()->newRequest(QStringLiteral("POST"), path);
    request.data = std::move(body);
    return fetch(std::move(request));
  };
  auto signedIn = post(QStringLiteral("/auth/signin"),
                       {{"password", password}, {"email", "ann@example.org"}, {"deviceId", "fingerprint"}});
  ASSERT_TRUE(signedIn.has_value());
  const std::string firstAccess = signedIn->data["accessToken"].get<std::string>();
  const std::string firstRefresh = signedIn->data["refreshToken"].get<std::string>();
  // The bare client call leaves storing the pair to the test. Without it the 401 below would have
  // nothing to refresh with.
  storage->setAccess(QString::fromStdString(firstAccess));
  storage->setRefresh(QString::fromStdString(firstRefresh));
  ASSERT_TRUE(post(QStringLiteral("/auth/setpassword"),
                   {{"email", "ann@example.org"}, {"code", code}, {"password", newPassword}})
                  .has_value());
  // A 401 answered by a refresh and a repeat.
  backend.ExpireAccessTokens();
  ASSERT_TRUE(await<ApiResult<std::optional<api::VersionsModel>>>([&](auto done) {
                api()->checkSoftwareVersions(std::move(done));
              }).has_value());
  // A failure whose answer echoes the secrets, and a refresh that fails.
  backend.Script("POST", "/auth/signin", {{400, api::OrderedJson{{"password", password}, {"message", "bad"}}.dump()}});
  EXPECT_FALSE(
      post(QStringLiteral("/auth/signin"), {{"password", password}, {"email", "ann@example.org"}}).has_value());
  // The failure makes the refresh code write its error to the trace, which is checked for below.
  backend.Script("POST", "/auth/refresh", {{500, R"({"success": false})"}});
  EXPECT_FALSE(await<bool>([&](auto done) { tokens()->refreshToken(std::move(done)); }));

  const QString exportPath = QString::fromStdString((folder / "network_logs.log").string());
  RecordingChooser chooser(exportPath);
  // Comes after all the traffic, so that the export holds every exchange above.
  ASSERT_TRUE(api::exportNetworkLogsFile(chooser).has_value());
  QFile exported(exportPath);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  const QString exportText = QString::fromUtf8(exported.readAll());

  QStringList stored;
  const auto entries = logs.provider().getAll();
  ASSERT_TRUE(entries.has_value());
  for (const auto& entry : *entries) stored << entry.toString();
  const QString everything =
      stored.join(u'\n') + logs.lines.join(u'\n') + console.join(u'\n') + trace.join(u'\n') + exportText;
  // These four checks keep the search honest: empty output would contain no secret either. Each
  // shows that entries, masks, exported paths or the trace error are really there.
  ASSERT_FALSE(stored.isEmpty());
  ASSERT_TRUE(everything.contains(QStringLiteral("************")));
  ASSERT_TRUE(exportText.contains(QStringLiteral("/auth/setpassword")));
  ASSERT_TRUE(trace.join(u'\n').contains(QStringLiteral("Error refreshing token: ")));
  std::vector<std::string> secretsSeen = {password, newPassword, std::to_string(code), firstAccess, firstRefresh};
  for (const auto& request : backend.Requests()) {
    // "Bearer " is 7 characters, so "Bearer abc" gives "abc". Shorter headers are skipped, because
    // an empty entry would be found in any text and fail the test.
    if (request.authorization.size() > 7) secretsSeen.push_back(request.authorization.substr(7));
  }
  // Adds the pair now in storage, since the refresh replaced the one read at sign-in.
  if (auto access = storage->getAccessToken()) secretsSeen.push_back(access->toStdString());
  if (auto refresh = storage->getRefreshToken()) secretsSeen.push_back(refresh->toStdString());
  for (const auto& line : console) EXPECT_LE(line.size(), 120) << line.toStdString();
  EXPECT_TRUE(console.join(u'\n').contains(QStringLiteral("code: ************")));
  for (const auto& secret : secretsSeen) EXPECT_FALSE(everything.contains(QString::fromStdString(secret))) << secret;
}

}  // namespace
}  // namespace lumaro::test
