/*
 * Runs the offline repositories against an ObjectBox store in a temporary folder, with the clock
 * fixed. `SetUp` registers the store in a service container, opens it and fetches the four
 * repositories; gtest builds a new fixture for each test, so no records carry over. Tests write
 * records and check which queries return them, in what order, and which are left out. The last
 * test needs no stored records: it checks how parsing an API body chooses a session's start time.
 */
#include <gtest/gtest.h>

#include "app/di/service_container.h"
#include "app/models/network/session_records.h"
#include "app/objectbox/local_providers.h"
#include "app/objectbox/token_sealer.h"
#include "app/utils/instant.h"
#include "support/temp_dir.h"

namespace {

using lumaro::test::TempDir;

// This is 123 ms after 2026-12-17 03:00:00 UTC. The odd milliseconds tell the clock's time apart
// from the parsed start, 1797476400000, in the last test.
constexpr std::int64_t kNow = 1797476400123;

class OfflineRepositoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::setWallClock([] { return app::Instant(std::chrono::milliseconds(kNow)); });
    registerOfflineStore(container, dir / "db", [] { return objectbox::makeTokenSealer(QByteArray(32, 'k')); });
    container.get<StoreService>()->init();
    sessions = container.get<LocalSessionRepository>();
    nfbs = container.get<LocalNfbRepository>();
    states = container.get<LocalStateRepository>();
    others = container.get<LocalOtherRequestRepository>();
  }
  // The clock override is process-wide; if it stayed, later tests would run at `kNow`.
  void TearDown() override { app::setWallClock({}); }

  static LocalSession session(const char* id, std::int64_t userId, std::int64_t start, std::int64_t attempts = 0) {
    LocalSession s;
    s.externalSessionId = id;
    s.userId = userId;
    s.startTimestamp = start;
    s.attemptsCount = attempts;
    return s;
  }
  static LocalState state(const char* sessionId, const char* type, const char* date) {
    LocalState s;
    s.externalSessionId = sessionId;
    s.type = type;
    s.date = date;
    return s;
  }

  // Members are destroyed in reverse order, so the repositories and the container let go of the
  // store before the folder object goes.
  TempDir dir;
  ServiceContainer container;
  std::shared_ptr<LocalSessionRepository> sessions;
  std::shared_ptr<LocalNfbRepository> nfbs;
  std::shared_ptr<LocalStateRepository> states;
  std::shared_ptr<LocalOtherRequestRepository> others;
};

TEST_F(OfflineRepositoriesTest, EmptyStoreHasEmptyListsAndNoMatches) {
  EXPECT_TRUE(sessions->getNotUploadedSession().empty());
  EXPECT_TRUE(sessions->getLastSessions(1).empty());
  EXPECT_FALSE(sessions->getLastSession(1));
  EXPECT_FALSE(sessions->getSessionByUuid(""));
  EXPECT_TRUE(nfbs->getNotUploadedNfbs().empty());
  EXPECT_FALSE(nfbs->getNfbBySessionIdAndDate("s", ""));
  EXPECT_TRUE(states->getStatesBySessionId("s").empty());
  EXPECT_TRUE(others->getNotUploadedOtherRequests().empty());
  EXPECT_FALSE(others->getSingleOtherRequest("u"));
  // Clearing an empty store and deleting an id that does not exist must both pass without an
  // exception.
  others->deleteAllLocalRequest();
  sessions->deleteSession(5);
}

TEST_F(OfflineRepositoriesTest, RecentWindowIncludesItsBoundAndOnlyTheUser) {
  // The window includes its old end: a session at `bound` is returned, and one a millisecond older
  // is not.
  const auto bound = kNow - LocalSessionProvider::statsLookbackDurationMs;
  sessions->setSession(session("older", 7, bound - 1));
  sessions->setSession(session("edge", 7, bound));
  sessions->setSession(session("other-user", 8, kNow));
  sessions->setSession(session("newest", 7, kNow));
  const auto recent = sessions->getLastSessions(7);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].externalSessionId, "edge");
  EXPECT_EQ(sessions->getLastSession(7)->externalSessionId, "newest");
  EXPECT_FALSE(sessions->getLastSession(9));
}

TEST_F(OfflineRepositoriesTest, PendingListsOrderByAttemptsAndLeaveDeliveredOut) {
  sessions->setSession(session("five", 1, kNow, 5));
  // Stored after `five` but returned before it, so the order comes from the attempts and not from
  // the ids.
  sessions->setSession(session("zero", 1, kNow, 0));
  auto delivered = session("done", 1, kNow, 0);
  delivered.isUploaded = true;
  sessions->setSession(delivered);
  const auto pending = sessions->getNotUploadedSession();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].externalSessionId, "zero");
  EXPECT_EQ(pending[1].externalSessionId, "five");
  EXPECT_EQ(sessions->getSessionByUuid("done")->isUploaded, true);
}

TEST_F(OfflineRepositoriesTest, EmotionQueriesNeverReturnCommonStates) {
  states->setState(state("s", "COMMON", "2026-12-17 10:00:00"));
  states->setState(state("s", "EMOTION", "2026-12-17 10:00:30"));
  states->setState(state("t", "EMOTION", "2026-12-17 10:00:00"));
  ASSERT_EQ(states->getStatesBySessionId("s").size(), 1u);
  // The time is matched as a prefix: `10:00` fits the COMMON state at 10:00:00 and the EMOTION
  // state at 10:00:30, and the first must be passed over.
  EXPECT_EQ(states->getStateBySessionIdAndTime("s", "2026-12-17 10:00")->date, "2026-12-17 10:00:30");
  EXPECT_FALSE(states->getStateBySessionIdAndTime("s", "2026-12-17 10:01"));
  // This query does not filter by type, and an empty date fits every state, so the COMMON one
  // comes back.
  EXPECT_EQ(states->getSingleState("s", "")->type, "COMMON");
}

TEST_F(OfflineRepositoriesTest, EmptyDatePrefixGivesTheLowestIdAndDeletionsRemoveOne) {
  for (const char* date : {"b", "a"}) {
    LocalNfb nfb;
    nfb.externalSessionId = "s";
    nfb.date = date;
    nfbs->setNfb(nfb);
  }
  // ObjectBox numbers objects from 1, so `b` has id 1 and `a` has id 2; choosing by the smallest
  // date would give `a`.
  EXPECT_EQ(nfbs->getNfbBySessionIdAndDate("s", "")->date, "b");
  nfbs->deleteNfb(1);
  EXPECT_EQ(nfbs->getNfbBySessionId("s").size(), 1u);
  EXPECT_EQ(nfbs->getNfbBySessionIdAndDate("s", "")->date, "a");
}

TEST_F(OfflineRepositoriesTest, LogOutMarksOnlyOtherRequestsDeliveredAndBlanksTheirTokens) {
  LocalOtherRequest request;
  request.externalUuid = "u";
  request.type = "POST";
  request.accessToken = "a";
  request.refreshToken = "r";
  others->setOtherRequest(request);
  auto owned = session("s", 1, kNow);
  owned.accessToken = "owner";
  sessions->setSession(owned);
  states->setState(state("s", "EMOTION", "d"));
  others->deleteAllLocalRequest();
  EXPECT_TRUE(others->getNotUploadedOtherRequests().empty());
  // Despite its name, `deleteAllLocalRequest` keeps the row: it is still found by its uuid, marked
  // as delivered and with blank tokens.
  const auto marked = others->getSingleOtherRequest("u");
  ASSERT_TRUE(marked);
  EXPECT_TRUE(marked->isUploaded);
  EXPECT_EQ(marked->accessToken, QString());
  EXPECT_EQ(marked->refreshToken, QString());
  // Sessions and states must stay as they were: still pending, with the session's own token in
  // place.
  EXPECT_EQ(sessions->getNotUploadedSession().size(), 1u);
  EXPECT_EQ(sessions->getSessionByUuid("s")->accessToken, "owner");
  EXPECT_EQ(states->getNotUploadedStates().size(), 1u);
}

TEST_F(OfflineRepositoriesTest, UpdateOfAStoredSessionKeepsItsStart) {
  api::DbSession body;
  body.externalSessionId = QStringLiteral("s");
  body.startTime = QStringLiteral("2026-12-17T03:00:00Z");
  const auto first = LocalSession::parse("x", 0, 0, false, std::nullopt, false, "", body);
  EXPECT_EQ(first.startTimestamp, 1797476400000);
  // With no start in the body, the start of the stored session, passed as the fifth argument, is
  // kept; the end time must not take its place.
  body.startTime.reset();
  body.endTime = QStringLiteral("2026-12-17T04:00:00Z");
  EXPECT_EQ(LocalSession::parse("x", 1, 1, false, first, false, "", body).startTimestamp, 1797476400000);
  // Text that is no time, with no stored session to fall back on, gives the current clock time.
  body.startTime = QStringLiteral("not a time");
  EXPECT_EQ(LocalSession::parse("x", 0, 0, false, std::nullopt, false, "", body).startTimestamp, kNow);
}

}  // namespace
