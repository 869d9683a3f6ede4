// The device holder's session and processors against the fake device library, on the
// manual scheduler: what is made and wired in which order, a refused session, the
// calibration watch and the teardowns' guards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/bloc/device/session_start.h"
#include "app/support/fake_kestrel/fake_kestrel.h"
#include "app/support/manual_scheduler.h"
#include "app_test_paths.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Each test gets a client, a locator, a locked device and a holder whose handlers record what
// reaches them. The fake library's call counts and forced results are shared by the whole process,
// so they are reset around each test.
class SessionStartTest : public ::testing::Test {
 protected:
  // The path of the fake library has to be set before the client is created. After that each
  // object is obtained from the one before it.
  SessionStartTest() {
    fake_kestrel::reset();
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests(QStringLiteral(FAKE_KESTREL_LIBRARY));
    client = Client::create();
    locator = client->chooseDeviceType(BciDeviceType::SinWave);
    device = locator->lockDevice(QStringLiteral("sin-1"));
    start = std::make_unique<SessionStart>(handlers());
  }
  // Released in the reverse order of creation, so the holder goes while the device and client it
  // worked with still exist. The fake is reset last, which keeps calls made during the release out
  // of the next test's counts.
  ~SessionStartTest() override {
    start.reset();
    device.reset();
    locator.reset();
    client.reset();
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests({});
    fake_kestrel::reset();
  }

  SessionStart::Handlers handlers() {
    // The inner lambda takes any arguments and ignores them, so one helper fits handlers of
    // different signatures. It writes to the fixture, which therefore has to outlive the holder.
    auto note = [this](std::string what) { return [this, what](auto&&...) { heard.push_back(what); }; };
    return {
        .sessionStarted = note("started"),
        .sessionError = note("error"),
        .sessionStopped = note("stopped"),
        .closeRecord = [this](const api::DbSession& closing) { closed.push_back(closing); },
        .calibrated = note("calibrated"),
        .emotions = note("emotions"),
        .metrics1m = note("1m"),
        .metrics5m = note("5m"),
        .metrics15m = note("15m"),
        .metrics30m = note("30m"),
        .metrics60m = note("60m"),
        .individualIndexes = note("indexes"),
        .artifacts = note("artifacts"),
        .trainings = note("trainings"),
        .baselineCalibrated = note("baselineCalibrated"),
        .baselines = note("baselines"),
        .productivity = note("productivity"),
        .cardio = note("cardio"),
        .classifierInitialized = note("initialized"),
        .classifierTrained = note("trained"),
        .userState = note("userState"),
        .watchTick = [this] { ++ticks; },
    };
  }

  // Time moves when a test advances it. It is declared before the holder, so it is constructed
  // first and destroyed last.
  ManualScheduler scheduler;
  std::shared_ptr<Client> client;
  std::shared_ptr<DeviceLocator> locator;
  std::shared_ptr<Device> device;
  std::unique_ptr<SessionStart> start;
  // The labels of the handlers in the order they were called.
  std::vector<std::string> heard;
  // The records handed over for closing, kept whole so that their fields can be checked.
  std::vector<api::DbSession> closed;
  int ticks = 0;
};

// The record is closed by the first stop that finds one open. The stop before it has nothing to
// close, and the drop after it must not close the same record again.
TEST_F(SessionStartTest, AStopClosesTheOpenBackendRecordOnceBeforeTheLibrarySessionStops) {
  start->start(*client, *device);
  // Stopping keeps the session held, which is why it can be given a record below and stopped
  // again.
  ASSERT_TRUE(start->stopSession());
  EXPECT_TRUE(closed.empty()) << "no record is open yet";
  api::DbSession posted;
  posted.externalSessionId = QStringLiteral("ext-1");
  posted.iaf = 10;
  // Puts the record on the live session by hand, as if the backend had just answered.
  start->session()->dbSession = posted;
  start->stopSession();
  start->dropSession();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed.front().externalSessionId, QStringLiteral("ext-1"));
  ASSERT_TRUE(closed.front().endTime.has_value());
  // Nineteen characters are a date and time to the second, as in 2026-12-17T10:00:00, without a
  // fraction or a zone.
  EXPECT_EQ(closed.front().endTime->size(), 19);
  EXPECT_TRUE(closed.front().isCalibrationSuccessful);
  // The posted record held an iaf of 10; the closing one is sent without it.
  EXPECT_FALSE(closed.front().iaf.has_value());
  // The library is told to stop by both stopSession calls and by dropSession, whether or not there
  // was a record to close.
  EXPECT_EQ(fake_kestrel::calls("kvCSession_Stop"), 3);
}

// The callbacks are called directly, with arbitrary arguments, to show that each one is wired to
// its own handler.
TEST_F(SessionStartTest, TheStartedSessionsProcessorsAreMadeAndEveryHandlerReachesTheHolder) {
  start->start(*client, *device);
  ASSERT_NE(start->session(), nullptr);
  EXPECT_EQ(fake_kestrel::calls("kvCSession_Start"), 1);
  const auto session = start->session();
  // Starting twice must keep the same object, because callbacks and processors hang on the session
  // already held.
  start->start(*client, *device);
  EXPECT_EQ(start->session(), session) << "a held session is started again, not made anew";

  start->createProcessors(*client);
  ASSERT_NE(start->calibrator(), nullptr);
  ASSERT_NE(start->metrics(), nullptr);
  ASSERT_NE(start->emotions(), nullptr);
  EXPECT_EQ(start->classifier(), nullptr) << "the feedback classifier waits for the calibration";
  EXPECT_EQ(fake_kestrel::calls("kvCEmotions_Initialize"), 1);

  session->onStarted();
  session->onError(SessionError{});
  session->onStopped();
  start->calibrator()->onCalibrated(0, {}, FailReason::None, false);
  start->emotions()->onNfbEmotionsChanged(0, 1, 2, 3, 4, 5);
  // The five interval callbacks share one type, so their addresses fit in one list and are called
  // in turn.
  auto& m = *start->metrics();
  for (const auto* slot : {&m.onNfbMetrics1mChanged, &m.onNfbMetrics5mChanged, &m.onNfbMetrics15mChanged,
                           &m.onNfbMetrics30mChanged, &m.onNfbMetrics60mChanged})
    (*slot)(0, 1);
  m.onNfbIndividualUserIndexes(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  m.onNfbArtifacts(0, {}, 0, 0);
  m.onNfbTrainings(0, 0, 0);
  m.onNfbBaselineCalibrated(0);
  m.onBaselinesForPomodoro(0, 0, 0, 0, 0, 0, 0);
  m.onNfbMetricsProductivity(0, 0, 0, 0, 0, 0, 0);
  // Comparing the whole sequence catches a swapped, missing or doubled connection, which single
  // checks could overlook.
  EXPECT_EQ(heard, (std::vector<std::string>{"started", "error", "stopped", "calibrated", "emotions", "1m", "5m", "15m",
                                             "30m", "60m", "indexes", "artifacts", "trainings", "baselineCalibrated",
                                             "baselines", "productivity"}));

  heard.clear();
  // Replacing works with and without an earlier classifier: the first call has nothing to destroy,
  // the second destroys one.
  start->replaceCardioClassifier();
  start->replaceCardioClassifier();
  EXPECT_EQ(fake_kestrel::calls("kvCCardio_Create"), 2);
  EXPECT_EQ(fake_kestrel::calls("kvCCardio_Destroy"), 1) << "the first is destroyed before the second is made";
  // This is the second cardio classifier, so the label proves that a replacement is wired again.
  start->cardio()->onCardioStateChanged(60, 0, 0, false);
  // Starting the feedback makes the classifier that was absent until now and also starts the
  // emotions' calibration.
  start->startFeedback();
  ASSERT_NE(start->classifier(), nullptr);
  EXPECT_EQ(fake_kestrel::calls("kvCEmotions_StartCalibration"), 1);
  start->classifier()->onNFBInitialized();
  start->classifier()->onNFBTrained();
  start->classifier()->onUserStateUpdated({});
  EXPECT_EQ(heard, (std::vector<std::string>{"cardio", "initialized", "trained", "userState"}));
}

// After a failed start the other calls have to do nothing or answer false, since they may still
// arrive from the screens.
TEST_F(SessionStartTest, ARefusedSessionLeavesNothingHeldAndNothingIsMadeWithoutOne) {
  // The library's call is made to return 0, which the holder reports by throwing.
  fake_kestrel::setResult("kvCClient_CreateSessionWithError", 0);
  EXPECT_THROW(start->start(*client, *device), std::exception);
  EXPECT_EQ(start->session(), nullptr);

  start->createProcessors(*client);
  start->startFeedback();
  start->replaceCardioClassifier();
  EXPECT_EQ(start->calibrator(), nullptr);
  EXPECT_EQ(start->metrics(), nullptr);
  EXPECT_EQ(start->classifier(), nullptr);
  EXPECT_EQ(start->cardio(), nullptr);
  EXPECT_FALSE(start->isCalibratorReady());
  EXPECT_FALSE(start->startQuickCalibration());
  EXPECT_FALSE(start->stopSession());
  EXPECT_TRUE(start->uuid().isEmpty());
}

// The first tick comes after one full interval, not at the start: 3 x 910 ms = 2730 ms gives three
// ticks, where an immediate one would make four.
TEST_F(SessionStartTest, TheWatchTicksEvery910MillisecondsUntilStoppedOrDropped) {
  start->startWatch();
  scheduler.advance(910ms * 3);
  EXPECT_EQ(ticks, 3);
  start->stopWatch();
  scheduler.advance(10s);
  EXPECT_EQ(ticks, 3);

  start->startWatch();
  // Destroying the holder has to cancel the running timer. Otherwise the next advance would call
  // into an object that is gone.
  start.reset();  // the holder closing
  scheduler.advance(10s);
  EXPECT_EQ(ticks, 3);
}

TEST_F(SessionStartTest, TheTeardownsDestroyOnlyWhatHasAHandleInTheirOrder) {
  start->start(*client, *device);
  start->createProcessors(*client);
  start->replaceCardioClassifier();

  // Stopping monitoring: the metrics are destroyed once and stay held, empty.
  start->destroyMetrics();
  // The object is still held but its library handle is gone, so a second call must not reach the
  // library.
  start->destroyMetrics();
  ASSERT_NE(start->metrics(), nullptr);
  EXPECT_EQ(fake_kestrel::calls("kvCNFBMetricsProductivity_Destroy"), 1);

  // The device went away: the processors go, the session stays until it is dropped.
  start->dropProcessors();
  EXPECT_EQ(start->metrics(), nullptr);
  EXPECT_EQ(start->emotions(), nullptr);
  EXPECT_EQ(start->cardio(), nullptr);
  // Still one: dropping the metrics object, already emptied above, must not destroy its handle a
  // second time.
  EXPECT_EQ(fake_kestrel::calls("kvCNFBMetricsProductivity_Destroy"), 1);
  EXPECT_EQ(fake_kestrel::calls("kvCEmotions_Destroy"), 1);
  ASSERT_NE(start->session(), nullptr);

  start->dropSession();
  EXPECT_EQ(start->session(), nullptr);
  EXPECT_EQ(fake_kestrel::calls("kvCSession_Stop"), 1);
  EXPECT_EQ(fake_kestrel::calls("kvCSession_Destroy"), 1);
  // Without a session the drop does nothing, so teardown paths may overlap.
  start->dropSession();
  EXPECT_EQ(fake_kestrel::calls("kvCSession_Destroy"), 1);
}

// When the session reports its stop, the holder lets go of the session and the metrics, but asks
// the library about the classifier before dropping it.
TEST_F(SessionStartTest, AStoppedSessionDropsTheFeedbackClassifierOnlyOnceItIsInitialized) {
  start->start(*client, *device);
  start->createProcessors(*client);
  start->startFeedback();
  // Has to be set before sessionStopped, which reads the answer while it runs.
  fake_kestrel::setResult("kvCNFB_IsInitialized", 0);
  start->sessionStopped();
  EXPECT_EQ(start->session(), nullptr);
  EXPECT_EQ(start->metrics(), nullptr);
  EXPECT_NE(start->classifier(), nullptr) << "a classifier still initializing is kept";
  EXPECT_EQ(fake_kestrel::calls("kvCSession_Destroy"), 1);
  EXPECT_EQ(fake_kestrel::calls("kvCNFB_Destroy"), 0);
}

}  // namespace
}  // namespace lumaro::test
