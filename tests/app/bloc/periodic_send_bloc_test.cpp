/*
 * Drives PeriodicSendBloc against a temporary SQLite store and a hand-moved clock, then reads what
 * it sent from a shared log. The fixture's helpers fill the local repositories, and the bloc gets
 * its repositories and API service from the same container. A typical test seeds rows, adds the
 * start event and advances the scheduler by 30 s, when a pass begins. The cases cover the order
 * within a pass, the rows it holds back or drops, its timeouts and the timer it leaves behind.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/bloc/periodic_send/periodic_send_bloc.h"
#include "app/di/service_container.h"
#include "app/models/network/default_response.h"
#include "app/models/network/session_records.h"
#include "app/objectbox/local_providers.h"
#include "app/support/fakes/failing_api_service.h"
#include "app/support/manual_scheduler.h"
#include "support/temp_dir.h"

namespace {

using lumaro::test::ManualScheduler;
using lumaro::test::TempDir;

// Records each send as "METHOD path" and answers at once (or never, when held).
class SendLogApiService final : public lumaro::test::FailingApiService {
 public:
  explicit SendLogApiService(std::shared_ptr<std::vector<QString>> log, bool answer = true)
      : log_(std::move(log)), answer_(answer) {}
  void sendPost(const QString& path, const api::OrderedJson&, api::ApiCallback<api::DefaultResponse> done) override {
    record("POST " + path, done);
  }
  void sendPut(const QString& path, const api::OrderedJson&, api::ApiCallback<api::DefaultResponse> done) override {
    record("PUT " + path, done);
  }
  void postSession(const api::DbSession& s, api::ApiCallback<api::DefaultResponse> done) override {
    record("POST /sessions/add " + s.externalSessionId.value_or(""), done);
  }
  void updateSession(const api::DbSession& s, api::ApiCallback<api::DefaultResponse> done) override {
    record("PUT /sessions/update " + s.externalSessionId.value_or(""), done);
  }
  void sessionsNFBsAdd(const api::SessionNFBsRequest& r, api::ApiCallback<api::DefaultResponse> done) override {
    record("POST /sessions-nfbs/add " + r.externalSessionId, done);
  }
  void sessionsStateAdd(const api::SessionStatesRequest& r, api::ApiCallback<api::DefaultResponse> done) override {
    record("POST /sessions-states/add " + r.externalSessionId, done);
  }

 private:
  // The line goes in before done runs, since an answer may start the next send at once and that
  // line has to come second. With answer_ false, done is dropped and the sender can go on only by
  // its own timeout.
  void record(const QString& line, const api::ApiCallback<api::DefaultResponse>& done) {
    log_->push_back(line);
    if (answer_) done(api::DefaultResponse{std::nullopt, true});
  }
  std::shared_ptr<std::vector<QString>> log_;
  bool answer_;
};

const char* kNfbBody =
    R"({"externalSessionId":"%1","scores":[{"detectedAt":"t","microTime":1,"score":2,"alpha1":0.1,"alpha2":0.2,)"
    R"("beta":0.3,"theta":0.4,"accumulatedFatigue":0.5,"externalUuid":"n","fatigueScore":1,"gravityScore":1,)"
    R"("concentrationScore":1,"relaxationScore":1}]})";
const char* kStateBody =
    R"({"externalSessionId":"%1","detectedAt":"t","microTime":1,"states":{"calm":1},"externalUuid":"e","type":"%2"})";

class PeriodicSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerOfflineStore(container, dir / "db", {});
    container.get<StoreService>()->init();
    // The lambda reads answer when a service is built, so a test that wants silence must set it to
    // false before the bloc asks for one.
    container.registerFactory<BaseApiService>([this] { return std::make_shared<SendLogApiService>(log, answer); });
    sessions = container.get<LocalSessionRepository>();
    nfbs = container.get<LocalNfbRepository>();
    states = container.get<LocalStateRepository>();
    others = container.get<LocalOtherRequestRepository>();
  }
  // present picks the call: true leads to PUT /sessions/update, false to POST /sessions/add.
  void addSession(const char* id, bool present, std::int64_t attempts = 0) {
    LocalSession s;
    s.externalSessionId = id;
    s.presentInDB = present;
    s.attemptsCount = attempts;
    sessions->setSession(s);
  }
  void addNfb(const char* sessionId) {
    LocalNfb n;
    n.externalSessionId = sessionId;
    n.request = QString::fromLatin1(kNfbBody).arg(sessionId);
    nfbs->setNfb(n);
  }
  void addState(const char* sessionId, const char* type) {
    LocalState s;
    s.externalSessionId = sessionId;
    s.type = type;
    s.request = QString::fromLatin1(kStateBody).arg(sessionId, type);
    states->setState(s);
  }
  // An empty sessionId makes a request that waits for no session; any other id ties it to that
  // session's presentInDB.
  void addOther(const char* sessionId, const char* type, const char* path,
                const char* body = R"({"externalUuid":"o"})") {
    LocalOtherRequest r;
    r.externalSessionId = sessionId;
    r.type = type;
    r.path = path;
    r.request = body;
    others->setOtherRequest(r);
  }
  QString sent() const {
    QStringList lines(log->begin(), log->end());
    return lines.join(" | ");
  }

  // Declared before the container and so destroyed after it: the database is let go before its
  // directory.
  TempDir dir;
  ManualScheduler scheduler;
  ServiceContainer container;
  std::shared_ptr<std::vector<QString>> log = std::make_shared<std::vector<QString>>();
  bool answer = true;
  std::shared_ptr<LocalSessionRepository> sessions;
  std::shared_ptr<LocalNfbRepository> nfbs;
  std::shared_ptr<LocalStateRepository> states;
  std::shared_ptr<LocalOtherRequestRepository> others;
};

TEST_F(PeriodicSendTest, TextFormsAndTheOnlyState) {
  EXPECT_EQ(PeriodicSendEvent::start().toString(), "PeriodicSendEvent.start()");
  EXPECT_EQ(PeriodicSendState::initial().toString(), "PeriodicSendState.initial()");
  EXPECT_EQ(PeriodicSendEvent::start(), PeriodicSendEvent::start());
  PeriodicSendBloc bloc(container);
  EXPECT_EQ(bloc.state(), PeriodicSendState::initial());
}

// The session is added 29 s after the start and still goes out at 30 s, so a pass reads the store
// when it runs, not when it is scheduled. The pass at 60 s finds the same row and repeats the
// POST.
TEST_F(PeriodicSendTest, NothingPendingSendsNothingAndTheNextPassFollows) {
  PeriodicSendBloc bloc(container);
  bloc.add(PeriodicSendEvent::start());
  bloc.add(PeriodicSendEvent::start());  // a second start adds no second chain
  EXPECT_EQ(scheduler.pendingTimers(), 1u);
  scheduler.advance(std::chrono::seconds(29));
  addSession("s", false);
  scheduler.advance(std::chrono::seconds(1));
  EXPECT_EQ(sent(), "POST /sessions/add s");
  EXPECT_EQ(scheduler.pendingTimers(), 1u);
  scheduler.advance(std::chrono::seconds(30));
  EXPECT_EQ(log->size(), 2u);  // nothing marks it delivered here, so it goes again
}

// Sessions are added last yet sent first, which shows that the order comes from the pass and not
// from insertion. Rows tied to pending stay back even after its successful POST, because nothing
// here sets presentInDB; rows tied to unknown have no session to go with.
TEST_F(PeriodicSendTest, OnePassSendsSessionsThenScoresStatesAndOthersWhereTheyMayGo) {
  addOther("", "POST", "/work-rest-cycles/add");
  addOther("pending", "POST", "/waits-for-session");
  // The next four are skipped for different reasons: a GET method, an absolute URL, a path with a
  // .. segment, and a body that is an array instead of an object.
  addOther("", "GET", "/never");
  addOther("", "PUT", "https://elsewhere.example/x");
  addOther("", "PUT", "/a/../b");
  addOther("", "PUT", "/bad-body", "[1]");
  addOther("known", "PUT", "/profile-course-progresses/training");
  addState("known", "EMOTION");
  addState("known", "COMMON");
  addState("unknown", "EMOTION");
  addNfb("known");
  addNfb("unknown");
  addNfb("pending");
  addSession("known", true);
  addSession("pending", false);
  PeriodicSendBloc bloc(container);
  bloc.add(PeriodicSendEvent::start());
  scheduler.advance(std::chrono::seconds(30));
  EXPECT_EQ(sent(),
            "PUT /sessions/update known | POST /sessions/add pending | POST /sessions-nfbs/add known | "
            "POST /sessions-states/add known | POST /sessions-states/add known | POST /work-rest-cycles/add | "
            "PUT /profile-course-progresses/training");
  EXPECT_EQ(scheduler.pendingTimers(), 1u);
}

// The limit is exclusive: with 120 attempts a session is still sent, with 121 it is deleted
// unsent. Its scores and EMOTION states go with it, but the COMMON state stays stored.
TEST_F(PeriodicSendTest, AfterMoreThan120AttemptsASessionGoesWithItsEmotionStatesAndScores) {
  addSession("tried", false, 120);
  addSession("hopeless", false, 121);
  addNfb("hopeless");
  addState("hopeless", "EMOTION");
  addState("hopeless", "COMMON");
  PeriodicSendBloc bloc(container);
  bloc.add(PeriodicSendEvent::start());
  scheduler.advance(std::chrono::seconds(30));
  EXPECT_EQ(sent(), "POST /sessions/add tried");
  EXPECT_FALSE(sessions->getSessionByUuid("hopeless"));
  EXPECT_TRUE(nfbs->getNfbBySessionId("hopeless").empty());
  const auto left = states->getNotUploadedStates();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].type, "COMMON");
}

// Sends go one at a time. The first leaves at 30 s, and at 90 s its 60 s are over and b follows.
// That one times out at 150 s, and the next pass repeats a at 180 s, the third line.
TEST_F(PeriodicSendTest, AnUnansweredSendTimesOutAndThePassGoesOn) {
  answer = false;
  addSession("a", false);
  addSession("b", false);
  PeriodicSendBloc bloc(container);
  bloc.add(PeriodicSendEvent::start());
  scheduler.advance(std::chrono::seconds(30));
  EXPECT_EQ(log->size(), 1u);
  scheduler.advance(std::chrono::seconds(59));
  EXPECT_EQ(log->size(), 1u);
  scheduler.advance(std::chrono::seconds(1));
  EXPECT_EQ(sent(), "POST /sessions/add a | POST /sessions/add b");
  scheduler.advance(std::chrono::seconds(60 + 30));
  EXPECT_EQ(log->size(), 3u);  // the next pass began 30 s after this one ended
}

TEST_F(PeriodicSendTest, AFailingStoreEndsThePassButArmsTheNext) {
  PeriodicSendBloc bloc(container);
  bloc.add(PeriodicSendEvent::start());
  // Dropped after the start, so the pass at 30 s meets an SQL error when it reads the scores.
  container.get<StoreService>()->store()->database().exec("DROP TABLE LocalNfb");
  scheduler.advance(std::chrono::seconds(30));
  EXPECT_EQ(scheduler.pendingTimers(), 1u);
}

// A leading slash is not enough: //host/x would name another host under the URL rules. A colon or
// a query behind the first slash is accepted.
TEST(PeriodicSendPaths, OnlyPlainRelativePathsAreSent) {
  for (const char* good : {"/work-rest-cycles/add", "/a/b?c=d", "/x:y"})
    EXPECT_TRUE(PeriodicSendBloc::isSendablePath(good)) << good;
  for (const char* bad : {"", "x/y", "//host/x", "https://h/x", "/a/../b", "/..", "/a\\b", "/a\nb", "/a\tb"})
    EXPECT_FALSE(PeriodicSendBloc::isSendablePath(bad)) << bad;
}

}  // namespace
