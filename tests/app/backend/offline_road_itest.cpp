/*
 * Takes uploads through a failing backend, the local store and a later periodic pass, over a real
 * HTTP client and a fake backend. The uploads fail with 503 and have to remain in the local
 * repositories, from which PeriodicSendBloc delivers them once the backend answers normally. Time
 * moves only when the test advances its scheduler, so the phases run in a fixed order and each
 * builds on what the previous one left in the store. At the end the database files are searched
 * for the tokens the client was using.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QSslCertificate>

#include "app/api/service/api_module.h"
#include "app/api/service/local_storage_service.h"
#include "app/bloc/periodic_send/periodic_send_bloc.h"
#include "app/models/network/session_records.h"
#include "app/objectbox/local_providers.h"
#include "app/objectbox/token_sealer.h"
#include "app/support/backend_fixture.h"
#include "app/support/fakes/fake_offline_store.h"
#include "app/support/manual_scheduler.h"
#include "support/temp_dir.h"
#include "tools/demo_backend/fake_backend.h"

namespace lumaro::test {
namespace {

const char* kScores =
    R"({"externalSessionId":"s1","scores":[{"detectedAt":"2026-12-17 10:00:00","microTime":1,"score":2,)"
    R"("alpha1":0.1,"alpha2":0.2,"beta":0.3,"theta":0.4,"accumulatedFatigue":0.5,"externalUuid":"n1",)"
    R"("fatigueScore":1,"gravityScore":1,"concentrationScore":1,"relaxationScore":1}]})";

std::string states(const char* type, const char* uuid) {
  // The arguments are pasted into the JSON unescaped, so they must not contain quotes or
  // backslashes.
  return std::string(R"({"externalSessionId":"s1","detectedAt":"2026-12-17 10:00:00","microTime":1,)") +
         R"("states":{"calm":1},"externalUuid":")" + uuid + R"(","type":")" + type + R"("})";
}

TEST(OfflineRoad, WhatFailedGoesOutInOnePassAfterRecoveryAndNoTokenReachesTheFiles) {
  // Declared first and therefore destroyed last, after the container and the bloc that run on its
  // timers.
  ManualScheduler scheduler;
  TestCertificateAuthority authority{"Trusted Test CA"};
  FakeBackend backend{authority};
  TempDir folder;
  auto preferences =
      std::make_shared<QSettings>(QString::fromStdString((folder / "preferences.ini").string()), QSettings::IniFormat);
  auto storage = std::make_shared<api::LocalStorageService>(preferences, std::make_shared<api::MemorySecretStore>());
  ServiceContainer container;
  registerOfflineStore(container, folder / "db", [] { return objectbox::makeTokenSealer(QByteArray(32, 'k')); });
  container.get<StoreService>()->init();
  api::HttpClientOptions options;
  options.baseUrl = QString::fromStdString(backend.BaseUrl());
  // The fake backend's certificate comes from the test's own authority, which the client has to be
  // told to accept.
  options.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(authority.CaFile().string()));
  api::registerBackendClient(container,
                             {storage,
                              {container.get<LocalSessionRepository>(), container.get<LocalNfbRepository>(),
                               container.get<LocalStateRepository>(), container.get<LocalOtherRequestRepository>()},
                              std::make_shared<FakeConnectivityMonitor>(true),
                              options,
                              {}});
  // Issued by the backend itself, so that it accepts the uploads; the same two strings are
  // searched for in the database files at the end.
  const auto pair = backend.IssuePair();
  storage->setUserId(7);
  storage->setAccess(QString::fromStdString(pair.access));
  storage->setRefresh(QString::fromStdString(pair.refresh));

  // 1. The backend fails every upload once.
  const std::vector<FakeBackend::Reply> failing = {{503}};
  backend.Script("POST", "/sessions/add", failing);
  backend.Script("PUT", "/sessions/update", failing);
  backend.Script("POST", "/sessions-nfbs/add", failing);
  // Two failures, because two state records are sent to this route, one EMOTION and one COMMON.
  backend.Script("POST", "/sessions-states/add", {{503}, {503}});
  backend.Script("POST", "/work-rest-cycles/add", failing);
  backend.Script("PUT", "/profile-course-progresses/training", failing);
  auto api = container.get<BaseApiService>();
  int answers = 0;
  // Counts answers whether they are successes or errors; what was kept is checked in the
  // repositories instead.
  auto count = [&](api::ApiResult<api::DefaultResponse>) { ++answers; };
  api::DbSession session;
  session.externalSessionId = QStringLiteral("s1");
  session.startTime = QStringLiteral("2026-12-17T10:00:00");
  api->postSession(session, count);
  // The start has to be answered before the update of the same session is sent, or the two could
  // overtake each other.
  ASSERT_TRUE(pumpUntil([&] { return answers == 1; }));
  session.endTime = QStringLiteral("2026-12-17T10:30:00");
  api->updateSession(session, count);
  api->sessionsNFBsAdd(api::SessionNFBsRequest::fromJson(api::OrderedJson::parse(kScores)), count);
  api->sessionsStateAdd(api::SessionStatesRequest::fromJson(api::OrderedJson::parse(states("EMOTION", "e1"))), count);
  api->sessionsStateAdd(api::SessionStatesRequest::fromJson(api::OrderedJson::parse(states("COMMON", "c1"))), count);
  api->sendPost("/work-rest-cycles/add", api::OrderedJson{{"externalUuid", "w1"}, {"restDuration", 300}}, count);
  api->sendPut("/profile-course-progresses/training", api::OrderedJson{{"externalUuid", "p1"}}, count);
  // Seven answers: the session's start and update, one batch of scores, two states and the two
  // generic requests.
  ASSERT_TRUE(pumpUntil([&] { return answers == 7; }));
  auto sessions = container.get<LocalSessionRepository>();
  // The seven failed calls leave six pending entries, 1 + 1 + 2 + 2, because the start and the
  // update of "s1" end up in one session record.
  ASSERT_EQ(sessions->getNotUploadedSession().size(), 1u);
  ASSERT_EQ(container.get<LocalNfbRepository>()->getNotUploadedNfbs().size(), 1u);
  ASSERT_EQ(container.get<LocalStateRepository>()->getNotUploadedStates().size(), 2u);
  ASSERT_EQ(container.get<LocalOtherRequestRepository>()->getNotUploadedOtherRequests().size(), 2u);

  // 2. Recovered: 30 s after start one pass delivers everything in order.
  backend.ClearRequests();
  PeriodicSendBloc bloc(container);
  bloc.add(PeriodicSendEvent::start());
  scheduler.advance(std::chrono::seconds(30));
  auto pending = [&] {
    return sessions->getNotUploadedSession().size() + container.get<LocalNfbRepository>()->getNotUploadedNfbs().size() +
           container.get<LocalStateRepository>()->getNotUploadedStates().size() +
           container.get<LocalOtherRequestRepository>()->getNotUploadedOtherRequests().size();
  };
  // An empty store alone does not mean the pass is over. Waiting for the timer to be set again
  // makes sure that the next advance has something to fire.
  ASSERT_TRUE(pumpUntil([&] { return pending() == 0 && scheduler.pendingTimers() == 1; }));
  std::vector<std::string> paths;
  for (const auto& request : backend.Requests()) paths.push_back(request.method + " " + request.path);
  // The session goes first, ahead of the records that refer to it. There is no PUT
  // /sessions/update: start and end were merged, so one POST delivers both.
  EXPECT_EQ(paths, (std::vector<std::string>{"POST /sessions/add", "POST /sessions-nfbs/add",
                                             "POST /sessions-states/add", "POST /sessions-states/add",
                                             "POST /work-rest-cycles/add", "PUT /profile-course-progresses/training"}));

  // 3. The next pass sends nothing.
  backend.ClearRequests();
  scheduler.advance(std::chrono::seconds(30));
  // Nothing is pending this time, so the renewed timer is the only sign that the pass has
  // finished.
  ASSERT_TRUE(pumpUntil([&] { return scheduler.pendingTimers() == 1; }));
  EXPECT_TRUE(backend.Requests().empty());

  // 4. No token text in the database or its WAL.
  for (const char* name : {"data.db", "data.db-wal"}) {
    // With a write-ahead log, recent writes may still be in the -wal file and not yet in the main
    // one, so both are searched.
    const auto text = ReadFileText(folder / "db" / name);
    EXPECT_EQ(text.find(pair.access), std::string::npos) << name;
    EXPECT_EQ(text.find(pair.refresh), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace lumaro::test
