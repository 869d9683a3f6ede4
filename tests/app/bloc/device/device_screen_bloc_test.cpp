// The device session holder against the fake device library, on the manual scheduler.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <QSettings>
#include <QTemporaryDir>

#include "app/api/service/local_storage_service.h"
#include "app/api/service/secret_store.h"
#include "app/api/service/token_service.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/di/get_it.h"
#include "app/screens/trackings/tracking_sounds_page.h"
#include "app/screens/trackings/utils/tracking_sounds.h"
#include "app/support/captured_messages.h"
#include "app/support/event_drain.h"
#include "app/support/fake_kestrel/fake_kestrel.h"
#include "app/support/fakes/failing_api_service.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/fake_offline_store.h"
#include "app/support/fakes/fake_tray.h"
#include "app/support/manual_scheduler.h"
#include "app/support/scoped_language.h"
#include "app_test_paths.h"

namespace {

using namespace std::chrono_literals;
using lumaro::test::CapturedMessages;
using lumaro::test::FakeAudioPlayer;
using lumaro::test::FakeToastFacility;
using lumaro::test::ManualScheduler;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Records the session posts and answers the refresh with a pair when one is set.
class SessionPostsApiService final : public lumaro::test::FailingApiService {
 public:
  // Both session calls keep a copy of what was sent and answer before they return, so a test can
  // check the record and its consequences right after the call that caused it.
  void postSession(const api::DbSession& session, api::ApiCallback<api::DefaultResponse> done) override {
    posted.push_back(session);
    done(api::DefaultResponse{.data = {}, .success = true});
  }
  void updateSession(const api::DbSession& session, api::ApiCallback<api::DefaultResponse> done) override {
    updated.push_back(session);
    // A refused update is recorded as well, so a test can tell an update that was sent and refused
    // from one that was not sent.
    if (!updateAccepted) return done(unavailable());
    done(api::DefaultResponse{.data = {}, .success = true});
  }
  void refreshToken(const api::RefreshRequest& request, api::ApiCallback<api::RefreshResponse> done) override {
    refreshed.push_back(request.refresh);
    // Without a set answer the refresh fails as unavailable. The answer is read at each call, so a
    // test can go from a failing backend to a half-filled and then to a complete pair on one
    // holder.
    if (refreshAnswer) return done(*refreshAnswer);
    done(unavailable());
  }
  std::vector<api::DbSession> posted;
  std::vector<api::DbSession> updated;
  std::vector<QString> refreshed;
  std::optional<api::RefreshResponse> refreshAnswer;
  bool updateAccepted = true;
};

// Counts how often each figure is asked for and completes at once. Only getLastIapfs can be held
// back, which lets a test show what goes on while that read is still open.
class FakeStatistics final : public StatisticsCubit {
 public:
  void getLastIapfs(AsyncDone done) override {
    ++lastIapfs;
    // Offline the backend client holds a read until the network returns.
    if (offline) return held.push_back(std::move(done));
    complete(done);
  }
  void getAvgIapfStats(const QString&, const QString&, AsyncDone done) override {
    ++avgIapfStats;
    complete(done);
  }
  void getAvgIafStatsFromAllTime(AsyncDone done) override {
    ++allTimeAverages;
    complete(done);
  }
  int lastIapfs = 0;
  int avgIapfStats = 0;
  int allTimeAverages = 0;
  bool offline = false;
  // Callbacks of reads made while offline. Nothing completes them by itself: the test does so by
  // hand to play the return of the network.
  std::vector<AsyncDone> held;
};

// The holder with its notification steps open to the test.
class DeviceTestBloc final : public KestrelDeviceScreenBloc {
 public:
  using KestrelDeviceScreenBloc::_nfbUserStateHandler;
  using KestrelDeviceScreenBloc::_onDeviceBatteryReceived;
  using KestrelDeviceScreenBloc::_onDevicesListResistance;
  using KestrelDeviceScreenBloc::KestrelDeviceScreenBloc;
  // The rates kept for the upload are unrounded, unlike heartRate(): a report of 71.6 is held here
  // as 71.6 and shown as 72.
  const std::vector<double>& heartRates() const { return uploads_.heartRates(); }
  // Values the library's notifications would bring, set directly.
  std::optional<double> alphaBaseline() const { return calibration_.alphaBaseline(); }
  std::optional<double> thetaBaseline() const { return calibration_.thetaBaseline(); }
  int eegLowCounter() const { return calibration_.lowSignalCount(); }
  // Goes through the calibration's own success step, passing the current iaf and normalized power
  // back in, so that of these three values only the iapf changes.
  void setIapf(double value) {
    calibration_.succeeded(calibration_.iaf(), value, calibration_.individualNormalizedPower());
  }
  // The concentration baseline is handed back as it was, because the setter takes all three
  // together.
  void setBaselines(double fatigue, double gravity) {
    calibration_.setBaselines(fatigue, gravity, calibration_.concentrationBaseline());
  }
  // As a second of the fatigue watch that brought this accumulated fatigue.
  void setAcFatigueValue(double value) {
    // The productivity sample brings the value and the watch step after it lets the fatigue watch
    // take it up. Start and rest are empty local instants, so the step works on no running cycle.
    uploads_.addProductivity(value, 1);
    std::optional<app::Instant> start, rest;
    uploads_.watchStep(start, rest, 10, app::wallClockNow());
  }
  // Emotions arrive as percentages, so a fraction is scaled first: 0.42 goes in as 42, which is
  // also what the focus tracking then reads.
  void setFocusValue(double value) { live_.addEmotions(value * 100, 0, 0, 0, 0); }
};

// The class name of a state, for sequences.
std::string nameOf(const DeviceScreenState& state) { return kindName(state); }

class DeviceScreenBlocTest : public ::testing::Test {
 protected:
  DeviceScreenBlocTest() {
    fake_kestrel::reset();
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests(QStringLiteral(FAKE_KESTREL_LIBRARY));
    // The wall clock is the fixed start plus the time the scheduler has been advanced. Timers and
    // timestamps therefore move together, and a chart point's time depends only on the test's own
    // steps.
    app::setWallClock([this] { return start + std::chrono::duration_cast<app::Duration>(scheduler.now()); });
    getIt.resetForTesting();
    // The factory reads the api member at each request and hands out the same object, so calls
    // made through the locator of services land in the same lists as those made through the
    // settings.
    getIt.registerFactory<BaseApiService>([this] { return api; });
    LocalNotificationService::setInstance(std::make_shared<LocalNotificationService>(toasts));
  }
  // The holder is destroyed while the notification service, the registrations, the clock and the
  // fake library are still in place, as its own teardown may use them. They are taken down only
  // afterwards.
  ~DeviceScreenBlocTest() override {
    bloc.reset();
    LocalNotificationService::setInstance(nullptr);
    getIt.resetForTesting();
    app::setWallClock({});
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests({});
    fake_kestrel::reset();
  }

  // Can be called again within a test. The new holder is built before the assignment destroys the
  // old one, so for a moment both exist. The lists seen, states and players are not emptied here.
  void makeBloc() {
    DeviceScreenBlocSettings settings;
    settings.deviceType = BciDeviceType::SinWave;
    settings.apiService = api;
    settings.tokenService = tokens;
    settings.recordingDiskFull = [this] { return diskFull; };
    // Each request gets a fresh player and all of them are kept in order, so a test can look at a
    // released player as well as at its replacement.
    settings.makeAudioPlayer = [this] {
      auto player = std::make_shared<FakeAudioPlayer>();
      players.push_back(player);
      return player;
    };
    bloc = std::make_unique<DeviceTestBloc>(chart, course, statistics, settings);
    sub = bloc->onState([this](const DeviceScreenStatePtr& state) {
      seen.push_back(nameOf(*state));
      states.push_back(state);
    });
  }

  // A started client with a locked device that reports itself connected.
  void connect(const QString& name = QStringLiteral("sin-wave device")) {
    makeBloc();
    // The library's reports are played by hand in the order of a real connection: client started,
    // client connected, list received, device locked, state 1. No scheduler time passes, so the
    // timers this starts are still pending on return.
    bloc->initClientHandlersAndConnection(QStringLiteral("access"));
    bloc->onClientConnected();
    bloc->onDevicesListReceived({{QStringLiteral("sin-1"), name, BciDeviceType::SinWave}});
    bloc->funlockDevice({QStringLiteral("sin-1"), name, BciDeviceType::SinWave});
    bloc->deviceConnectionCallback(1);
    // Only seen is emptied. Toasts, players, states and the fake library's call counts carry over
    // from an earlier call, which is why looping tests read a count beforehand and compare the
    // difference.
    seen.clear();
  }

  // A connected device with a started session and its processors.
  void startSession() {
    connect();
    // The first call asks for the session and the second plays the library's report that it
    // started. Both are needed before calibration results or live samples can be fed in.
    bloc->startSessionAndNFB();
    bloc->onSessionStarted();
    seen.clear();
  }

  // Only the first two entries vary, the iaf and then the iapf. The others are fixed fillers that
  // these tests do not check.
  static std::array<double, 8> result(double iaf, double iapf) { return {iaf, iapf, 1, 1, 2, 0.5, 8, 12}; }

  // Feeds one feedback sample with the three bands.
  void feedback(double alpha, double beta, double theta) {
    bloc->_nfbUserStateHandler(
        {{FeedbackDataType::alpha, alpha}, {FeedbackDataType::beta, beta}, {FeedbackDataType::theta, theta}});
  }

  // Declared first and therefore destroyed last, so it outlives the holder and everything else
  // here that has timers on it.
  ManualScheduler scheduler;
  QTemporaryDir folder;
  // The settings live in an ini file inside a temporary folder and the secrets in memory, so a run
  // neither reads nor changes the user's own preferences and tokens.
  std::shared_ptr<api::LocalStorageService> storage = std::make_shared<api::LocalStorageService>(
      std::make_shared<QSettings>(folder.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat),
      std::make_shared<api::MemorySecretStore>());
  // The backend is looked up through a function, not passed in, because this member is built
  // before the constructor's body has registered it.
  std::shared_ptr<api::TokenService> tokens = std::make_shared<api::TokenService>(
      storage,
      OfflineRepositories{std::make_shared<lumaro::test::InMemorySessionRepository>(),
                          std::make_shared<lumaro::test::InMemoryNfbRepository>(),
                          std::make_shared<lumaro::test::InMemoryStateRepository>(),
                          std::make_shared<lumaro::test::InMemoryOtherRequestRepository>()},
      [] { return getIt.get<BaseApiService>(); });
  app::Instant start = app::Instant(std::chrono::seconds(1'800'000'000));
  std::shared_ptr<SessionPostsApiService> api = std::make_shared<SessionPostsApiService>();
  std::shared_ptr<FakeToastFacility> toasts = std::make_shared<FakeToastFacility>();
  bool diskFull = true;  // what the recording disk reports
  std::shared_ptr<ChartScreenBloc> chart = std::make_shared<ChartScreenBloc>();
  std::shared_ptr<CourseScreenBloc> course = lumaro::test::quietCourseScreenBloc();
  std::shared_ptr<FakeStatistics> statistics = std::make_shared<FakeStatistics>();
  std::vector<std::shared_ptr<FakeAudioPlayer>> players;
  std::unique_ptr<DeviceTestBloc> bloc;
  Subscription sub;
  std::vector<std::string> seen;
  // Not emptied between connections, so tests look only at the last entry.
  std::vector<DeviceScreenStatePtr> states;
};

// ---- States and helpers -------------------------------------------------------------------

TEST(DeviceScreenStates, LostResistanceNeedsContactsAndAtMostThreeHighChannels) {
  // Either condition alone is enough for a loss. Three channels at 3 megaohms still pass and the
  // fourth tips it, while two good channels of 10 ohms are lost because no contacts are known. No
  // channels at all, with contacts known, is no loss.
  struct Case {
    std::vector<double> ohms;
    bool contacts;
    bool lost;
  } cases[] = {
      {{3e6, 3e6, 3e6, 10}, true, false},
      {{3e6, 3e6, 3e6, 3e6}, true, true},
      {{}, true, false},
      {{10, 10}, false, true},
  };
  for (const auto& c : cases) {
    DeviceScreenState state{DataResistanceScreenState{}};
    for (double ohms : c.ohms) state.resistances.push_back({QStringLiteral("c"), ohms});
    // Without contacts the flags stay unset rather than being all false. That is the case the last
    // row and the bare state after the loop stand for.
    if (c.contacts) state.contactFlags = std::vector<bool>(c.ohms.size(), true);
    EXPECT_EQ(isLostResistance(state), c.lost);
  }
  EXPECT_TRUE(isLostResistance(DeviceScreenState{DataNfbState{}}));
}

TEST(DeviceScreenStates, DeviceTypesAndBandsHaveTheirTextsAndPictures) {
  lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  const S& texts = S::current();
  EXPECT_EQ(DeviceTypeName::title(BciDeviceType::OrvaneBand, texts), QStringLiteral("Headband"));
  EXPECT_EQ(DeviceTypeName::title(BciDeviceType::OrvaneHeadphones, texts), QStringLiteral("Headphone"));
  // A type without a title of its own falls back to the unknown device's text, and a type without
  // instructions, further down, gives an empty text rather than an error.
  EXPECT_EQ(DeviceTypeName::title(BciDeviceType::OrvaneBuds, texts), QStringLiteral("Unknown Device"));
  EXPECT_EQ(DeviceTypeName::bigImagePath(BciDeviceType::OrvaneBand), QStringLiteral("assets/image/headband.png"));
  EXPECT_EQ(DeviceTypeName::miniImagePath(BciDeviceType::Unknown), QStringLiteral("assets/image/whiteCIrcle.png"));
  EXPECT_TRUE(DeviceTypeName::faqsConnectingInstructionsMarkdown(BciDeviceType::SinWave, texts).isEmpty());
  EXPECT_EQ(FeedbackDataTypeColor::title(FeedbackDataType::alpha, texts), QStringLiteral("alpha"));
  EXPECT_EQ(FeedbackDataTypeColor::title(FeedbackDataType::beta, texts), QStringLiteral("beta"));
  EXPECT_EQ(FeedbackDataTypeColor::title(FeedbackDataType::theta, texts), QStringLiteral("theta"));
  EXPECT_EQ(enumText(TimeFrame::m15), QStringLiteral("TimeFrame.m15"));
  EXPECT_EQ(enumText(AcFatigueState::veryTired), QStringLiteral("AcFatigueState.veryTired"));
}

TEST_F(DeviceScreenBlocTest, EveryNewStateReachesTheListenersEvenOfTheSameClass) {
  connect();
  // Both calls emit the same class of state. A holder that skipped a state resembling the one
  // before would leave a single entry, and the screen would miss the second tab.
  bloc->changeTab(2);
  bloc->changeTab(3);
  EXPECT_THAT(seen, ElementsAre("DataNfbState", "DataNfbState"));
  EXPECT_EQ(bloc->currentTab(), 3);
}

// ---- Connection lifecycle -----------------------------------------------------------------

TEST_F(DeviceScreenBlocTest, ContactNeedsMoreThanZeroAndLessThanAMillionOhmsAndTheHeadbandIsReordered) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    QString name;
    std::vector<QString> order;
    std::vector<bool> contacts;
  } cases[] = {
      {QStringLiteral("Headband"), {"c1", "c0", "c3", "c2"}, {false, false, true, false}},
      {QStringLiteral("Headphone"), {"c0", "c1", "c2", "c3"}, {false, false, false, true}},
  };
  for (const auto& c : cases) {
    // Both cases connect with the same device type, so it is the device's name that decides about
    // the reordering.
    connect(c.name);
    bloc->_onDevicesListResistance({{QStringLiteral("c0"), 0},
                                    {QStringLiteral("c1"), 1'000'000},
                                    {QStringLiteral("c2"), nan},
                                    {QStringLiteral("c3"), 999'999}});
    std::vector<QString> order;
    for (const auto& r : bloc->resistances()) order.push_back(r.channelName);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(bloc->electrodeContacts(), c.contacts);
    ASSERT_THAT(seen, ElementsAre("DataResistanceScreenState"));
    EXPECT_EQ(*states.back()->contactFlags, c.contacts);
  }
}

TEST_F(DeviceScreenBlocTest, BatteryTakesTheFirstReportThenTheMeanOf31AndWarnsOnceBelowTen) {
  lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  connect();
  bloc->_onDeviceBatteryReceived(80);
  EXPECT_EQ(bloc->batteryLevel(), 80);
  EXPECT_THAT(seen, ElementsAre("DeviceBatteryUpdatedState", "DataResistanceScreenState"));
  // Thirty reports leave the shown level at 80 although each is far lower. The first report, taken
  // at once, does not count towards the 31.
  for (int i = 0; i < 30; ++i) bloc->_onDeviceBatteryReceived(i < 15 ? 9 : 8);
  EXPECT_EQ(bloc->batteryLevel(), 80);
  bloc->_onDeviceBatteryReceived(8);  // 31st: (15 × 9 + 16 × 8) / 31 = 8.48
  EXPECT_EQ(bloc->batteryLevel(), 8);
  // A second full round brings the level down again, from 8 to 5. Both are below ten, so a warning
  // tied to each new low level would show a second toast here.
  for (int i = 0; i < 31; ++i) bloc->_onDeviceBatteryReceived(5);
  EXPECT_EQ(bloc->batteryLevel(), 5);
  ASSERT_EQ(toasts->shown.size(), 1u);
  EXPECT_EQ(toasts->shown[0].body, QStringLiteral("Low battery charge"));
}

TEST_F(DeviceScreenBlocTest, AStoppedRecordingIsToldOncePerSessionInTheUsersLanguageAndTheSessionGoesOn) {
  struct Case {
    const char* language;
    bool full;
    QString expected;
  };
  // The recording disk's answer picks between the two reasons. English covers both and the other
  // languages show that the text follows the language in force when the stop is reported.
  const Case cases[] = {
      {"en", true, "Recording stopped: not enough disk space. Tracking goes on without a recording."},
      {"en", false,
       "Recording stopped: the recording file could not be written. Tracking goes on without a recording."},
      {"es", true,
       QString::fromUtf8("Grabación detenida: no hay suficiente espacio en el disco. El seguimiento continúa sin "
                         "grabación.")},
      {"ru", true,
       QString::fromUtf8("Запись остановлена: недостаточно места на диске. Отслеживание продолжается без записи.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    lumaro::test::ScopedLanguage language(QString::fromLatin1(c.language));
    diskFull = c.full;
    toasts->shown.clear();
    // Every case gets a new holder with a new session, so the notice that is given once per
    // session is due again.
    startSession();
    // The library reports the stop at every write it could not make.
    for (int i = 0; i < 3; ++i) bloc->onClientConnectError(ClientError::deviceError);
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown[0].body, c.expected);
    // Live values go on: the session stays and a sample still reaches the holder.
    EXPECT_TRUE(bloc->onCheckConnectDevice());
    bool told = false;
    // Live values travel as readings, not as states, so it takes a subscription of its own to show
    // that a sample still gets through after the recording stopped.
    const Subscription readings = bloc->onReadings(
        [&](const DeviceReadings&, const ReadingSet& changed) { told = told || changed.has(Reading::productivity); });
    bloc->onGetProductivityValues(0, 0.5, 0.6, 0.7, 0.8, 0.2, 0);
    EXPECT_TRUE(told);
    // Other client errors are only logged.
    bloc->onClientConnectError(ClientError::failedToConnect);
    EXPECT_EQ(toasts->shown.size(), 1u);
  }
}

TEST_F(DeviceScreenBlocTest, AWaitingUploadQueueOrAnErrorWithoutASessionIsNoStoppedRecording) {
  struct Case {
    const char* name;
    bool session;
    ClientError error;
  };
  // The case with a session has to stay last, because the check after the loop goes on with its
  // running session.
  const Case cases[] = {
      {"uploads wait at sign-in, no session", false, ClientError::uploadsWait},
      {"device error without a session", false, ClientError::deviceError},
      {"falling behind without a session", false, ClientError::recordingFallsBehind},
      {"uploads wait during a session", true, ClientError::uploadsWait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toasts->shown.clear();
    if (c.session)
      startSession();
    else
      connect();
    bloc->onClientConnectError(c.error);
    EXPECT_TRUE(toasts->shown.empty());
    // This answers whether a session is running, not just whether a device is connected: after
    // connect() alone it is false. It also shows that the error did not end the session.
    EXPECT_EQ(bloc->onCheckConnectDevice(), c.session);
  }
  // The session's stopped recording is still told after a waiting queue.
  bloc->onClientConnectError(ClientError::deviceError);
  EXPECT_EQ(toasts->shown.size(), 1u);
}

TEST_F(DeviceScreenBlocTest, ARecordingThatFallsBehindIsToldOncePerSessionInTheUsersLanguageAndIsNoStoppedRecording) {
  struct Case {
    const char* language;
    QString expected;
  };
  const Case cases[] = {
      {"en", "Recording falls behind: the disk is too slow, so some samples are not recorded. The recording goes on."},
      {"es", QString::fromUtf8("La grabación se retrasa: el disco es demasiado lento, por lo que algunas muestras no "
                               "se graban. La grabación continúa.")},
      {"ru", QString::fromUtf8("Запись не успевает: диск слишком медленный, поэтому часть отсчётов не записывается. "
                               "Запись продолжается.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    lumaro::test::ScopedLanguage language(QString::fromLatin1(c.language));
    toasts->shown.clear();
    startSession();
    for (int i = 0; i < 3; ++i) bloc->onClientConnectError(ClientError::recordingFallsBehind);
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown[0].body, c.expected);
    EXPECT_TRUE(bloc->onCheckConnectDevice());
  }
  // A recording that fell behind and then stopped is told as stopped as well.
  lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  // The two notices are remembered separately. If they shared one mark, the slow disk reported
  // above would swallow the more serious stop reported here.
  diskFull = false;
  bloc->onClientConnectError(ClientError::deviceError);
  ASSERT_EQ(toasts->shown.size(), 2u);
  EXPECT_EQ(toasts->shown[1].body,
            QStringLiteral(
                "Recording stopped: the recording file could not be written. Tracking goes on without a recording."));
}

TEST_F(DeviceScreenBlocTest, ThirtyLockChecksWithoutAConnectionGiveUpTheDevice) {
  makeBloc();
  bloc->initClientHandlersAndConnection(QStringLiteral("access"));
  bloc->onClientConnected();
  // No connection state is reported after this, so nothing ends the lock watch and it runs to its
  // limit.
  bloc->funlockDevice({QStringLiteral("sin-1"), QStringLiteral("sin-wave device"), BciDeviceType::SinWave});
  seen.clear();
  // Checks come every 500 ms, so 29 of them end at 14.5 s with nothing emitted. The thirtieth, at
  // 15 s, gives up the device.
  scheduler.advance(500ms * 29);
  EXPECT_TRUE(seen.empty());
  scheduler.advance(500ms);
  EXPECT_THAT(seen,
              ElementsAre("ErrorDeviceConnectionState", "DataSearchDeviceScreenState", "DeviceNotConnectedState"));
  EXPECT_FALSE(bloc->hasDevice());
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_Release"), 1);
  // Ten more check intervals bring no further state, so the watch ended together with the lock it
  // gave up.
  scheduler.advance(5s);
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(DeviceScreenBlocTest, ConnectionStatesEmitTheirSequences) {
  struct Case {
    int state;
    std::vector<std::string> expected;
  } cases[] = {
      {0, {"DeviceConnectionReceivedState", "DeviceNotConnectedState"}},
      {2, {"DeviceConnectionReceivedState", "ErrorDeviceConnectionState", "DeviceNotConnectedState"}},
  };
  for (const auto& c : cases) {
    // Each row starts from a fresh connection, since the state reported before has already taken
    // the device away.
    connect();
    bloc->deviceConnectionCallback(c.state);
    EXPECT_THAT(seen, ElementsAreArray(c.expected)) << c.state;
    EXPECT_FALSE(bloc->hasDevice());
    EXPECT_EQ(bloc->connectionState(), c.state);
  }
  // State 1: the device goes idle, stops PPG and 1400 ms later streams resistances.
  makeBloc();
  bloc->initClientHandlersAndConnection(QStringLiteral("access"));
  bloc->onClientConnected();
  bloc->funlockDevice({QStringLiteral("sin-1"), QStringLiteral("sin-wave device"), BciDeviceType::SinWave});
  seen.clear();
  bloc->deviceConnectionCallback(1);
  EXPECT_THAT(seen, ElementsAre("DeviceConnectionReceivedState"));
  // The stop of PPG goes out at once and the resistance mode only after the delay. The checks look
  // at the last mode sent, so they have to be made on both sides of the 1400 ms.
  EXPECT_EQ(fake_kestrel::lastText("kvCDevice_SwitchMode"), std::to_string(static_cast<int>(DeviceMode::stopPPG)));
  scheduler.advance(1400ms);
  EXPECT_EQ(fake_kestrel::lastText("kvCDevice_SwitchMode"), std::to_string(static_cast<int>(DeviceMode::resistance)));
  // Thirty seconds is twice what the lock watch needs to time out, so a watch left running after
  // state 1 would have emitted its error by now.
  scheduler.advance(30s);  // the lock check stopped
  EXPECT_EQ(seen.size(), 1u);
}

// A session started before the switch to resistances falls due keeps the device on its
// signal: the switch is dropped, or the calibration would never see a signal.
TEST_F(DeviceScreenBlocTest, ASessionStartedSoonAfterTheConnectionKeepsTheSignalMode) {
  makeBloc();
  bloc->initClientHandlersAndConnection(QStringLiteral("access"));
  bloc->onClientConnected();
  bloc->funlockDevice({QStringLiteral("sin-1"), QStringLiteral("sin-wave device"), BciDeviceType::SinWave});
  bloc->deviceConnectionCallback(1);
  // Half of the 1400 ms delay has passed, so the switch to resistances is still pending when the
  // session starts.
  scheduler.advance(700ms);
  bloc->startSessionAndNFB();
  EXPECT_EQ(fake_kestrel::lastText("kvCDevice_SwitchMode"), std::to_string(static_cast<int>(DeviceMode::signal)));
  // This carries the clock well past the moment the pending switch was due. If it had only been
  // overtaken and not dropped, the last mode would now be resistance.
  scheduler.advance(5s);
  EXPECT_EQ(fake_kestrel::lastText("kvCDevice_SwitchMode"), std::to_string(static_cast<int>(DeviceMode::signal)));
}

TEST_F(DeviceScreenBlocTest, ADeviceListWhileADeviceIsChosenOnlyUpdatesTheList) {
  connect();
  // The list no longer holds the connected device, and still no state is emitted: while a device
  // is chosen, a list neither drops it nor restarts the choice.
  bloc->onDevicesListReceived({{QStringLiteral("a"), QStringLiteral("A"), BciDeviceType::SinWave}});
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(bloc->devices().size(), 1u);
}

TEST_F(DeviceScreenBlocTest, TheRefreshRotatesThePairAndNoTokenReachesALogLine) {
  makeBloc();
  bloc->initClientHandlersAndConnection(QStringLiteral("access-1"));
  // From here on every log line is kept, through the refused, the incomplete and the successful
  // refresh, so the search for tokens at the end covers each way out.
  CapturedMessages messages;
  bloc->onClientTokenHandler();  // no refresh token stored: nothing is asked
  EXPECT_TRUE(api->refreshed.empty());

  storage->setRefresh(QStringLiteral("refresh-1"));
  bloc->onClientTokenHandler();  // the backend fails
  // This answer claims success and carries a new refresh token but no access token. Taking over
  // half of it would lose the working pair, so refresh-1 has to stay stored.
  api->refreshAnswer = api::RefreshResponse{};
  api->refreshAnswer->success = true;
  api->refreshAnswer->refreshToken = QStringLiteral("refresh-2");
  bloc->onClientTokenHandler();  // no access token in the answer
  EXPECT_EQ(tokens->getRefreshToken(), QStringLiteral("refresh-1"));

  api->refreshAnswer->accessToken = QStringLiteral("access-2");
  bloc->onClientTokenHandler();
  // All three requests carry refresh-1. The first two got no usable pair, so only the third may
  // replace it, and the call made before a token was stored sent nothing.
  EXPECT_THAT(api->refreshed, ElementsAre("refresh-1", "refresh-1", "refresh-1"));
  EXPECT_EQ(tokens->getRefreshToken(), QStringLiteral("refresh-2"));
  EXPECT_EQ(tokens->getAccessToken(), QStringLiteral("access-2")) << "the app keeps the pair it rotated";
  EXPECT_EQ(fake_kestrel::lastText("kvCClient_RefreshToken"), "access-2");
  EXPECT_TRUE(messages.lines.filter(QStringLiteral("🔌 Error refreshing token")).size() == 1);
  EXPECT_TRUE(messages.lines.filter(QStringLiteral("Invalid response from server")).size() == 1);
  // The search is for the common beginnings of the tokens, so it finds the old and the new values
  // alike, wherever in a line they stand.
  for (const QString& line : messages.lines)
    EXPECT_FALSE(line.contains(QStringLiteral("refresh-")) || line.contains(QStringLiteral("access-")))
        << line.toStdString();
}

TEST_F(DeviceScreenBlocTest, TheLibraryConnectingAfterASignInAsksForNoRefreshOnlyItsOwnRequestDoes) {
  storage->setRefresh(QStringLiteral("refresh-1"));
  api->refreshAnswer = api::RefreshResponse{};
  api->refreshAnswer->success = true;
  api->refreshAnswer->accessToken = QStringLiteral("access-2");
  api->refreshAnswer->refreshToken = QStringLiteral("refresh-2");
  makeBloc();
  bloc->initClientHandlersAndConnection(QStringLiteral("access-1"));
  bloc->onClientConnected();
  EXPECT_TRUE(api->refreshed.empty()) << "the pair of the sign-in is fresh";
  // Plays the library's own request, which unlike the connection report above leads to a refresh.
  // The new access token is then handed back to the library.
  bloc->client().onTokenRefreshRequested();  // the library asks
  EXPECT_THAT(api->refreshed, ElementsAre("refresh-1"));
  EXPECT_EQ(fake_kestrel::lastText("kvCClient_RefreshToken"), "access-2");
}

TEST_F(DeviceScreenBlocTest, ASignOutTakesTheTokenFromTheLibrarySoThatItsUploadsWaitForTheNextUser) {
  struct Case {
    const char* name;
    std::function<void(api::TokenService&)> signOut;
  };
  const Case cases[] = {
      {"forced", [](api::TokenService& t) { t.endSession(); }},
      {"by the user", [](api::TokenService& t) { t.logout(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call counts and texts start afresh for each way of signing out, and the tokens are
    // stored again because the case before has removed them.
    fake_kestrel::reset();
    storage->setAccess(QStringLiteral("access-1"));
    storage->setRefresh(QStringLiteral("refresh-1"));
    makeBloc();
    bloc->initClientHandlersAndConnection(QStringLiteral("access-1"));
    bloc->onClientConnected();
    // The count is read after the start-up, so the sign-out has to account for exactly one further
    // hand-over.
    const int handed = fake_kestrel::calls("kvCClient_RefreshToken");
    c.signOut(*tokens);
    EXPECT_EQ(fake_kestrel::calls("kvCClient_RefreshToken"), handed + 1);
    EXPECT_EQ(fake_kestrel::lastText("kvCClient_RefreshToken"), "");
    // The next user's sign-in hands over their own.
    bloc->setAccessToken(QStringLiteral("access-of-the-next-user"));
    EXPECT_EQ(fake_kestrel::lastText("kvCClient_RefreshToken"), "access-of-the-next-user");
    // The holder goes before the next round resets the fake library, so its teardown calls do not
    // fall into that round's counts.
    bloc.reset();
  }
}

// ---- Sound behaviour ----------------------------------------------------------------------

TEST_F(DeviceScreenBlocTest, ClosingCancelsEveryTimerAndADestroyedClientStopsThePump) {
  startSession();
  // The two seconds and the samples around them put chart timers beside those of the session, so
  // close() has several kinds to cancel.
  bloc->onNfbMetricsChanged1m(0, 0.5);
  scheduler.advance(2s);
  bloc->onNfbEmotions(0, 50, 50, 50, 50, 50);
  EXPECT_GT(scheduler.pendingTimers(), 0u);
  bloc->close();
  // The scheduler counts the timers of everything that runs on it, so zero means that no part of
  // the holder left one behind.
  EXPECT_EQ(scheduler.pendingTimers(), 0u);

  makeBloc();
  bloc->initClientHandlersAndConnection(QStringLiteral("access"));
  const auto timers = scheduler.pendingTimers();
  // The client is ended without telling the pump. The pump notices at its next turn, finds no
  // client and does not set its timer again, which is the one timer fewer expected below.
  bloc->client().disconnect();
  bloc->client().destroy();
  const int updates = fake_kestrel::calls("kvCClient_Update");
  scheduler.advance(250ms);  // the pump's slow timer for the heartbeats
  EXPECT_EQ(scheduler.pendingTimers(), timers - 1);
  scheduler.advance(1s);
  EXPECT_EQ(fake_kestrel::calls("kvCClient_Update"), updates);
}

// The library is pumped when its descriptor says it has something, and on a slow timer
// for the heartbeats: with nothing pending the GUI thread is not woken every 20 ms.
TEST_F(DeviceScreenBlocTest, TheLibraryIsPumpedWhenItHasSomethingNotOnEveryTick) {
  makeBloc();
  bloc->initClientHandlersAndConnection(QStringLiteral("access"));
  // Whatever the start-up left waiting is delivered first, so the counts below belong to the quiet
  // second alone.
  lumaro::test::drainEvents();
  const auto pumps = [] { return fake_kestrel::calls("kvCClient_Update"); };
  const int idle = pumps();
  scheduler.advance(1s);
  lumaro::test::drainEvents();
  // A slow timer of 250 ms fits into one second four times. A pump every 20 ms would give 50.
  EXPECT_LE(pumps() - idle, 4);  // the heartbeats' pumps alone

  bool delivered = false;
  fake_kestrel::queue([&] { delivered = true; });
  const int queued = pumps();
  // No scheduler time passes here, so the message can only be delivered through the descriptor's
  // notification and not by the heartbeat.
  lumaro::test::drainEvents();
  EXPECT_TRUE(delivered);
  EXPECT_EQ(pumps() - queued, 1);
  // A second round of events adds no pump: after the first one the descriptor no longer reports
  // anything to read.
  lumaro::test::drainEvents();
  EXPECT_EQ(pumps() - queued, 1);
}

// A client streaming messages `every` so often for a second; what arrived in order, and
// how late.
struct StreamSeen {
  std::vector<int> delivered;
  Scheduler::Duration latest{0};
};
StreamSeen streamFor(ManualScheduler& scheduler, std::chrono::milliseconds every, int messages) {
  // Shared with every queued message, so one that is delivered only after this function has
  // returned still writes into a living object.
  auto seen = std::make_shared<StreamSeen>();
  for (int i = 0; i < messages; ++i) {
    // The sending time is taken when the message is queued and compared with the scheduler's time
    // on delivery, so the difference is the time the pump let it wait.
    fake_kestrel::queue([seen, i, &scheduler, sent = scheduler.now()] {
      seen->delivered.push_back(i);
      seen->latest = std::max(seen->latest, scheduler.now() - sent);
    });
    // Events are drained before the time moves on. A message the pump takes at once therefore
    // counts as 0 ms late, and only one that is gathered shows a delay.
    lumaro::test::drainEvents();
    scheduler.advance(every);
  }
  scheduler.advance(100ms);  // the last looks
  lumaro::test::drainEvents();
  return *seen;
}

// The numbers 0 to count - 1, which is what arrives when no message is lost, doubled or overtaken.
std::vector<int> upTo(int count) {
  std::vector<int> all(count);
  std::iota(all.begin(), all.end(), 0);
  return all;
}

// While messages stream densely (here one every 10 ms) the pump gathers a frame's worth
// (40 ms) at a time: the GUI thread wakes once a frame and never for the heartbeat, and
// every message arrives, in order, at most a frame and a half late. Messages a tenth of a
// second apart are each pumped as they come, and nothing else wakes the thread.
TEST_F(DeviceScreenBlocTest, ADenseStreamIsPumpedOnceAFrameAndASparseOneAsItComes) {
  makeBloc();
  bloc->initClientHandlersAndConnection(QStringLiteral("access"));
  // Start-up messages and timers are worked off first, otherwise they would be counted among the
  // pumps and wake-ups of the stream.
  lumaro::test::settle(scheduler);
  const auto pumps = [] { return fake_kestrel::calls("kvCClient_Update"); };
  int pumps0 = pumps();
  auto wakeUps0 = scheduler.timersRun();
  StreamSeen seen = streamFor(scheduler, 10ms, 100);
  // Three messages pumped as they come (the stream is dense from the third), then a pump
  // each frame from a frame and a half after the third to the end of the second.
  EXPECT_EQ(pumps() - pumps0, 3 + 24);
  // The timers that woke the thread were the frames' looks and the one that found the
  // stream over: the heartbeat added none.
  EXPECT_EQ(scheduler.timersRun() - wakeUps0, 24u + 1u);
  EXPECT_EQ(seen.delivered, upTo(100));
  // The longest wait is that of the first gathered message, sent at 30 ms and pumped at 80 ms. The
  // limit is a frame and a half, 1.5 × 40 ms.
  EXPECT_LE(seen.latest, 60ms);

  // A quiet second lets the dense stream end, so the sparse one is judged by its own pace. Both
  // counters are read again afterwards, as heartbeats have run meanwhile.
  scheduler.advance(1s);
  pumps0 = pumps();
  wakeUps0 = scheduler.timersRun();
  seen = streamFor(scheduler, 100ms, 10);
  EXPECT_EQ(pumps() - pumps0, 10);
  // Each message is pumped through the descriptor, and as they are only 100 ms apart, the 250 ms
  // heartbeat is put off every time and does not run once.
  EXPECT_EQ(scheduler.timersRun() - wakeUps0, 0u);
  EXPECT_EQ(seen.delivered, upTo(10));
  EXPECT_EQ(seen.latest, 0ms);
}

// With nothing arriving the thread wakes only for the heartbeat, and a message after a
// quiet spell (after a dense stream, after a heartbeat) is pumped at once.
TEST_F(DeviceScreenBlocTest, AQuietClientIsPumpedOnlyForTheHeartbeatAndAMessageAfterASpellAtOnce) {
  makeBloc();
  bloc->initClientHandlersAndConnection(QStringLiteral("access"));
  lumaro::test::settle(scheduler);
  const auto pumps = [] { return fake_kestrel::calls("kvCClient_Update"); };
  // The scheduler is not advanced between queueing and checking, so a message held for a frame's
  // look or for the heartbeat counts as a failure. So does a second pump for the same message.
  const auto deliveredAtOnce = [&] {
    bool delivered = false;
    fake_kestrel::queue([&] { delivered = true; });
    const int before = pumps();
    lumaro::test::drainEvents();
    return delivered && pumps() == before + 1;
  };
  // Twenty messages over 200 ms are enough to put the pump into gathering, and streamFor's closing
  // 100 ms let it find the stream over.
  streamFor(scheduler, 10ms, 20);
  const int before = pumps();
  const auto wakeUps = scheduler.timersRun();
  scheduler.advance(1s);
  lumaro::test::drainEvents();
  EXPECT_EQ(pumps() - before, 4);  // the heartbeats alone
  EXPECT_EQ(scheduler.timersRun() - wakeUps, 4u);
  EXPECT_TRUE(deliveredAtOnce());

  // Long enough for one heartbeat of 250 ms. A pump made by the heartbeat must not count as the
  // start of a dense stream and delay the next message.
  scheduler.advance(300ms);  // a heartbeat
  lumaro::test::drainEvents();
  EXPECT_TRUE(deliveredAtOnce());
}

// A logout while a dense stream is gathered stops the pump at its next look; a client
// that gives no descriptor is pumped every 20 ms.
TEST_F(DeviceScreenBlocTest, ALogoutWhileStreamingStopsThePumpAndAClientWithoutDescriptorIsPolled) {
  makeBloc();
  bloc->initClientHandlersAndConnection(QStringLiteral("access"));
  lumaro::test::settle(scheduler);
  const auto pumps = [] { return fake_kestrel::calls("kvCClient_Update"); };
  // The third message makes the stream dense, so from here on a timer for the next look is pending
  // instead of the immediate pump.
  for (int i = 0; i < 3; ++i) {
    fake_kestrel::queue([] {});
    lumaro::test::drainEvents();
    scheduler.advance(10ms);
  }
  const auto timers = scheduler.pendingTimers();
  // Left undelivered on purpose: at the logout a message is waiting and a look is due, the moment
  // at which the pump would touch the destroyed client.
  fake_kestrel::queue([] {});
  bloc->client().disconnect();
  bloc->client().destroy();
  const int stopped = pumps();
  // The look falls due within 60 ms. It finds the client gone, pumps nothing and is not set again,
  // so exactly one timer disappears.
  scheduler.advance(100ms);  // the next look
  lumaro::test::drainEvents();
  EXPECT_EQ(scheduler.pendingTimers(), timers - 1);
  fake_kestrel::queue([] {});
  scheduler.advance(1s);
  lumaro::test::drainEvents();
  EXPECT_EQ(pumps(), stopped);

  // A descriptor of -1 means there is nothing to wait on, so the pump has to poll: 1000 ms / 20 ms
  // = 50 pumps in the second measured below.
  fake_kestrel::setResult("kvCClient_GetEventDescriptor", -1);
  makeBloc();
  bloc->initClientHandlersAndConnection(QStringLiteral("access"));
  const int polled = pumps();
  scheduler.advance(1s);
  EXPECT_EQ(pumps() - polled, 50);
}

TEST_F(DeviceScreenBlocTest, ALibraryThatCannotBeOpenedLeavesAnEmptyClientAndTheSearchEndsNotConnected) {
  KestrelAPI::setLibraryPathForTests(QStringLiteral("/nonexistent/libKestrelClient.so"));
  makeBloc();
  EXPECT_FALSE(bloc->client().hasHandle());
  bool done = false;
  // The start-up still completes with a value and counts as started, so the app goes on without
  // the library instead of waiting for it.
  bloc->initClientHandlersAndConnection(QStringLiteral("access"), [&](AsyncResult r) { done = r.has_value(); });
  EXPECT_TRUE(done);
  EXPECT_TRUE(bloc->isClientStarted());
  scheduler.advance(1s);
  bloc->onClickedRequestDevices(true);
  // With no library behind the client the search cannot run, so its first state is followed at
  // once by the one that ends it.
  EXPECT_THAT(seen, ElementsAre("SearchDeviceScreenState", "DeviceNotConnectedState"));
}

TEST_F(DeviceScreenBlocTest, AFailedLockDestroysTheLocatorSoThatTheNextSearchCanRun) {
  makeBloc();
  bloc->initClientHandlersAndConnection(QStringLiteral("access"));
  bloc->onClientConnected();
  // The create call yields no handle, which makes the lock throw inside the holder. The holder
  // catches it and ends the attempt with its own state, so no exception reaches the caller.
  fake_kestrel::setResult("kvCDeviceLocator_CreateDevice", 0);
  seen.clear();
  bloc->funlockDevice({QStringLiteral("sin-1"), QStringLiteral("x"), BciDeviceType::SinWave});
  EXPECT_THAT(seen, ElementsAre("DeviceConnectionState", "DeviceNotConnectedState"));
  EXPECT_EQ(fake_kestrel::calls("kvCDeviceLocator_Destroy"), 1);
  EXPECT_EQ(bloc->connection().locator(), nullptr);
  fake_kestrel::clearResult("kvCDeviceLocator_CreateDevice");
  seen.clear();
  bloc->onClickedRequestDevices(true);
  // The search state stands alone: a locator was made again. If the failed one had blocked it,
  // DeviceNotConnectedState would follow.
  EXPECT_THAT(seen, ElementsAre("SearchDeviceScreenState"));
  EXPECT_NE(bloc->connection().locator(), nullptr);
}

TEST_F(DeviceScreenBlocTest, AnAlreadyDestroyedMetricsWrapperNeverCutsADisconnectShort) {
  startSession();
  // This destroys the library's object, but the session start still holds the wrapper, now with a
  // handle of 0. That is the state in which the disconnect has to find it.
  bloc->stopMonitoring();
  ASSERT_NE(bloc->sessionStart().metrics(), nullptr);
  EXPECT_EQ(bloc->sessionStart().metrics()->nfbMetricsHandle, 0);
  seen.clear();
  bloc->disconnectDevice();
  EXPECT_THAT(seen, ElementsAre("LoadingDeviceScreenState"));
  EXPECT_EQ(bloc->sessionStart().metrics(), nullptr);
  EXPECT_EQ(bloc->session(), nullptr);
  EXPECT_EQ(fake_kestrel::calls("kvCSession_Destroy"), 1);
  // The one destroy call is that of stopMonitoring(). The disconnect sees the empty handle, skips
  // a second one and still goes on to destroy the session.
  EXPECT_EQ(fake_kestrel::calls("kvCNFBMetricsProductivity_Destroy"), 1);
}

TEST_F(DeviceScreenBlocTest, ASecondCardioClassifierReplacesTheFirstOnlyAfterDestroyingIt) {
  startSession();
  // Each successful calibration creates a cardio classifier. Two created and one destroyed leaves
  // a single living one, so heart rates are not reported twice.
  bloc->onNfbCalibrated(0, result(10, 10.2), FailReason::None);
  bloc->onNfbCalibrated(0, result(10, 10.2), FailReason::None);
  EXPECT_EQ(fake_kestrel::calls("kvCCardio_Create"), 2);
  EXPECT_EQ(fake_kestrel::calls("kvCCardio_Destroy"), 1);
}

TEST_F(DeviceScreenBlocTest, TheAudioPlayerReleasedAtDeviceLossIsReplaced) {
  connect();
  ASSERT_EQ(players.size(), 1u);
  bloc->deviceConnectionCallback(0);
  // A released player cannot be used for the next device, so the holder asks the factory for
  // another one as part of handling the loss.
  EXPECT_TRUE(players[0]->calls.contains(QStringLiteral("release")));
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(bloc->audioPlayer, players[1]);
}

TEST_F(DeviceScreenBlocTest, ADeviceLostWhileOfflineIsHandledAtOnceAndTheStatisticsFollow) {
  lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  // Declared after the fixture's holder, so it would be destroyed before it. That is why the
  // holder is reset by hand at the end of the test.
  lumaro::test::FakeTray tray;
  startSession();
  ASSERT_TRUE(tray.shown);
  // A timer with an empty callback is enough: only whether the loss cancels it is checked.
  bloc->productivityTimer = appScheduler().callEvery(60s, [] {});
  // From now on the read of the last values stays open. Everything checked below therefore has to
  // happen without its answer.
  statistics->offline = true;
  const int stops = fake_kestrel::calls("kvCSession_Stop");

  bloc->deviceConnectionCallback(0);
  scheduler.advance(1s);

  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "DeviceNotConnectedState");
  EXPECT_EQ(fake_kestrel::calls("kvCSession_Stop"), stops + 1);
  EXPECT_FALSE(tray.shown);
  EXPECT_FALSE(bloc->productivityTimer.active());
  EXPECT_EQ(bloc->connection().device(), nullptr);
  EXPECT_TRUE(std::ranges::any_of(
      toasts->shown, [](const auto& toast) { return toast.body == QStringLiteral("Device disconnected"); }));

  // The statistics asked for at the loss arrive with the network; nothing runs twice.
  ASSERT_EQ(statistics->held.size(), 1u);
  const auto after = seen.size();
  // The late answer finds the loss already handled. It may not emit a state or stop the session a
  // second time.
  complete(statistics->held[0]);
  EXPECT_EQ(seen.size(), after);
  EXPECT_EQ(fake_kestrel::calls("kvCSession_Stop"), stops + 1);
  bloc.reset();  // its tray goes before the fake one
}

TEST_F(DeviceScreenBlocTest, EmptyFeedbackSamplesKeepTheBaselinesAndTheHandlerGoesOn) {
  startSession();
  feedback(1, 2, 3);
  feedback(3, 4, 5);
  // The alpha and theta baselines are the means of the feedback gathered so far: (1 + 3) / 2 = 2
  // and (3 + 5) / 2 = 4. The other baselines come from the arguments.
  bloc->getBaselinesPomodoro(0, 7, 0, 5, 0, 4, 6);
  EXPECT_EQ(bloc->alphaBaseline(), 2);
  EXPECT_EQ(bloc->thetaBaseline(), 4);
  // Opened again by hand so that a second set of baselines is taken. The feedback samples were
  // used up by the first.
  bloc->isBaselineCalibrated = false;
  seen.clear();
  // Without samples there is no mean to take, so alpha and theta keep 2 and 4, while gravity and
  // concentration still move to the new 9 and 2.
  bloc->getBaselinesPomodoro(0, 9, 0, 8, 0, 3, 2);
  EXPECT_EQ(bloc->alphaBaseline(), 2);
  EXPECT_TRUE(bloc->isBaselineCalibrated);
  EXPECT_EQ(bloc->gravityBaseline(), 9);
  EXPECT_EQ(bloc->concentrationBaseline(), 2);
  ASSERT_THAT(seen, ElementsAre("BaselinesReceived"));
  ASSERT_NE(states.back()->as<BaselinesReceived>(), nullptr);
  EXPECT_EQ(states.back()->alphaBaseline, 2);
  EXPECT_EQ(states.back()->gravityBaseline, 9);
  EXPECT_EQ(states.back()->as<BaselinesReceived>()->alpha, 2);
  EXPECT_EQ(states.back()->as<BaselinesReceived>()->alphaGravity, 9);
}

// ---- Session and calibration --------------------------------------------------------------

TEST_F(DeviceScreenBlocTest, ASuccessfulCalibrationPostsItsRecordAndTheWatchFinishesIt) {
  lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  startSession();
  // Has to be set before the calibration result arrives, because the record posted at that moment
  // takes the session's id from the library.
  fake_kestrel::setText("kvCSession_GetSessionUUID", "session-1");
  bloc->onNfbCalibrated(0, result(9.8, 10.1), FailReason::None);
  EXPECT_EQ(bloc->failReason(), FailReason::None);
  ASSERT_EQ(api->posted.size(), 1u);
  EXPECT_TRUE(api->posted[0].isCalibrationSuccessful);
  EXPECT_EQ(api->posted[0].externalSessionId, QStringLiteral("session-1"));
  EXPECT_EQ(api->posted[0].iapf, 10.1);
  EXPECT_TRUE(api->posted[0].startTime.has_value());
  // The record is posted open, without an end. The session keeps it in dbSession, from which the
  // later update with the end time is made.
  EXPECT_FALSE(api->posted[0].endTime.has_value());
  ASSERT_TRUE(bloc->session()->dbSession.has_value());
  // The result alone does not finish the calibration. The session's watch picks it up within this
  // time, emits CalibrationFinished and starts the monitoring.
  scheduler.advance(910ms);
  EXPECT_THAT(seen, ElementsAre("DataNfbState", "CalibrationFinished", "DataNfbState"));
  EXPECT_TRUE(bloc->isMonitoringStarted);
  ASSERT_EQ(toasts->shown.size(), 1u);
  EXPECT_EQ(toasts->shown[0].body, QStringLiteral("Calibration finished"));
  scheduler.advance(5s);
  EXPECT_EQ(toasts->shown.size(), 1u);
}

TEST_F(DeviceScreenBlocTest, AnAcceptedEndUpdateAsksForEveryFigureOfTheHomeScreenAgain) {
  struct Case {
    const char* name;
    bool accepted;
    int asked;
  };
  for (const Case& c : {Case{"accepted", true, 1}, Case{"refused", false, 0}}) {
    SCOPED_TRACE(c.name);
    startSession();
    fake_kestrel::setText("kvCSession_GetSessionUUID", "session-1");
    bloc->onNfbCalibrated(0, result(9.8, 10.1), FailReason::None);
    api->updateAccepted = c.accepted;
    // Starting a session may ask for figures too, so the counts are read here and only the
    // difference is compared.
    const std::array<int, 3> before{statistics->lastIapfs, statistics->avgIapfStats, statistics->allTimeAverages};
    int closed = 0;
    auto heard = bloc->onSessionRecordClosed([&closed] { ++closed; });
    bloc->stopBaselineMeasure();
    ASSERT_FALSE(api->updated.empty());
    // The update is sent with its end time in both cases. Only the backend's acceptance closes the
    // record and makes the figures out of date, so a refusal asks for nothing.
    EXPECT_TRUE(api->updated.back().endTime.has_value());
    EXPECT_EQ(closed, c.asked);
    EXPECT_EQ(statistics->lastIapfs - before[0], c.asked);
    EXPECT_EQ(statistics->avgIapfStats - before[1], c.asked);
    EXPECT_EQ(statistics->allTimeAverages - before[2], c.asked);
    bloc.reset();
  }
}

TEST_F(DeviceScreenBlocTest, FailedCalibrationsPostAFailureRecordAndStopTheSession) {
  lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  struct Case {
    FailReason reason;
    bool failedMark;
    FailReason expected;
  } cases[] = {
      {FailReason::PeakIsABorder, false, FailReason::PeakIsABorder},
      {FailReason::TooManyArtifacts, true, FailReason::TooManyArtifacts},
      // A record without values marked as failed is never a success with an IAF of 0.
      {FailReason::None, true, FailReason::TooManyArtifacts},
  };
  for (const auto& c : cases) {
    api->posted.clear();
    toasts->shown.clear();
    startSession();
    // Read after the session was started, as the fake library's counts run on through the three
    // cases.
    const int stops = fake_kestrel::calls("kvCSession_Stop");
    bloc->onNfbCalibrated(0, result(0, 0), c.reason, c.failedMark);
    ASSERT_EQ(api->posted.size(), 1u);
    EXPECT_FALSE(api->posted[0].isCalibrationSuccessful);
    // A failed calibration has no later end to wait for, so its record carries start and end from
    // the first post.
    EXPECT_TRUE(api->posted[0].startTime && api->posted[0].endTime);
    EXPECT_EQ(api->posted[0].iaf, 0.0);
    EXPECT_TRUE(bloc->isCalibrationFailed());
    EXPECT_EQ(bloc->failReason(), c.expected);
    EXPECT_EQ(std::ranges::count(seen, "CalibrationFinished"), 1);
    EXPECT_EQ(fake_kestrel::calls("kvCSession_Stop"), stops + 1);
    // The watch has to end here as well: left running, it could finish the failed calibration
    // again with a second state and toast.
    EXPECT_FALSE(bloc->sessionStart().isWatching());
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown[0].body, QStringLiteral("Calibration failed"));
  }
}

TEST_F(DeviceScreenBlocTest, FirmwareFrom464OnSwitchesToSignalAndResistance) {
  struct Case {
    std::optional<std::string> firmware;
    DeviceMode last;
  } cases[] = {
      {"4.6.3", DeviceMode::startPPG},
      {"4.6.4", DeviceMode::signalAndResist},
      {"5.0.0", DeviceMode::signalAndResist},
      {std::nullopt, DeviceMode::startPPG},  // counts as 4.1.2
  };
  for (const auto& c : cases) {
    startSession();
    // Each version is reported by setting its text. When none was received the library says so
    // with 0, and a zero left by an earlier case would hide the version, so it is cleared first.
    if (c.firmware) {
      fake_kestrel::clearResult("kvCDevice_FirmwareVersionReceived");
      fake_kestrel::setText("kvCDevice_GetFirmwareVersion", *c.firmware);
    } else {
      fake_kestrel::setResult("kvCDevice_FirmwareVersionReceived", 0);
    }
    bloc->onNfbCalibrated(0, result(10, 10), FailReason::None);
    // Only the last mode is compared: older firmware is left on startPPG, while from 4.6.4 on the
    // combined mode for signal and resistance follows.
    EXPECT_EQ(fake_kestrel::lastText("kvCDevice_SwitchMode"), std::to_string(static_cast<int>(c.last)))
        << c.firmware.value_or("none");
  }
}

TEST_F(DeviceScreenBlocTest, LowSignalTurnsOnAfter40ArtifactSamplesAndOffWhenTheCountIsBackAtZero) {
  startSession();
  const std::vector<int> artifact{1, 1, 0, 0};
  const std::vector<int> clean{1, 1, 1, 0};  // three flags count as clean
  for (int i = 0; i < 39; ++i) bloc->onArtifactsProductivity(0, artifact, 4, 0);
  EXPECT_FALSE(bloc->eegLow());
  bloc->onArtifactsProductivity(0, artifact, 4, 0);
  EXPECT_TRUE(bloc->eegLow());
  EXPECT_TRUE(chart->eegLow());
  // The count stops at 40. Without the cap these five samples would have to be worked off too, and
  // the warning would outlast the recovery.
  for (int i = 0; i < 5; ++i) bloc->onArtifactsProductivity(0, artifact, 4, 0);
  EXPECT_EQ(bloc->eegLowCounter(), 40);
  // Each clean sample takes one off the count, which leaves 1 after 39. The warning holds until 0,
  // so a signal wavering around the limit does not switch it on and off.
  for (int i = 0; i < 39; ++i) bloc->onArtifactsProductivity(0, clean, 4, 0);
  EXPECT_TRUE(bloc->eegLow());
  bloc->onArtifactsProductivity(0, clean, 4, 0);
  EXPECT_FALSE(bloc->eegLow());
  // One state when the warning turns on and one when it turns off; the samples in between emit
  // none.
  EXPECT_EQ(std::ranges::count(seen, "DataNfbState"), 2);
  int trainings = 0;
  const Subscription readings = bloc->onReadings(
      [&](const DeviceReadings&, const ReadingSet& changed) { trainings += changed.has(Reading::training); });
  bloc->onTrainingProductivity(0, 0.4, 0.6);
  EXPECT_EQ(trainings, 1);
  EXPECT_EQ(bloc->readings().trainingRelaxValue, 0.6);
}

TEST_F(DeviceScreenBlocTest, CourseBaselinesStillUpdateTheFieldsWithoutEmitting) {
  startSession();
  // The feedback gives the baselines something to average, so the silence checked below is due to
  // the running course and not to a lack of samples.
  feedback(1, 1, 1);
  seen.clear();
  bloc->isCourseRunning = true;
  bloc->getBaselinesPomodoro(0, 3, 0, 4, 0, 5, 6);
  EXPECT_EQ(bloc->fatigueBaseline(), 4);
  EXPECT_EQ(bloc->concentrationBaseline(), 6);
  EXPECT_EQ(bloc->gravityBaseline(), 3);
  EXPECT_EQ(bloc->relaxBaseline(), 0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(DeviceScreenBlocTest, HeartRatesAreRoundedAndArtifactedOnesDropped) {
  startSession();
  std::vector<ReadingSet> told;
  const Subscription readings =
      bloc->onReadings([&](const DeviceReadings&, const ReadingSet& changed) { told.push_back(changed); });
  // The shown rate is rounded to 72, while the list for the upload keeps 71.6.
  bloc->onCardioStateChange(71.6, 0, 0, false);
  // The last argument marks an artifact. Such a rate changes neither the shown value nor the list
  // and tells no reading, which is why just one reading is expected.
  bloc->onCardioStateChange(120, 0, 0, true);
  EXPECT_EQ(bloc->heartRate(), 72);
  EXPECT_EQ(bloc->readings().heartRate, 72);
  EXPECT_THAT(bloc->heartRates(), ElementsAre(71.6));
  EXPECT_THAT(told, ElementsAre(ReadingSet{Reading::heartRate}));
  EXPECT_TRUE(seen.empty()) << "a heart rate is no state of the session";
}

// ---- Live metrics -------------------------------------------------------------------------

TEST_F(DeviceScreenBlocTest, OneMinutePointsNeed1300MsAndInterpolateIn15StepsEndingOnTheNewPoint) {
  startSession();
  scheduler.advance(2s);
  bloc->onNfbMetricsChanged1m(0, 0.2);
  bloc->onNfbEmotions(0, 10, 20, 30, 40, 50);  // first point: only the last point
  EXPECT_TRUE(bloc->chartSeries(TimeFrame::m1)->empty());
  ASSERT_NE(bloc->chartWindow(TimeFrame::m1).lastChartPoint, nullptr);
  scheduler.advance(1s);
  bloc->onNfbMetricsChanged1m(0, 0.8);
  // The sample comes 1000 ms after the last point, short of the 1300 ms needed, so the last point
  // keeps 20. Its emotions still count towards the next point's mean.
  bloc->onNfbEmotions(0, 10, 20, 30, 40, 50);  // 1 s later: no point
  EXPECT_EQ(bloc->chartWindow(TimeFrame::m1).lastChartPoint->value, 20);
  scheduler.advance(400ms);
  bloc->onNfbEmotions(0, 30, 20, 30, 40, 50);  // 1.4 s after the first: a point
  EXPECT_EQ(bloc->chartWindow(TimeFrame::m1).lastChartPoint->value, 80);
  // The shared list is held here so that it can be read after the holder has put a new one in its
  // place.
  const auto series = bloc->chartSeries(TimeFrame::m1);
  bloc->stopBaselineMeasure();  // replaces the series: the steps go on on the old list
  // The fifteen steps end 1395 ms after the point, before the next point could come 1400 ms later
  // at this pace.
  scheduler.advance(93ms * 15);
  ASSERT_EQ(series->size(), 15u);
  EXPECT_TRUE(bloc->chartSeries(TimeFrame::m1)->empty());
  // The way from 20 to 80 is divided into 15 equal steps of 4, so the first is 24 and the last
  // lands on the point itself.
  EXPECT_DOUBLE_EQ(series->front().value, 20 + 60.0 / 15);
  EXPECT_DOUBLE_EQ(series->back().value, 80);
  EXPECT_EQ(series->back().time, bloc->chartWindow(TimeFrame::m1).lastChartPoint->time);
  // The mean of every sample since the window's last point, the early one included.
  EXPECT_DOUBLE_EQ(*series->back().focus, (0.1 + 0.1 + 0.3) / 3);
}

TEST_F(DeviceScreenBlocTest, SeriesAreCappedAt89And50Points) {
  startSession();
  // The first round only sets the last point, and each of the other 79 adds 15 steps: 1185 points
  // for the one-minute series, far beyond its cap of 89.
  for (int i = 0; i < 80; ++i) {
    scheduler.advance(1400ms);
    bloc->onNfbMetricsChanged1m(0, 0.5);
    bloc->onNfbMetricsChanged5m(0, 0.5);
    bloc->onNfbEmotions(0, 1, 1, 1, 1, 1);
  }
  // Lets the fifteen steps of the last point finish, as they take 1395 ms.
  scheduler.advance(2s);
  EXPECT_EQ(bloc->chartSeries(TimeFrame::m1)->size(), 89u);
  EXPECT_EQ(bloc->chartSeries(TimeFrame::m5)->size(), 50u);
  EXPECT_TRUE(bloc->chartWindow(TimeFrame::m5).emotions.empty());
}

TEST_F(DeviceScreenBlocTest, TrackingValuesComeFromTheBuffersAndTheSettingsRefillThem) {
  startSession();
  // With no fatigue gathered the reverse reads 0, so the empty buffer does not lead to a division
  // by zero.
  EXPECT_EQ(bloc->getTypeTrackingValue(TypeTracking::reverseFatigue), 0);
  for (int i = 0; i < 30; ++i) bloc->onGetProductivityValues(0, i, 25, 2, 3, 0.1, 0);
  // The gravity of 25 is read back as 20, so the tracking value is limited. The fatigue is the
  // mean of 0 to 29, which is 14.5.
  EXPECT_EQ(bloc->getTypeTrackingValue(TypeTracking::alfaGravity), 20);
  EXPECT_EQ(bloc->getTypeTrackingValue(TypeTracking::concentration), 2);
  EXPECT_EQ(bloc->getTypeTrackingValue(TypeTracking::fatigue), 14.5);
  EXPECT_DOUBLE_EQ(bloc->getTypeTrackingValue(TypeTracking::reverseFatigue), 1 / 14.5);
  bloc->onNfbEmotions(0, 40, 50, 60, 70, 80);
  EXPECT_DOUBLE_EQ(bloc->getTypeTrackingValue(TypeTracking::stress), 60);
  bloc->onCardioStateChange(61, 0, 0, false);
  EXPECT_EQ(bloc->getTypeTrackingValue(TypeTracking::pulse), 61);

  // A new capacity refills the buffers from the samples kept so far: going up keeps all 30.
  bloc->setTrackingSettings(TrackingsBufferCapacity::large, 4.5);
  EXPECT_EQ(bloc->fatigueTrackings().length(), 30u);
  EXPECT_EQ(bloc->fatigueTrackings().capacity(), 200u);
  // Going down keeps the newest ten, 20 to 29, so the first item is 20.
  bloc->setTrackingSettings(TrackingsBufferCapacity::small, 4.5);
  EXPECT_EQ(bloc->fatigueTrackings().length(), 10u);
  EXPECT_EQ(bloc->fatigueTrackings().items().front(), 20);
  EXPECT_EQ(bloc->acFatigueComparatorY(), 4.5);
  // Not every buffer is emptied: the fatigue goes to 0 samples, while the concentration keeps its
  // ten.
  bloc->clearTrackingsBuffers();
  EXPECT_EQ(bloc->fatigueTrackings().length(), 0u);
  EXPECT_EQ(bloc->concentrationTrackings().length(), 10u);
}

// A live value moves only with a notification naming the reading that moves it, so a
// screen that follows the readings of what it shows misses no change.
TEST_F(DeviceScreenBlocTest, EveryLiveValueThatMovesIsNamedByTheReadingsItsSampleTells) {
  startSession();
  bloc->onBaselineCalibrated(0);
  scheduler.advance(2s);
  bloc->onNfbMetricsChanged1m(0, 0.2);
  bloc->onNfbEmotions(0, 10, 20, 30, 40, 50);  // the 1-minute chart's first point
  ReadingSet told;
  const Subscription readings =
      bloc->onReadings([&](const DeviceReadings&, const ReadingSet& changed) { told.add(changed); });
  // Every value a screen shows of the live session: the trackings, the accumulated
  // fatigue and the fatigue watch's median.
  const auto shown = [this] {
    // The order matters to the loops below: first one value for each tracking type, at the type's
    // own index, then the three fatigue values.
    std::vector<double> values;
    for (TypeTracking type : kAllTypeTrackings) values.push_back(bloc->getTypeTrackingValue(type));
    values.push_back(bloc->accumulatedFatigue());
    values.push_back(bloc->concentrationMedian());
    values.push_back(bloc->isConcentrationMedianMeasured());
    return values;
  };
  const ReadingSet fatigueReadings{Reading::productivity, Reading::fatigueWatch};
  struct Input {
    const char* name;
    std::function<void()> run;
  };
  // The inputs run in this order on one holder and build on each other. The chart step, for
  // example, needs the second chart point that the emotions before it bring.
  const Input inputs[] = {
      {"productivity", [&] { bloc->onGetProductivityValues(0, 3, 12, 2, 4, 0.7, 0); }},
      {"more productivity", [&] { bloc->onGetProductivityValues(0, 5, 9, 4, 6, 0.9, 0); }},
      {"emotions",
       [&] {
         scheduler.advance(1400ms);
         bloc->onNfbMetricsChanged1m(0, 0.6);
         bloc->onNfbEmotions(0, 40, 50, 60, 70, 80);
       }},
      {"a chart step", [&] { scheduler.advance(93ms); }},
      {"heart rate", [&] { bloc->onCardioStateChange(66, 0, 0, false); }},
      {"feedback", [&] { feedback(1, 2, 3); }},
      {"training", [&] { bloc->onTrainingProductivity(0, 0.4, 0.6); }},
      {"cleared emotions", [&] { bloc->clearEmotions(); }},
      {"the fatigue watch", [&] { scheduler.advance(1s); }},
  };
  int moves = 0;
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    const std::vector<double> before = shown();
    // Emptied after the snapshot and just before the input runs, so a reading told by an earlier
    // input cannot cover for a change in this one.
    told = {};
    input.run();
    const std::vector<double> after = shown();
    for (std::size_t i = 0; i < kAllTypeTrackings.size(); ++i) {
      if (before[i] == after[i]) continue;
      ++moves;
      EXPECT_TRUE(told.has(trackingReading(kAllTypeTrackings[i]))) << toString(kAllTypeTrackings[i]).toStdString();
    }
    // These values have no tracking type, so one of the two fatigue readings is enough to announce
    // a change.
    for (std::size_t i = kAllTypeTrackings.size(); i < after.size(); ++i) {
      if (before[i] == after[i]) continue;
      ++moves;
      EXPECT_TRUE(told.intersects(fatigueReadings)) << "value " << i;
    }
  }
  // Values that do not move are skipped above, so without this floor the test would pass even if
  // the inputs changed nothing.
  EXPECT_GE(moves, 12) << "the inputs move too little to show anything";
  // The samples themselves are kept.
  EXPECT_EQ(bloc->readings().heartRate, 66);
  EXPECT_EQ(bloc->readings().gravityScore, 9);
  EXPECT_EQ(bloc->readings().concentrationScore, 4);
  EXPECT_EQ(bloc->readings().trainingValue, 0.4);
  EXPECT_EQ(bloc->readings().trainingRelaxValue, 0.6);
  EXPECT_EQ(bloc->readings().feedbackData.size(), 3u);
}

TEST_F(DeviceScreenBlocTest, GravityCountsBeyondTheBaselineOnlyFromAnIapfOf10) {
  struct Case {
    double iapf;
    double accumulation;
  } cases[] = {{9.5, 0.0}, {10.2, 0.1}};
  // Both rows feed a gravity of 1 against a baseline of 10. With an iapf of 9.5 the difference is
  // ignored, with 10.2 it adds 0.1 to the accumulated fatigue.
  for (const auto& c : cases) {
    startSession();
    bloc->setIapf(c.iapf);
    bloc->setBaselines(1, 10);
    bloc->getBaselinesPomodoro(0, 10, 0, 1, 0, 1, 1);
    bloc->setIapf(c.iapf);
    bloc->isProductivityCycleActive = true;
    bloc->onGetProductivityValues(0, 1, 1, 1, 1, 0, 0);  // gravity far below, the rest inside
    EXPECT_DOUBLE_EQ(bloc->fatigueAccumulation, c.accumulation) << c.iapf;
  }
}

TEST_F(DeviceScreenBlocTest, TheTrackingSoundsReadTheSessionsLiveValuesAtTheMomentOfUse) {
  makeBloc();
  // The shared pointer gets a deleter that does nothing, because the fixture still owns the holder
  // and would otherwise destroy it a second time.
  const std::shared_ptr<DeviceScreenBloc> device(bloc.get(), [](DeviceScreenBloc*) {});
  // Taken before any value is set. The values found below therefore come from the holder at each
  // call and not from a copy made here.
  const auto values = trackingLiveValues(device);
  ASSERT_TRUE(values);
  bloc->setTrackingSettings(TrackingsBufferCapacity::small, 2.5);
  bloc->setAcFatigueValue(4);
  bloc->setFocusValue(0.42);
  EXPECT_EQ(values->acFatigueComparatorY(), 2.5);
  EXPECT_EQ(values->acFatigueValue(), 4);
  EXPECT_DOUBLE_EQ(values->getTypeTrackingValue(TypeTracking::focus), 42);
  // The holder was made without a connection, so there is no device, yet the other values can
  // still be read. Without any holder, the next check gets nothing to read from.
  EXPECT_FALSE(values->hasDevice());
  EXPECT_FALSE(trackingLiveValues(nullptr));
}

}  // namespace
