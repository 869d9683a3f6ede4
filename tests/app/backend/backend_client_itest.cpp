// The backend client's whole road: the real chain, container registrations and token
// storage against fake backends over TLS, on the manual scheduler.
#include <gtest/gtest.h>

#include <QFile>

#include "app/api/interceptors/network_logs.h"
#include "app/api/service/api_service.h"
#include "app/support/backend_fixture.h"
#include "app/support/scoped_language.h"

namespace lumaro::test {
namespace {

using api::ApiResult;
using api::DefaultResponse;
using api::HttpErrorKind;

std::string bearer(const std::string& token) { return "Bearer " + token; }

api::SessionStatesRequest stateUpload(const QString& sessionId, const QString& uuid) {
  return {sessionId, QStringLiteral("2026-12-17T04:00:00"), 1797480000000000, {{QStringLiteral("calm"), 1}}, uuid,
          QStringLiteral("COMMON")};
}

class BackendRoad : public BackendClientTest {};

TEST_F(BackendRoad, StaleTokenGets401ThePairRotatesAndTheRepeatIsAnswered) {
  const auto first = signIn();
  backend.ExpireAccessTokens();

  auto result = await<ApiResult<std::optional<api::VersionsModel>>>(
      [&](auto done) { api()->checkSoftwareVersions(std::move(done)); });

  ASSERT_TRUE(result.has_value()) << result.error().toString().toStdString();
  const auto requests = backend.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/status");
  EXPECT_EQ(requests[0].authorization, bearer(first.access));
  EXPECT_EQ(requests[1].path, "/auth/refresh");
  EXPECT_EQ(requests[1].body, R"({"refresh":")" + first.refresh + R"("})");
  EXPECT_EQ(requests[2].path, "/status");
  const auto access = storage->getAccessToken();
  const auto refresh = storage->getRefreshToken();
  ASSERT_TRUE(access && refresh);
  EXPECT_EQ(requests[2].authorization, bearer(access->toStdString()));
  EXPECT_TRUE(backend.IsValidAccess(access->toStdString()));
  EXPECT_NE(refresh->toStdString(), first.refresh);
  EXPECT_EQ(secrets->read(QStringLiteral("ACCESS_TOKEN")), access);
}

TEST_F(BackendRoad, StateUploadTravelsWithItsStoredSessionsPairAndRefreshesIt) {
  const auto global = signIn();
  const auto own = backend.IssuePair();
  LocalSession session;
  session.externalSessionId = QStringLiteral("session-1");
  session.startTime = QStringLiteral("2026-12-17T03:00:00");
  session.accessToken = QString::fromStdString(own.access);
  session.refreshToken = QString::fromStdString(own.refresh);
  sessions->setSession(session);

  auto sent = await<ApiResult<DefaultResponse>>([&](auto done) {
    api()->sessionsStateAdd(stateUpload(QStringLiteral("session-1"), QStringLiteral("u-1")), std::move(done));
  });
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(backend.Requests("/sessions-states/add").back().authorization, bearer(own.access));
  ASSERT_EQ(states->rows.size(), 1u);
  EXPECT_TRUE(states->rows[0].isUploaded);

  // Both pairs stale: the session's own pair is refreshed, the global one stays.
  backend.ExpireAccessTokens();
  sent = await<ApiResult<DefaultResponse>>([&](auto done) {
    api()->sessionsStateAdd(stateUpload(QStringLiteral("session-1"), QStringLiteral("u-2")), std::move(done));
  });
  ASSERT_TRUE(sent.has_value()) << sent.error().toString().toStdString();
  const auto stored = sessions->getSessionByUuid(QStringLiteral("session-1"));
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->refreshToken.toStdString(), own.refresh);
  EXPECT_EQ(backend.Requests("/sessions-states/add").back().authorization,
            bearer(stored->accessToken.toStdString()));
  EXPECT_EQ(storage->getRefreshToken()->toStdString(), global.refresh);
}

TEST_F(BackendRoad, OfflineReadsComeFromTheCacheOrWaitForOneReplay) {
  signIn();
  backend.Script("GET", "/auth/documents",
                 {{200, R"({"list": [{"url": "https://docs.example/t", "name": "Terms"}], "success": true})"}});
  ASSERT_TRUE(await<ApiResult<std::optional<api::VersionsModel>>>(
                  [&](auto done) { api()->checkSoftwareVersions(std::move(done)); })
                  .has_value());
  connectivity->set(false);
  const auto service = api();
  EXPECT_TRUE(service->isOffline() == false);  // a new instance waits for the next change

  // A cached read is answered without the network.
  ASSERT_TRUE(await<ApiResult<std::optional<api::VersionsModel>>>(
                  [&](auto done) { api()->checkSoftwareVersions(std::move(done)); })
                  .has_value());
  EXPECT_EQ(backend.Requests("/status").size(), 1u);

  // Two reads never fetched before are held, then answered by one replay.
  std::optional<BaseApiService::DocumentsResult> firstAnswer, secondAnswer;
  api()->getDocuments({QStringLiteral("c-1")}, [&](auto r) { firstAnswer = r; });
  api()->getDocuments({QStringLiteral("c-1")}, [&](auto r) { secondAnswer = r; });
  pumpUntil([] { return false; }, 200);
  EXPECT_FALSE(firstAnswer || secondAnswer);
  EXPECT_TRUE(backend.Requests("/auth/documents").empty());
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
  backend.Script("POST", "/work-rest-cycles/add", {{.drop = true}});
  const api::OrderedJson body = {{"externalUuid", "w-1"}, {"minutes", 25}};

  auto first = await<ApiResult<DefaultResponse>>(
      [&](auto done) { api()->sendPost(QStringLiteral("/work-rest-cycles/add"), body, std::move(done)); });
  ASSERT_FALSE(first.has_value());
  ASSERT_EQ(others->rows.size(), 1u);
  EXPECT_FALSE(others->rows[0].isUploaded);
  EXPECT_EQ(others->rows[0].attemptsCount, 0);
  EXPECT_EQ(others->rows[0].accessToken, storage->getAccessToken());
  EXPECT_EQ(backend.Requests("/work-rest-cycles/add").size(), 1u) << "a write is not retried";

  connectivity->set(true);
  auto resent = await<ApiResult<DefaultResponse>>(
      [&](auto done) { api()->sendPost(QStringLiteral("/work-rest-cycles/add"), body, std::move(done)); });
  ASSERT_TRUE(resent.has_value());
  EXPECT_TRUE(others->rows[0].isUploaded);
  EXPECT_EQ(others->rows[0].attemptsCount, 1);
}

TEST_F(BackendRoad, AnUntrustedCertificateIsRefusedAndASecondOriginGetsNoAuthorization) {
  signIn();
  auto refused = fetch(client()->newRequest(QStringLiteral("GET"), QString::fromStdString(untrusted.Url("/status"))));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, HttpErrorKind::badCertificate);
  EXPECT_TRUE(untrusted.Requests().empty());

  secondOrigin.SetRequireBearer(false);
  auto request = client()->newRequest(QStringLiteral("GET"), QString::fromStdString(secondOrigin.Url("/profiles/view")));
  request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer carried-over"));
  auto answered = fetch(std::move(request));
  ASSERT_TRUE(answered.has_value());
  ASSERT_EQ(secondOrigin.Requests().size(), 1u);
  EXPECT_EQ(secondOrigin.Requests()[0].authorization, "");
}

class RecordingChooser final : public api::SaveFileChooser {
 public:
  explicit RecordingChooser(QString path) : path_(std::move(path)) {}
  std::optional<QString> chooseSaveFile(const QString&, const QString&, const QString&) override { return path_; }

 private:
  QString path_;
};

TEST_F(BackendRoad, NoSecretReachesTheLogStoreTheConsoleTheTraceOrAnExport) {
  ScopedLanguage english(QStringLiteral("en"));
  const std::string password = "Sup3r-secret-pass";
  const std::string newPassword = "N3w-secret-pass";
  const int code = 481516;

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
  storage->setAccess(QString::fromStdString(firstAccess));
  storage->setRefresh(QString::fromStdString(firstRefresh));
  ASSERT_TRUE(post(QStringLiteral("/auth/setpassword"),
                   {{"email", "ann@example.org"}, {"code", code}, {"password", newPassword}})
                  .has_value());
  // A 401 answered by a refresh and a repeat.
  backend.ExpireAccessTokens();
  ASSERT_TRUE(await<ApiResult<std::optional<api::VersionsModel>>>(
                  [&](auto done) { api()->checkSoftwareVersions(std::move(done)); })
                  .has_value());
  // A failure whose answer echoes the secrets, and a refresh that fails.
  backend.Script("POST", "/auth/signin",
                 {{400, api::OrderedJson{{"password", password}, {"message", "bad"}}.dump()}});
  EXPECT_FALSE(post(QStringLiteral("/auth/signin"), {{"password", password}, {"email", "ann@example.org"}})
                   .has_value());
  backend.Script("POST", "/auth/refresh", {{500, R"({"success": false})"}});
  EXPECT_FALSE(await<bool>([&](auto done) { tokens()->refreshToken(std::move(done)); }));

  const QString exportPath = QString::fromStdString((folder / "network_logs.log").string());
  RecordingChooser chooser(exportPath);
  ASSERT_TRUE(api::exportNetworkLogsFile(chooser).has_value());
  QFile exported(exportPath);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  const QString exportText = QString::fromUtf8(exported.readAll());

  QStringList stored;
  const auto entries = logs.provider().getAll();
  ASSERT_TRUE(entries.has_value());
  for (const auto& entry : *entries) stored << entry.toString();
  const QString everything = stored.join(u'\n') + logs.lines.join(u'\n') + console.join(u'\n') +
                             trace.join(u'\n') + exportText;
  ASSERT_FALSE(stored.isEmpty());
  ASSERT_TRUE(everything.contains(QStringLiteral("************")));
  ASSERT_TRUE(exportText.contains(QStringLiteral("/auth/setpassword")));
  ASSERT_TRUE(trace.join(u'\n').contains(QStringLiteral("Error refreshing token: ")));
  std::vector<std::string> secretsSeen = {password, newPassword, std::to_string(code), firstAccess, firstRefresh};
  for (const auto& request : backend.Requests()) {
    if (request.authorization.size() > 7) secretsSeen.push_back(request.authorization.substr(7));
  }
  if (auto access = storage->getAccessToken()) secretsSeen.push_back(access->toStdString());
  if (auto refresh = storage->getRefreshToken()) secretsSeen.push_back(refresh->toStdString());
  for (const auto& line : console) EXPECT_LE(line.size(), 120) << line.toStdString();
  EXPECT_TRUE(console.join(u'\n').contains(QStringLiteral("code: ************")));
  for (const auto& secret : secretsSeen)
    EXPECT_FALSE(everything.contains(QString::fromStdString(secret))) << secret;
}

}  // namespace
}  // namespace lumaro::test
