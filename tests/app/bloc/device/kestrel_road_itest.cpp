// The binding's whole road against the library the build puts beside lumaro_bci: the
// in-process server, the sine-wave device, a session with its classifiers, the quick
// calibration and the NFB classifier's user states, pumped every 20 ms on the app's
// scheduler. The calibration stage runs in real time (about 30 s).

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "app/bloc/device/client.h"
#include "app/bloc/device/device.h"
#include "app/bloc/device/emotions_cardio.h"
#include "app/bloc/device/nfb_classifier.h"
#include "app/bloc/device/nfb_metrics.h"
#include "app/bloc/device/session.h"
#include "app/utils/scheduler.h"
#include "library_test_paths.h"

namespace {

// Both the library state and the current directory belong to the whole process, so SetUp and
// TearDown work as a pair: whatever the first one sets, the second puts back, and a later test in
// the same binary starts clean.
class KestrelRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests(QStringLiteral(KESTREL_CLIENT_LIBRARY));
    ASSERT_TRUE(folder_.isValid());
    // Saved before the switch to the scratch folder, since afterwards the old path could no longer
    // be asked for.
    previous_ = QDir::currentPath();
    // The productivity metrics write their own log under the relative folder "logs".
    QDir::setCurrent(folder_.path());
  }
  void TearDown() override {
    QDir::setCurrent(previous_);
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests({});
  }

  // Lets the scheduler pump until `done` holds or `seconds` pass.
  static bool waitFor(const std::function<bool()>& done, int seconds) { return QTest::qWaitFor(done, seconds * 1000); }

  // Deleted with its contents when the fixture is destroyed, which comes after TearDown has moved
  // the current directory out of it.
  QTemporaryDir folder_;
  QString previous_;
};

// Each stage hangs its handlers first, makes its call, then waits for a flag the handler sets,
// because the answers arrive through the pump and not as return values. The next stage needs the
// object or state the previous one produced, so the order is fixed.
TEST_F(KestrelRoadTest, SineWaveDeviceCalibratesAndFeedsTheNfbClassifier) {
  auto client = Client::create();
  ASSERT_NE(client->handle(), 0);
  EXPECT_FALSE(Client::getVersion().isEmpty());
  client->sendAppVersion2DB(QStringLiteral("1.0.0"));
  bool connected = false;
  std::optional<DisconnectReason> disconnected;
  std::vector<ClientError> errors;
  client->onConnected = [&] { connected = true; };
  client->onDisconnected = [&](DisconnectReason reason) { disconnected = reason; };
  client->onError = [&](ClientError error) { errors.push_back(error); };
  client->connectClientWithAccessTokenAndPlatformAddress(QStringLiteral("road-token"));
  // The wait loops spin the event loop, which lets this tick run client->update(). The handle
  // check skips ticks while the client has no handle.
  auto pump = appScheduler().callEvery(std::chrono::milliseconds(20), [&] {
    if (client->handle() != 0) client->update();
  });
  ASSERT_TRUE(waitFor([&] { return connected; }, 20));

  auto locator = client->chooseDeviceType(BciDeviceType::SinWave);
  // Empty means no answer yet. An empty list still ends the wait and then fails at the search
  // below.
  std::optional<std::vector<DeviceInfo>> devices;
  locator->onDevices = [&](const std::vector<DeviceInfo>& list) { devices = list; };
  locator->requestDevices();
  ASSERT_TRUE(waitFor([&] { return devices.has_value(); }, 20));
  const auto found = std::find_if(devices->begin(), devices->end(), [](const DeviceInfo& info) {
    return info.name == QStringLiteral("sin-wave device");
  });
  ASSERT_NE(found, devices->end());
  EXPECT_EQ(found->type, BciDeviceType::SinWave);

  auto device = locator->lockDevice(found->id);
  std::optional<DeviceMode> mode;
  device->onModeSwitched = [&](DeviceMode m) { mode = m; };
  device->connect();
  ASSERT_TRUE(waitFor([&] { return device->isConnected(); }, 20));
  EXPECT_EQ(device->info()->id, found->id);
  device->switchDeviceMode(DeviceMode::signal);
  // An empty optional compares unequal to signal, so the wait goes on both before the first report
  // and after a report of another mode.
  ASSERT_TRUE(waitFor([&] { return mode == DeviceMode::signal; }, 20));

  auto session = client->createSession(*device);
  bool started = false;
  bool stopped = false;
  session->onStarted = [&] { started = true; };
  session->onStopped = [&] { stopped = true; };
  session->startSession();
  ASSERT_TRUE(waitFor([&] { return started; }, 20));
  EXPECT_FALSE(session->uuid().isEmpty());

  auto calibrator = client->createCalibrator(*session);
  ASSERT_NE(calibrator->handle, 0);
  // Filled on failure as well as success, so a failed calibration ends the wait at once and the
  // checks below show its reason instead of a timeout.
  std::optional<std::pair<std::array<double, 8>, FailReason>> calibration;
  bool calibrationFailed = false;
  calibrator->onCalibrated = [&](KestrelHandle, const std::array<double, 8>& values, FailReason reason, bool failed) {
    calibration = {values, reason};
    calibrationFailed = failed;
  };
  auto metrics = NFBMetrics::create(*session);
  ASSERT_NE(metrics->nfbMetricsHandle, 0);
  auto emotions = NFBEmotions::create(*session);
  ASSERT_NE(emotions->handle, 0);
  emotions->initialize();
  auto cardio = CardioClassifier::create(*session);
  ASSERT_NE(cardio->handle, 0);

  ASSERT_TRUE(waitFor([&] { return calibrator->isCalibratorReady(); }, 20));
  calibrator->startQuickCalibration();
  // Twice the stage's real running time of about 30 s, to leave room for a slow machine.
  ASSERT_TRUE(waitFor([&] { return calibration.has_value(); }, 60));
  EXPECT_EQ(calibration->second, FailReason::None);
  EXPECT_FALSE(calibrationFailed);
  // Index 1 of the eight values is checked; 9.0 to 11.0 passes.
  EXPECT_NEAR(calibration->first[1], 10.0, 1.0) << "IAPF";
  EXPECT_TRUE(calibrator->isCalibrated());

  auto nfb = NFBClassifier::create(*session);
  ASSERT_NE(nfb->handle, 0);
  std::vector<std::vector<FeedbackData>> states;
  // The handlers form a chain: initialization starts the training, and the end of training adds
  // the feedback function. They are set before initialize(), whose return value is checked
  // separately from the event that starts the chain.
  nfb->onNFBInitialized = [&] { nfb->train(); };
  nfb->onNFBTrained = [&] { nfb->addFeedbackFunction(); };
  nfb->onUserStateUpdated = [&](const std::vector<FeedbackData>& list) { states.push_back(list); };
  EXPECT_EQ(nfb->initialize(), NFBCallResult::success);
  // Shorter updates are stored too but don't end the wait; the emptiness test must come first
  // because back() on an empty vector is undefined.
  ASSERT_TRUE(waitFor([&] { return !states.empty() && states.back().size() == 3; }, 30));
  const auto& last = states.back();
  EXPECT_EQ(last[0].type, FeedbackDataType::alpha);
  EXPECT_EQ(last[1].type, FeedbackDataType::beta);
  EXPECT_EQ(last[2].type, FeedbackDataType::theta);

  // Teardown runs from the dependents to their owner: classifiers, session, device, locator,
  // client. The session is destroyed once its stop has been reported.
  if (nfb->isInitialized()) nfb->destroy();
  cardio->destroy();
  emotions->destroy();
  metrics->destroy();
  session->stop();
  ASSERT_TRUE(waitFor([&] { return stopped; }, 20));
  session->destroy();
  device->disconnect();
  device->destroy();
  locator->destroy();
  client->disconnect();
  ASSERT_TRUE(waitFor([&] { return disconnected.has_value(); }, 20));
  EXPECT_EQ(*disconnected, DisconnectReason::userRequested);
  // The pump has to run until the disconnect event is delivered, and must be cancelled before the
  // client it updates is destroyed.
  pump.cancel();
  client->destroy();
  // Checked last, so an error reported at any stage, teardown included, fails the test.
  EXPECT_TRUE(errors.empty());
}

}  // namespace
