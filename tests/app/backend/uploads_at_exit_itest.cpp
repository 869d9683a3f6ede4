// What reaches the backend at the application's end and while answers are slow: the end
// update of a running session, a late answer that must not undo a newer end time, a
// stored record whose own request is still on the wire, and the client's shut-down.
#include <gtest/gtest.h>

#include <QDateTime>

#include <filesystem>
#include <fstream>

#include "app/api/http/http_client.h"
#include "app/api/service/api_service.h"
#include "app/bloc/device/session.h"
#include "app/bloc/device/session_closing.h"
#include "app/bloc/periodic_send/periodic_send_bloc.h"
#include "app/support/backend_fixture.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

class UploadsAtExit : public BackendClientTest {
 protected:
  UploadsAtExit() {
    signIn();
    // The re-send looks its repositories up in the container.
    container.registerSingleton<LocalSessionRepository>(sessions);
    container.registerSingleton<LocalNfbRepository>(nfbs);
    container.registerSingleton<LocalStateRepository>(states);
    container.registerSingleton<LocalOtherRequestRepository>(others);
  }

  static api::DbSession record(const char* endTime) {
    api::DbSession session;
    session.externalSessionId = QStringLiteral("s-1");
    // Started a minute ago: the record is one of the user's recent sessions.
    session.startTime = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs);
    session.endTime = QString::fromLatin1(endTime);
    return session;
  }
  // The session posted and accepted, as after a calibration and its first minute.
  void postedSession() {
    auto answer = await<api::ApiResult<api::DefaultResponse>>(
        [&](auto done) { api()->postSession(record("2026-12-19T13:22:00.000Z"), std::move(done)); });
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(stored().presentInDB.value_or(false));
  }
  LocalSession stored() { return sessions->getSessionByUuid(QStringLiteral("s-1")).value_or(LocalSession{}); }
  static std::string endTimeOf(const FakeBackend::Request& request) {
    return api::OrderedJson::parse(request.body).value("endTime", std::string());
  }
  std::shared_ptr<Session> runningSession() {
    auto session = Session::create(0);
    session->dbSession = record("2026-12-19T13:22:00.000Z");
    return session;
  }
};

TEST_F(UploadsAtExit, ARunningSessionsEndUpdateGoesOutAtTheApplicationsEnd) {
  postedSession();
  auto session = runningSession();
  closeOpenSessionRecords({session}, *api(), 5s);
  const auto updates = backend.Requests("/sessions/update");
  ASSERT_EQ(updates.size(), 1u);
  const std::string end = endTimeOf(updates[0]);
  EXPECT_NE(end, "2026-12-19T13:22:00.000Z");
  EXPECT_FALSE(end.empty());
  EXPECT_EQ(stored().endTime.value_or(QString()).toStdString(), end);
  EXPECT_TRUE(stored().isUploaded);
  // Closed: the library session's own stop sends nothing more.
  EXPECT_FALSE(session->dbSession.has_value());
}

TEST_F(UploadsAtExit, AnEndUpdateNotAnsweredInTimeStaysPendingWithItsEndTimeForTheNextStart) {
  postedSession();
  backend.Script("PUT", "/sessions/update", {{.delay = 3000ms}});
  closeOpenSessionRecords({runningSession()}, *api(), 200ms);
  client()->shutDown();  // the process ends
  ASSERT_EQ(backend.Requests("/sessions/update").size(), 1u);
  const std::string end = endTimeOf(backend.Requests("/sessions/update")[0]);
  EXPECT_EQ(stored().endTime.value_or(QString()).toStdString(), end);
  EXPECT_FALSE(stored().isUploaded);
  const auto pending = sessions->getNotUploadedSession();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].endTime.value_or(QString()).toStdString(), end);
}

TEST_F(UploadsAtExit, AnOlderUpdatesLateAnswerDoesNotMarkTheRecordWithItsOldEndTime) {
  postedSession();
  // The last minute's update answers after the end update sent behind it.
  backend.Script("PUT", "/sessions/update", {{.delay = 1500ms}, {}});
  int answers = 0;
  api()->updateSession(record("2026-12-19T13:58:06.000Z"), [&](auto) { ++answers; });
  ASSERT_TRUE(pumpUntil([&] { return backend.Requests("/sessions/update").size() == 1; }));
  api()->updateSession(record("2026-12-19T13:58:50.000Z"), [&](auto) { ++answers; });
  ASSERT_TRUE(pumpUntil([&] { return answers == 2; }));
  EXPECT_EQ(stored().endTime.value_or(QString()), QStringLiteral("2026-12-19T13:58:50.000Z"));
  EXPECT_TRUE(stored().isUploaded);
  EXPECT_TRUE(stored().presentInDB.value_or(false));
}

TEST_F(UploadsAtExit, ARecordWhoseRequestIsOnTheWireIsNotSentAgainByThePeriodicPass) {
  postedSession();
  backend.Script("PUT", "/sessions/update", {{.delay = 1500ms}});
  bool answered = false;
  api()->updateSession(record("2026-12-19T13:23:00.000Z"), [&](auto) { answered = true; });
  ASSERT_TRUE(pumpUntil([&] { return backend.Requests("/sessions/update").size() == 1; }));
  PeriodicSendBloc pass(container);
  pass.start();
  scheduler.advance(PeriodicSendBloc::kPassDelay + 1s);
  ASSERT_TRUE(pumpUntil([&] { return answered; }));
  EXPECT_FALSE(pumpUntil([&] { return backend.Requests("/sessions/update").size() > 1; }, 300));
  EXPECT_TRUE(stored().isUploaded);
  // Once answered, a record left pending goes with the next pass as before.
  backend.Script("PUT", "/sessions/update", {{.status = 503}});
  api()->updateSession(record("2026-12-19T13:24:00.000Z"), [&](auto) {});
  ASSERT_TRUE(pumpUntil([&] { return !sessions->getNotUploadedSession().empty() && !stored().isUploaded; }));
  ASSERT_TRUE(pumpUntil([&] { return client()->requestsInFlight().empty(); }));
  const auto before = backend.Requests("/sessions/update").size();
  scheduler.advance(PeriodicSendBloc::kPassDelay + 1s);
  EXPECT_TRUE(pumpUntil([&] { return backend.Requests("/sessions/update").size() > before; }));
}

TEST_F(UploadsAtExit, AnEndUpdateWaitingForATokenRefreshIsNotSentAgainByThePeriodicPass) {
  postedSession();
  // The access token is retired; the refresh its 401 starts answers slowly, with a good pair.
  backend.ExpireAccessTokens();
  const auto pair = backend.IssuePair();
  backend.Script(
      "POST", "/auth/refresh",
      {{.body =
            api::OrderedJson{{"accessToken", pair.access}, {"refreshToken", pair.refresh}, {"success", true}}.dump(),
        .delay = 1500ms}});
  bool answered = false;
  api()->updateSession(record("2026-12-19T13:23:00.000Z"), [&](auto) { answered = true; });
  ASSERT_TRUE(pumpUntil([&] { return backend.Requests("/auth/refresh").size() == 1; }));
  PeriodicSendBloc pass(container);
  pass.start();
  scheduler.advance(PeriodicSendBloc::kPassDelay + 1s);
  ASSERT_TRUE(pumpUntil([&] { return answered; }));
  EXPECT_FALSE(pumpUntil([&] { return backend.Requests("/sessions/update").size() > 2; }, 300));
  // The one refused for its token and its repeat with the new pair.
  const auto updates = backend.Requests("/sessions/update");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1].authorization, "Bearer " + pair.access);
  EXPECT_TRUE(stored().isUploaded);
}

// The library's folder of a session a kill ended, as the next start finishes it: its
// description with the end and the mark (no mark: a session still running elsewhere).
void writeSessionFolder(const std::filesystem::path& sessions, const std::string& uuid, std::int64_t endMicros,
                        bool interrupted) {
  std::filesystem::create_directories(sessions / uuid);
  api::OrderedJson info{{"kestrelSessionId", uuid},
                        {"startUTCUnixTimestamp", endMicros - 60'000'000},
                        {"endUTCUnixTimestamp", endMicros}};
  if (interrupted) info["interrupted"] = true;
  std::ofstream(sessions / uuid / "session.dat")
      << api::OrderedJson{{"appInfo", {}}, {"deviceInfo", {}}, {"kestrelInfo", {}}, {"sessionInfo", info}}.dump(4);
}

TEST_F(UploadsAtExit, AKilledSessionsRecordGetsItsEndFromTheRecordingAndStaysPendingUntilAccepted) {
  struct Case {
    const char* name;
    bool firstRefused;
  };
  for (const Case& c : {Case{"accepted", false}, Case{"refused once", true}}) {
    SCOPED_TRACE(c.name);
    sessions->rows.clear();
    backend.ClearRequests();
    // Posted after the calibration, then the process was killed: no end time.
    for (const char* uuid : {"s-1", "s-2"}) {
      api::DbSession started = record("");
      started.externalSessionId = QString::fromLatin1(uuid);
      started.endTime.reset();
      ASSERT_TRUE(await<api::ApiResult<api::DefaultResponse>>([&](auto done) {
                    api()->postSession(started, std::move(done));
                  }).has_value());
    }
    ASSERT_TRUE(sessions->getNotUploadedSession().empty()) << "the posts are taken, without an end";
    const auto library = folder / (std::string("Sessions-") + (c.firstRefused ? "refused" : "accepted"));
    // 2026-12-19T13:58:06.250Z
    writeSessionFolder(library, "s-1", 1'797'688'686'250'000, true);
    writeSessionFolder(library, "s-2", 0, false);  // still running in another process
    if (c.firstRefused) backend.Script("PUT", "/sessions/update", {{.status = 503}});
    PeriodicSendBloc pass(container, library);
    int closed = 0;  // the home screen's figures are asked for again at each
    pass.setSessionClosed([&closed] { ++closed; });
    pass.start();
    scheduler.advance(PeriodicSendBloc::kPassDelay + 1s);
    ASSERT_TRUE(pumpUntil([&] { return backend.Requests("/sessions/update").size() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return client()->requestsInFlight().empty(); }));
    EXPECT_EQ(stored().endTime.value_or(QString()), QStringLiteral("2026-12-19T13:58:06"));
    EXPECT_EQ(stored().isUploaded, !c.firstRefused);
    EXPECT_EQ(closed, c.firstRefused ? 0 : 1);
    if (c.firstRefused) {
      scheduler.advance(PeriodicSendBloc::kPassDelay + 1s);
      ASSERT_TRUE(pumpUntil([&] { return backend.Requests("/sessions/update").size() == 2; }));
      ASSERT_TRUE(pumpUntil([&] { return stored().isUploaded; }));
      ASSERT_TRUE(pumpUntil([&] { return closed == 1; }));
    }
    const auto updates = backend.Requests("/sessions/update");
    EXPECT_EQ(api::OrderedJson::parse(updates.back().body).value("endTime", std::string()), "2026-12-19T13:58:06");
    EXPECT_EQ(api::OrderedJson::parse(updates.back().body).value("externalSessionId", std::string()), "s-1");
    const auto running = sessions->getSessionByUuid(QStringLiteral("s-2"));
    ASSERT_TRUE(running.has_value());
    EXPECT_FALSE(running->endTime.has_value());
    EXPECT_TRUE(running->isUploaded);
    // Closed once: a later pass sends nothing more.
    scheduler.advance(PeriodicSendBloc::kPassDelay + 1s);
    EXPECT_FALSE(pumpUntil([&] { return backend.Requests("/sessions/update").size() > updates.size(); }, 300));
  }
}

TEST_F(UploadsAtExit, AStoredSessionTakesThePairThatReplacedItsOwnAndWaitsForASignInAfterASignOut) {
  postedSession();
  const QString first = stored().accessToken;
  ASSERT_FALSE(first.isEmpty());
  // The backend retires the access token; the next request's 401 rotates the pair.
  backend.ExpireAccessTokens();
  ASSERT_TRUE(fetch(client()->newRequest(QStringLiteral("GET"), QStringLiteral("/profiles/view"))).has_value());
  const auto current = tokens()->getAccessToken();
  ASSERT_TRUE(current.has_value());
  ASSERT_NE(*current, first);
  EXPECT_EQ(stored().accessToken, *current);
  EXPECT_TRUE(stored().refreshToken.isEmpty());
  // Signed out since (a forced sign-out), the still-connected headset's end update is not
  // sent with the signed-out user's pair: it waits, pending with its end, for a sign-in.
  tokens()->endSession();
  backend.ClearRequests();
  auto answer = await<api::ApiResult<api::DefaultResponse>>(
      [&](auto done) { api()->updateSession(record("2026-12-19T13:58:06.000Z"), std::move(done)); });
  EXPECT_FALSE(answer.has_value());
  EXPECT_TRUE(backend.Requests().empty());
  EXPECT_FALSE(stored().isUploaded);
  EXPECT_EQ(stored().endTime, QStringLiteral("2026-12-19T13:58:06.000Z"));
  // The user signs in again: the re-send delivers it with the new pair.
  const auto pair = signIn();
  PeriodicSendBloc pass(container);
  pass.start();
  scheduler.advance(PeriodicSendBloc::kPassDelay + 1s);
  ASSERT_TRUE(pumpUntil([&] { return stored().isUploaded; }));
  ASSERT_EQ(backend.Requests("/sessions/update").size(), 1u);
  EXPECT_EQ(backend.Requests("/sessions/update")[0].authorization, "Bearer " + pair.access);
}

TEST_F(UploadsAtExit, ShutDownEndsEveryRequestAndDropsItsCallbackWhileTheApplicationLives) {
  backend.Script("GET", "/profiles/view", {{.delay = 2000ms}});
  auto holder = std::make_shared<int>(1);
  std::weak_ptr<int> held = holder;
  bool called = false;
  client()->fetch(client()->newRequest(QStringLiteral("GET"), QStringLiteral("/profiles/view")),
                  [&called, holder](api::HttpResult) { called = true; });
  holder.reset();
  ASSERT_TRUE(pumpUntil([&] { return backend.Requests("/profiles/view").size() == 1; }));
  ASSERT_EQ(client()->requestsInFlight().size(), 1u);
  client()->shutDown();
  EXPECT_TRUE(held.expired()) << "the callback and what it holds go at the shut-down";
  EXPECT_TRUE(client()->requestsInFlight().empty());
  // A request after the shut-down is dropped.
  client()->fetch(client()->newRequest(QStringLiteral("GET"), QStringLiteral("/status")),
                  [&called](api::HttpResult) { called = true; });
  EXPECT_FALSE(pumpUntil([&] { return called; }, 300));
  EXPECT_TRUE(backend.Requests("/status").empty());
}

}  // namespace
}  // namespace lumaro::test
