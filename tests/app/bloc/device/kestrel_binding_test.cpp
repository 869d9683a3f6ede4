// The binding and its wrappers against the fake device library.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

#include "app/bloc/device/client.h"
#include "app/bloc/device/device.h"
#include "app/bloc/device/emotions_cardio.h"
#include "app/bloc/device/nfb_classifier.h"
#include "app/bloc/device/nfb_metrics.h"
#include "app/bloc/device/session.h"
#include "app/support/fake_kestrel/fake_kestrel.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/my_logger_capture.h"
#include "app_test_paths.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class KestrelBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_kestrel::reset();
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests(QStringLiteral(FAKE_KESTREL_LIBRARY));
  }
  void TearDown() override {
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests({});
    fake_kestrel::reset();
  }

  // A client with a connected device and a session on it.
  void makeSession() {
    client = Client::create();
    locator = client->chooseDeviceType(BciDeviceType::SinWave);
    device = locator->lockDevice(QStringLiteral("sin-1"));
    session = client->createSession(*device);
  }

  static void* pointer(KestrelHandle handle) { return kestrelPointer<void*>(handle); }

  // Runs `raise` inside the next pump of the client.
  void raise(std::function<void()> notification) {
    fake_kestrel::queue(std::move(notification));
    client->update();
  }

  std::shared_ptr<Client> client;
  std::shared_ptr<DeviceLocator> locator;
  std::shared_ptr<Device> device;
  std::shared_ptr<Session> session;
};

std::string messageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const KestrelError& error) {
    return error.what();
  }
  return "<no error>";
}

TEST_F(KestrelBindingTest, AbsentLibraryFailsNamingItAndALaterCallOpensItOnceInPlace) {
  QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(QStringLiteral("libKestrelClient.so"));
  KestrelAPI::setLibraryPathForTests(path);
  EXPECT_THAT(messageOf([] { Client::getVersion(); }), HasSubstr("libKestrelClient.so"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_KESTREL_LIBRARY), path));
  EXPECT_EQ(Client::getVersion(), QStringLiteral("1.0.0-fake"));
}

TEST_F(KestrelBindingTest, LibraryIsNeverOpenedByARelativePath) {
  KestrelAPI::setLibraryPathForTests(QStringLiteral("libKestrelClient.so"));
  EXPECT_THAT(messageOf([] { Client::getVersion(); }), HasSubstr("relative"));
}

TEST_F(KestrelBindingTest, MissingExportFailsOnlyTheOperationsThatNeedIt) {
  KestrelAPI::setLibraryPathForTests(QStringLiteral(FAKE_KESTREL_LACKING_LIBRARY));
  auto lacking = Client::create();
  ASSERT_NE(lacking->handle(), 0);
  EXPECT_THAT(messageOf([&] { lacking->sendAppVersion2DB(QStringLiteral("1.2.3")); }),
              HasSubstr("kvCClient_SetAppVersion"));
  EXPECT_THAT(messageOf([&] { lacking->sendAppVersion2DB(QStringLiteral("1.2.3")); }),
              HasSubstr("kvCClient_SetAppVersion"));
  EXPECT_NO_THROW(lacking->update());
}

TEST_F(KestrelBindingTest, WrappersInstallTheirEntriesInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> calls;
  };
  makeSession();
  const std::vector<Case> cases = {
      {"client",
       [] { Client::create(); },
       {"kvCClient_CreateWithName", "kvCClient_GetOnConnectedEvent", "kvCClientDelegate_Set",
        "kvCClient_GetOnRefreshAccessTokenRequestedEvent", "kvCClientDelegate_Set", "kvCClient_GetOnErrorEvent",
        "kvCClientDelegateError_Set", "kvCClient_GetOnDisconnectedEvent", "kvCClientDelegateDisconnectReason_Set"}},
      {"device",
       [this] { locator->lockDevice(QStringLiteral("x")); },
       {"kvCDeviceLocator_CreateDevice", "kvCDevice_GetOnConnectionStateChangedEvent",
        "kvCDeviceDelegateConnectionState_Set", "kvCDevice_GetOnBatteryChargeEvent",
        "kvCDeviceDelegateBatteryCharge_Set", "kvCDevice_GetOnResistancesEvent", "kvCDeviceDelegateResistances_Set",
        "kvCDevice_GetOnModeSwitchedEvent", "kvCDeviceDelegateMode_Set"}},
      {"session",
       [this] { client->createSession(*device); },
       {"kvCClient_CreateSessionWithError", "kvCSession_GetOnSessionStartedEvent", "kvCSessionDelegate_Set",
        "kvCSession_GetOnSessionStoppedEvent", "kvCSessionDelegate_Set", "kvCSession_GetOnErrorEvent",
        "kvCSessionDelegateSessionError_Set"}},
      {"emotions",
       [this] { NFBEmotions::create(*session); },
       {"kvCEmotions_Create", "kvCSession_GetSessionUUID", "kvCString_CStr", "kvCString_Free",
        "kvCEmotions_GetOnEmotionalStatesUpdateEvent", "kvCEmotionsDelegateEmotionalStatesUpdate_Set"}},
      {"cardio",
       [this] { CardioClassifier::create(*session); },
       {"kvCCardio_Create", "kvCCardio_Initialize", "kvCCardio_GetOnIndexesUpdateEvent",
        "kvCCardioDelegateIndexesUpdate_Set"}},
      {"nfb",
       [this] { NFBClassifier::create(*session); },
       {"kvCNFB_Create", "kvCNFB_GetOnInitializedEvent", "kvCNFB_GetOnUserStateChangedEvent", "kvCNFB_GetOnErrorEvent",
        "kvCNFB_GetOnModelTrainedEvent", "kvCNFBDelegate_Set", "kvCNFBDelegateNFBUserState_Set",
        "kvCNFBDelegateString_Set", "kvCNFBDelegate_Set"}},
      {"calibrator",
       [this] { client->createCalibrator(*session); },
       {"kvCNFBCalibrator_CreateOrGet", "kvCNFBCalibrator_GetOnReadyToCalibrate",
        "kvCNFBCalibratorDelegateReadyToCalibrate_Set", "kvCNFBCalibrator_GetOnIndividualNFBCalibratedEvent",
        "kvCNFBCalibratorDelegateIndividualNFBCalibrated_Set"}},
      {"metrics",
       [this] { NFBMetrics::create(*session); },
       {"kvCSession_GetSessionUUID",
        "kvCString_CStr",
        "kvCString_Free",
        "kvCNFBMetricsProductivity_Create",
        "kvCNFBMetricsProductivity_GetOnUpdateEvent_1min",
        "kvCNFBMetricsProductivity_UpdateEvent_Set",
        "kvCNFBMetricsProductivity_GetOnUpdateEvent_5min",
        "kvCNFBMetricsProductivity_UpdateEvent_Set",
        "kvCNFBMetricsProductivity_GetOnUpdateEvent_15min",
        "kvCNFBMetricsProductivity_UpdateEvent_Set",
        "kvCNFBMetricsProductivity_GetOnUpdateEvent_30min",
        "kvCNFBMetricsProductivity_UpdateEvent_Set",
        "kvCNFBMetricsProductivity_GetOnUpdateEvent_60min",
        "kvCNFBMetricsProductivity_UpdateEvent_Set",
        "kvCNFBMetricsProductivity_GetOnIndividualMeasuredEvent",
        "kvCNFBMetricsProductivity_IndividualMeasuredEvent_Set",
        "kvCNFBMetricsProductivity_GetOnArtifactsEvent",
        "kvCNFBMetricsProductivity_ArtifactsEvent_Set",
        "kvCNFBMetricsProductivity_GetOnTrainingInfoEvent",
        "kvCNFBMetricsProductivity_TrainingInfoEvent_Set",
        "kvCNFBMetricsProductivity_GetOnBaselineCalibratedEvent",
        "kvCNFBMetricsProductivity_CalibratedEvent_Set",
        "kvCNFBMetricsProductivity_GetOnInitialBaselineCalibratedEvent",
        "kvCNFBMetricsProductivity_InitialBaselineCalibratedEvent_Set",
        "kvCNFBMetricsProductivity_GetOnProductivityValuesEvent",
        "kvCNFBMetricsProductivity_ValuesEvent_Set"}},
  };
  for (const auto& c : cases) {
    const auto before = fake_kestrel::callLog().size();
    c.make();
    const auto log = fake_kestrel::callLog();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()), c.calls)
        << c.name;
  }
}

TEST_F(KestrelBindingTest, TheMetricsLogIntoTheDataFolderWhereverTheProgramWasStarted) {
  makeSession();
  QTemporaryDir root;
  const QString launched = root.filePath(QStringLiteral("read-only"));
  ASSERT_TRUE(QDir().mkpath(launched));
  QFile::setPermissions(launched, QFile::ReadOwner | QFile::ExeOwner);
  const QString data = root.filePath(QStringLiteral("data"));
  QFile blocker(root.filePath(QStringLiteral("file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  const QString savedFolder = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(launched));
  lumaro::test::CapturedLogs logs;
  QString folder, unmade;
  {
    lumaro::test::ScopedEnv home("XDG_DATA_HOME", data.toUtf8().constData());
    NFBMetrics::create(*session);
    folder = QString::fromStdString(fake_kestrel::lastText("kvCNFBMetricsProductivity_Create"));
  }
  {
    // A data folder that cannot be made: the failure is logged and the library is asked.
    lumaro::test::ScopedEnv home("XDG_DATA_HOME", blocker.fileName().toUtf8().constData());
    NFBMetrics::create(*session);
    unmade = QString::fromStdString(fake_kestrel::lastText("kvCNFBMetricsProductivity_Create"));
  }
  QDir::setCurrent(savedFolder);
  QFile::setPermissions(launched, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  EXPECT_TRUE(folder.startsWith(data + u'/') && folder.endsWith(QStringLiteral("/logs"))) << folder.toStdString();
  EXPECT_TRUE(QFileInfo(folder).isDir()) << "made before the library is asked";
  EXPECT_FALSE(QFileInfo::exists(launched + QStringLiteral("/logs"))) << "nothing is dropped where it started";
  EXPECT_EQ(fake_kestrel::calls("kvCNFBMetricsProductivity_Create"), 2);
  EXPECT_TRUE(unmade.startsWith(blocker.fileName())) << unmade.toStdString();
  EXPECT_TRUE(logs.lines.join(u'\n').contains(QStringLiteral("could not be created")))
      << logs.lines.join(u'\n').toStdString();
}

TEST_F(KestrelBindingTest, EmptyHandlesRaiseTheirMessagesWithoutCallingTheLibrary) {
  makeSession();
  auto metrics = NFBMetrics::create(*session);
  auto emotions = NFBEmotions::create(*session);
  auto nfb = NFBClassifier::create(*session);
  auto calibrator = client->createCalibrator(*session);
  metrics->destroy();
  emotions->destroy();
  nfb->destroy();
  session->destroy();
  locator->destroy();
  device->destroy();
  client->destroy();
  const auto emptyCalibrator = Calibrator::create(0);
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[&] { client->connectClientWithAccessTokenAndPlatformAddress(QStringLiteral("t")); },
       "connectWithAdress Empty handle"},
      {[&] { client->update(); }, "update Empty handle"},
      {[&] { client->refreshToken(QStringLiteral("t")); }, "refreshToken Empty handle"},
      {[&] { client->chooseDeviceType(BciDeviceType::OrvaneAny); }, "chooseDeviceType Empty handle"},
      {[&] { client->disconnect(); }, "disconnect Empty handle"},
      {[&] { client->destroy(); }, "client destroy Empty handle"},
      {[&] { client->createSession(*device); }, "createSession Empty handle"},
      {[&] { client->createCalibrator(*session); }, "session start Empty handle"},
      {[&] { locator->requestDevices(); }, "requestDevices Empty handle"},
      {[&] { locator->lockDevice(QStringLiteral("x")); }, "lockDevice Empty handle"},
      {[&] { locator->destroy(); }, "Locator destroy Empty handle"},
      {[&] { device->connect(); }, "connect Empty handle"},
      {[&] { device->switchDeviceMode(DeviceMode::signal); }, "switchDeviceMode Empty handle"},
      {[&] { device->firmwareVersionReceived(); }, "Empty handle"},
      {[&] { device->getFirmwareVersion(); }, "Empty handle"},
      {[&] { session->startSession(); }, "session start Empty handle"},
      {[&] { session->stop(); }, "session stop Empty handle"},
      {[&] { session->uuid(); }, "uuid Empty handle"},
      {[&] { session->destroy(); }, "session destroy Empty handle"},
      {[&] { NFBMetrics::create(*session); }, "Empty session nfbMetricsHandle"},
      {[&] { metrics->destroy(); }, "nfb metrics destroy Empty nfbMetricsHandle"},
      {[&] { NFBEmotions::create(*session); }, "Empty session handle"},
      {[&] { emotions->initialize(); }, "emotions initialize Empty handle"},
      {[&] { emotions->destroy(); }, "emotions destroy Empty handle"},
      {[&] { CardioClassifier::create(*session); }, "Empty session handle"},
      {[&] { NFBClassifier::create(*session); }, "Empty session handle"},
      {[&] { nfb->initialize(); }, "initialize Empty handle"},
      {[&] { nfb->train(); }, "train Empty handle"},
      {[&] { nfb->addFeedbackFunction(); }, "train Empty handle"},
      {[&] { nfb->destroy(); }, "nfb destroy Empty handle"},
      {[&] { emptyCalibrator->isCalibratorReady(); }, "session start Empty handle"},
      {[&] { emptyCalibrator->isCalibrated(); }, "session start Empty handle"},
      {[&] { emptyCalibrator->startQuickCalibration(); }, "session start Empty handle"},
  };
  const auto before = fake_kestrel::callLog().size();
  for (const auto& c : cases) EXPECT_EQ(messageOf(c.call), c.message);
  // The neutral answers of the empty handle.
  EXPECT_FALSE(device->isConnected());
  EXPECT_FALSE(device->info().has_value());
  EXPECT_NO_THROW(device->disconnect());
  EXPECT_NO_THROW(device->destroy());
  EXPECT_FALSE(nfb->isInitialized());
  EXPECT_NO_THROW(metrics->startCalibration());
  EXPECT_NO_THROW(metrics->resetAccumulatedFatigue());
  EXPECT_NO_THROW(emotions->startEmotionCalibration());
  EXPECT_NO_THROW(client->sendAppVersion2DB(QStringLiteral("1")));
  EXPECT_EQ(fake_kestrel::callLog().size(), before);
  // Only the calibrator stays registered: it has no end of its own.
  EXPECT_EQ(KestrelAPI::obj().size(), 1u);
}

TEST_F(KestrelBindingTest, CreateCallsThatGiveNothingLeaveTheWrapperEmptyAndUnregistered) {
  makeSession();
  const auto registered = KestrelAPI::obj().size();
  fake_kestrel::setResult("kvCNFBMetricsProductivity_Create", 0);
  fake_kestrel::setResult("kvCEmotions_Create", 0);
  fake_kestrel::setResult("kvCCardio_Create", 0);
  fake_kestrel::setResult("kvCNFB_Create", 0);
  fake_kestrel::setResult("kvCNFBCalibrator_CreateOrGet", 0);
  EXPECT_EQ(NFBMetrics::create(*session)->nfbMetricsHandle, 0);
  EXPECT_EQ(NFBEmotions::create(*session)->handle, 0);
  EXPECT_EQ(CardioClassifier::create(*session)->handle, 0);
  EXPECT_EQ(NFBClassifier::create(*session)->handle, 0);
  EXPECT_EQ(client->createCalibrator(*session)->handle, 0);
  EXPECT_EQ(fake_kestrel::calls("kvCCardio_Initialize"), 0);
  fake_kestrel::setResult("kvCClient_CreateSessionWithError", 0);
  EXPECT_EQ(messageOf([&] { client->createSession(*device); }), "Failed to create session");
  fake_kestrel::setResult("kvCDeviceLocator_CreateDevice", 0);
  EXPECT_EQ(messageOf([&] { locator->lockDevice(QStringLiteral("x")); }), "Failed to lock device");
  fake_kestrel::setResult("kvCClient_ChooseDeviceType", 0);
  EXPECT_EQ(messageOf([&] { client->chooseDeviceType(BciDeviceType::OrvaneAny); }), "Cannot create DeviceLocator");
  fake_kestrel::setResult("kvCClient_CreateWithName", 0);
  const auto calls = fake_kestrel::callLog().size();
  auto empty = Client::create();
  EXPECT_EQ(empty->handle(), 0);
  EXPECT_EQ(fake_kestrel::callLog().size(), calls + 1);  // only the create call
  EXPECT_EQ(KestrelAPI::obj().size(), registered);
}

TEST_F(KestrelBindingTest, ClientNotificationsReachItsHandlersAndUnknownCodesAreDropped) {
  client = Client::create();
  std::vector<std::string> seen;
  client->onConnected = [&] { seen.push_back("connected"); };
  client->onTokenRefreshRequested = [&] { seen.push_back("token"); };
  client->onError = [&](ClientError e) { seen.push_back(enumText(e).toStdString()); };
  client->onDisconnected = [&](DisconnectReason r) { seen.push_back(enumText(r).toStdString()); };
  auto* c = pointer(client->handle());
  raise([c] {
    fake_kestrel::callbackAs<kvCClientDelegate>(c, "kvCClient_GetOnConnectedEvent")(static_cast<kvCClient>(c));
    fake_kestrel::callbackAs<kvCClientDelegate>(
        c, "kvCClient_GetOnRefreshAccessTokenRequestedEvent")(static_cast<kvCClient>(c));
    for (int code : {0, 1, 2, 3, 4, 5, 6})
      fake_kestrel::callbackAs<kvCClientDelegateError>(c, "kvCClient_GetOnErrorEvent")(static_cast<kvCClient>(c), code);
  });
  client->disconnect();
  auto disconnected = [c](int reason) {
    return [c, reason] {
      fake_kestrel::callbackAs<kvCClientDelegateDisconnectReason>(c, "kvCClient_GetOnDisconnectedEvent")(
          static_cast<kvCClient>(c), reason);
    };
  };
  raise(disconnected(0));
  EXPECT_THAT(seen,
              ElementsAre("connected", "token", "ClientError.failedToConnect", "ClientError.failedToInitConnection",
                          "ClientError.failedToInitialize", "ClientError.deviceError", "ClientError.uploadsWait",
                          "ClientError.recordingFallsBehind", "DisconnectReason.userRequested"));
  auto keep = client;
  client->destroy();
  disconnected(2)();  // after destroy the handle is unknown
  EXPECT_EQ(seen.size(), 9u);
}

TEST_F(KestrelBindingTest, DeviceTypeCodesMapByTheRuleAndCodesPastTheTypesDropTheList) {
  client = Client::create();
  locator = client->chooseDeviceType(BciDeviceType::SinWave);
  EXPECT_EQ(fake_kestrel::lastText("kvCClient_ChooseDeviceType"), "100");
  std::optional<std::vector<DeviceInfo>> got;
  locator->onDevices = [&](const std::vector<DeviceInfo>& list) { got = list; };
  auto* l = pointer(locator->handle());
  for (int code = 0; code <= 105; ++code) {
    got.reset();
    const auto list = fake_kestrel::makeInfoList({{"id", "name", code}});
    raise([l, list] {
      fake_kestrel::callbackAs<kvCDeviceLocatorDelegateDeviceInfoList>(l, "kvCDeviceLocator_GetOnDevicesEvent")(
          static_cast<kvCDeviceLocator>(l), list, 0);
    });
    std::optional<BciDeviceType> expected;
    if (code <= 10) expected = static_cast<BciDeviceType>(code);
    if (code >= 100 && code <= 104) expected = static_cast<BciDeviceType>(code - 94);
    if (expected) {
      ASSERT_TRUE(got && got->size() == 1) << code;
      EXPECT_EQ(got->front().type, *expected) << code;
    } else {
      EXPECT_FALSE(got.has_value()) << code;
    }
  }
  EXPECT_EQ(deviceTypeFromCode(0), BciDeviceType::OrvaneBand);
  EXPECT_EQ(deviceTypeFromCode(5), BciDeviceType::OrvaneVexilla);
  EXPECT_EQ(deviceTypeFromCode(101), BciDeviceType::Noise);
  EXPECT_EQ(deviceTypeFromCode(103), BciDeviceType::FileDevice);
  EXPECT_EQ(deviceTypeFromCode(104), BciDeviceType::Unknown);
}

TEST_F(KestrelBindingTest, DevicesWithoutAListOrWithNoEntriesArriveAsAnEmptyList) {
  client = Client::create();
  locator = client->chooseDeviceType(BciDeviceType::OrvaneAny);
  std::vector<std::size_t> sizes;
  locator->onDevices = [&](const std::vector<DeviceInfo>& list) { sizes.push_back(list.size()); };
  auto* l = pointer(locator->handle());
  const auto empty = fake_kestrel::makeInfoList({});
  const auto two = fake_kestrel::makeInfoList({{"a", "Gerät α", 0}, {"b", "sin-wave device", 100}});
  std::vector<DeviceInfo> last;
  raise([l, empty, two] {
    auto fn = fake_kestrel::callbackAs<kvCDeviceLocatorDelegateDeviceInfoList>(l, "kvCDeviceLocator_GetOnDevicesEvent");
    fn(static_cast<kvCDeviceLocator>(l), nullptr, 1);
    fn(static_cast<kvCDeviceLocator>(l), empty, 0);
    fn(static_cast<kvCDeviceLocator>(l), two, 0);
  });
  EXPECT_THAT(sizes, ElementsAre(0u, 0u, 2u));
  locator->onDevices = [&](const std::vector<DeviceInfo>& list) { last = list; };
  raise([l, two] {
    fake_kestrel::callbackAs<kvCDeviceLocatorDelegateDeviceInfoList>(l, "kvCDeviceLocator_GetOnDevicesEvent")(
        static_cast<kvCDeviceLocator>(l), two, 0);
  });
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].name, QStringLiteral("Gerät α"));
  EXPECT_EQ(last[1].id, QStringLiteral("b"));
  EXPECT_EQ(fake_kestrel::stringsMade(), fake_kestrel::stringsFreed());
}

TEST_F(KestrelBindingTest, ANewLocatorUnderTheSameHandleReplacesTheOldOne) {
  client = Client::create();
  auto first = client->chooseDeviceType(BciDeviceType::OrvaneAny);
  int firstCalls = 0;
  int secondCalls = 0;
  first->onDevices = [&](const std::vector<DeviceInfo>&) { ++firstCalls; };
  auto second = DeviceLocator::create(first->handle());
  second->onDevices = [&](const std::vector<DeviceInfo>&) { ++secondCalls; };
  auto* l = pointer(first->handle());
  raise([l] {
    fake_kestrel::callbackAs<kvCDeviceLocatorDelegateDeviceInfoList>(l, "kvCDeviceLocator_GetOnDevicesEvent")(
        static_cast<kvCDeviceLocator>(l), nullptr, 0);
  });
  EXPECT_EQ(firstCalls, 0);
  EXPECT_EQ(secondCalls, 1);
}

TEST_F(KestrelBindingTest, TextsAreReadOnceFreedOnceAndPassUnchangedAsUtf8) {
  makeSession();
  fake_kestrel::setText("kvCSession_GetSessionUUID", "Sitzung-ä-✓");
  const int made = fake_kestrel::stringsMade();
  EXPECT_EQ(session->uuid(), QStringLiteral("Sitzung-ä-✓"));
  EXPECT_EQ(session->uuid(), QStringLiteral("Sitzung-ä-✓"));
  EXPECT_EQ(fake_kestrel::stringsMade(), made + 2);
  EXPECT_EQ(fake_kestrel::stringsFreed(), fake_kestrel::stringsMade());
  locator->destroy();
  locator = client->chooseDeviceType(BciDeviceType::OrvaneAny);
  locator->lockDevice(QStringLiteral("Gerät-✓"));
  EXPECT_EQ(fake_kestrel::lastText("kvCDeviceLocator_CreateDevice"), "Gerät-✓");
  // A null string object is never read or freed.
  fake_kestrel::setResult("kvCDevice_GetFirmwareVersion", 0);
  const int freed = fake_kestrel::stringsFreed();
  const int reads = fake_kestrel::calls("kvCString_CStr");
  EXPECT_FALSE(device->getFirmwareVersion().has_value());
  EXPECT_EQ(fake_kestrel::stringsFreed(), freed);
  EXPECT_EQ(fake_kestrel::calls("kvCString_CStr"), reads);
}

TEST_F(KestrelBindingTest, TheAccessTokenReachesTheLibraryButNoConsoleOrTraceLine) {
  client = Client::create();
  QStringList lines;
  auto subscription = addKestrelLineSink([&](const QString& line) { lines << line; });
  const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2VjcmV0c2lnbmF0dXJl");
  client->connectClientWithAccessTokenAndPlatformAddress(token);
  client->refreshToken(token);
  EXPECT_EQ(fake_kestrel::lastText("kvCClient_ConnectWithAccessTokenAndPlatformAddress"), token.toStdString());
  EXPECT_EQ(fake_kestrel::lastText("address"), "inproc://kestrel");
  EXPECT_EQ(fake_kestrel::lastText("kvCClient_RefreshToken"), token.toStdString());
  ASSERT_FALSE(lines.isEmpty());
  for (const auto& line : lines) EXPECT_FALSE(line.contains(token)) << line.toStdString();
  EXPECT_TRUE(lines.join('\n').contains(QStringLiteral(" - address: inproc://kestrel")));
}

TEST_F(KestrelBindingTest, DeviceReadsItsRecordOnceAndDeliversItsNotifications) {
  makeSession();
  fake_kestrel::setDeviceInfo({"sin-1", "sin-wave device", 100});
  device->connect();
  device->connect();
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_GetInfo"), 1);
  device->loadInfo({QStringLiteral("other"), QStringLiteral("loaded"), BciDeviceType::OrvaneBand});
  EXPECT_EQ(device->info()->name, QStringLiteral("loaded"));
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_GetInfo"), 1);
  device->switchDeviceMode(DeviceMode::startPPG);
  EXPECT_EQ(fake_kestrel::lastText("kvCDevice_SwitchMode"), "6");
  fake_kestrel::setResult("kvCDevice_FirmwareVersionReceived", 0);
  EXPECT_FALSE(device->getFirmwareVersion().has_value());
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_GetFirmwareVersion"), 0);

  std::vector<std::string> seen;
  device->onConnectionStateChanged = [&](int s) { seen.push_back("state " + std::to_string(s)); };
  device->onBatteryCharge = [&](int p) { seen.push_back("battery " + std::to_string(p)); };
  device->onModeSwitched = [&](DeviceMode m) { seen.push_back(enumText(m).toStdString()); };
  device->onResistances = [&](const std::vector<Resistance>& list) {
    std::string text = "resistances";
    for (const auto& r : list) text += " " + r.channelName.toStdString() + "=" + std::to_string(int(r.ohms));
    seen.push_back(text);
  };
  auto* d = pointer(device->handle());
  const auto none = fake_kestrel::makeResistances({});
  const auto two = fake_kestrel::makeResistances({{"O1", 1500.5f}, {"T3", 2e6f}});
  raise([d, none, two] {
    auto dev = static_cast<kvCDevice>(d);
    fake_kestrel::callbackAs<kvCDeviceDelegateConnectionState>(d, "kvCDevice_GetOnConnectionStateChangedEvent")(dev, 1);
    fake_kestrel::callbackAs<kvCDeviceDelegateBatteryCharge>(d, "kvCDevice_GetOnBatteryChargeEvent")(dev, 87);
    auto mode = fake_kestrel::callbackAs<kvCDeviceDelegateMode>(d, "kvCDevice_GetOnModeSwitchedEvent");
    mode(dev, 8);
    mode(dev, 9);
    auto res = fake_kestrel::callbackAs<kvCDeviceDelegateResistances>(d, "kvCDevice_GetOnResistancesEvent");
    res(dev, none);
    res(dev, two);
  });
  EXPECT_THAT(seen, ElementsAre("state 1", "battery 87", "DeviceMode.signalAndResist", "resistances",
                                "resistances O1=1500 T3=2000000"));
  device->destroy();
  QStringList lines;
  auto subscription = addKestrelLineSink([&](const QString& line) { lines << line; });
  device->destroy();
  EXPECT_THAT(lines, ElementsAre(QStringLiteral("Device destroy Empty handle")));
  EXPECT_FALSE(device->isConnected());
}

// A record laid out from its bytes, as the library hands it over.
template <typename Record>
Record fromBytes(const std::vector<std::uint8_t>& bytes) {
  Record record{};
  EXPECT_EQ(bytes.size(), sizeof(Record));
  std::memcpy(&record, bytes.data(), sizeof(Record));
  return record;
}

template <typename T>
void put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

TEST_F(KestrelBindingTest, ProductivityRecordsArriveFieldByFieldFromTheirBytes) {
  makeSession();
  auto metrics = NFBMetrics::create(*session);
  std::vector<std::string> seen;
  metrics->onNfbIndividualUserIndexes = [&](KestrelHandle, double iaf, double iapf, double power, double begin,
                                            double end, int relax, int stress, double relaxB, double fatigueB,
                                            double gravityB, double concB, int code) {
    seen.push_back(QStringLiteral("indexes %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12")
                       .arg(iaf)
                       .arg(iapf)
                       .arg(power)
                       .arg(begin)
                       .arg(end)
                       .arg(relax)
                       .arg(stress)
                       .arg(relaxB)
                       .arg(fatigueB)
                       .arg(gravityB)
                       .arg(concB)
                       .arg(code)
                       .toStdString());
  };
  metrics->onNfbArtifacts = [&](KestrelHandle, const std::vector<int>& flags, std::int64_t count, std::int64_t time) {
    std::string text = "artifacts";
    for (int f : flags) text += " " + std::to_string(f);
    seen.push_back(text + " / " + std::to_string(count) + " @" + std::to_string(time));
  };
  metrics->onNfbMetricsProductivity = [&](KestrelHandle, double f, double g, double c, double r, double a, int code) {
    seen.push_back(
        QStringLiteral("values %1 %2 %3 %4 %5 %6").arg(f).arg(g).arg(c).arg(r).arg(a).arg(code).toStdString());
  };
  metrics->onBaselinesForPomodoro = [&](KestrelHandle, double a, double b, double c, double d, double e, double f) {
    seen.push_back(
        QStringLiteral("baselines %1 %2 %3 %4 %5 %6").arg(a).arg(b).arg(c).arg(d).arg(e).arg(f).toStdString());
  };
  metrics->onNfbMetrics15mChanged = [&](KestrelHandle h, double v) {
    seen.push_back(QStringLiteral("15m %1 %2").arg(h == metrics->nfbMetricsHandle).arg(v).toStdString());
  };
  metrics->onNfbTrainings = [&](KestrelHandle, double a, double b) {
    seen.push_back(QStringLiteral("trainings %1 %2").arg(a).arg(b).toStdString());
  };

  std::vector<std::uint8_t> indexBytes(44, 0);
  for (std::size_t i = 0; i < 5; ++i) put(indexBytes, i * 4, float(i + 1));
  indexBytes[20] = 200;
  indexBytes[21] = 7;
  for (std::size_t i = 0; i < 4; ++i) put(indexBytes, 24 + i * 4, float(10 + i));
  put(indexBytes, 40, std::int32_t{3});
  const auto indexes = fromBytes<kvCNFBMetricsProductivityIndividualIndexes>(indexBytes);

  std::vector<std::uint8_t> valueBytes(24, 0);
  for (std::size_t i = 0; i < 5; ++i) put(valueBytes, i * 4, float(0.5 * double(i + 1)));
  put(valueBytes, 20, std::int32_t{-4});
  const auto values = fromBytes<kvCNFBMetricsProductivityValues>(valueBytes);

  std::vector<std::uint8_t> baselineBytes(24, 0);
  for (std::size_t i = 0; i < 6; ++i) put(baselineBytes, i * 4, float(i + 1));
  const auto baselines = fromBytes<kvCNFBMetricsProductivityBaselines>(baselineBytes);

  const std::uint8_t flags[] = {0x00, 0xFF, 0x01};
  std::vector<std::uint8_t> artifactBytes(24, 0);
  put(artifactBytes, 0, &flags[0]);
  put(artifactBytes, 8, std::int64_t{3});
  put(artifactBytes, 16, std::int64_t{1700000000123});
  const auto artifacts = fromBytes<kvCNFBUserArtifacts>(artifactBytes);
  kvCNFBUserArtifacts noArtifacts{nullptr, 0, 42};

  auto* m = pointer(metrics->nfbMetricsHandle);
  raise([&] {
    auto handle = static_cast<kvCNFBMetricsProductivity>(m);
    fake_kestrel::callbackAs<kvCNFBMetricsProductivityDelegateIndividual>(
        m, "kvCNFBMetricsProductivity_GetOnIndividualMeasuredEvent")(handle, &indexes);
    auto artifactsFn = fake_kestrel::callbackAs<kvCNFBMetricsProductivityDelegateArtifacts>(
        m, "kvCNFBMetricsProductivity_GetOnArtifactsEvent");
    artifactsFn(handle, &artifacts);
    artifactsFn(handle, &noArtifacts);
    fake_kestrel::callbackAs<kvCNFBMetricsProductivityDelegateValues>(
        m, "kvCNFBMetricsProductivity_GetOnProductivityValuesEvent")(handle, &values);
    fake_kestrel::callbackAs<kvCNFBMetricsProductivityDelegateBaselines>(
        m, "kvCNFBMetricsProductivity_GetOnInitialBaselineCalibratedEvent")(handle, &baselines);
    fake_kestrel::callbackAs<kvCNFBMetricsProductivityDelegateFloat>(
        m, "kvCNFBMetricsProductivity_GetOnUpdateEvent_15min")(handle, 0.25f);
    fake_kestrel::callbackAs<kvCNFBMetricsProductivityDelegateTrainingInfo>(
        m, "kvCNFBMetricsProductivity_GetOnTrainingInfoEvent")(handle, 1.5f, 2.5f);
  });
  EXPECT_THAT(seen, ElementsAre("indexes 1 2 3 4 5 200 7 10 11 12 13 3", "artifacts 0 -1 1 / 3 @1700000000123",
                                "artifacts / 0 @42", "values 0.5 1 1.5 2 2.5 -4", "baselines 1 2 3 4 5 6", "15m 1 0.25",
                                "trainings 1.5 2.5"));
  metrics->resetAccumulatedFatigue();
  EXPECT_EQ(fake_kestrel::calls("kvCNFBMetricsProductivity_ResetAccumulatedFatigue"), 1);
  metrics->destroy();
  EXPECT_EQ(messageOf([&] { metrics->destroy(); }), "nfb metrics destroy Empty nfbMetricsHandle");
  EXPECT_EQ(fake_kestrel::calls("kvCNFBMetricsProductivity_Destroy"), 1);
}

TEST_F(KestrelBindingTest, EmotionsAndCardioRecordsArriveFromTheirBytes) {
  makeSession();
  auto emotions = NFBEmotions::create(*session);
  auto cardio = CardioClassifier::create(*session);
  std::vector<std::string> seen;
  emotions->onNfbEmotionsChanged = [&](KestrelHandle h, double f, double c, double t, double a, double s) {
    const EmotionsData data{f / 100, c / 100, t / 100, a / 100, s / 100};
    seen.push_back(QStringLiteral("emotions %1 %2 %3 %4 %5 %6")
                       .arg(h == emotions->handle)
                       .arg(data.focus)
                       .arg(data.calmness)
                       .arg(data.tension)
                       .arg(data.anger)
                       .arg(data.selfControl)
                       .toStdString());
  };
  cardio->onCardioStateChanged = [&](double hr, double si, double ki, bool artifacted) {
    seen.push_back(QStringLiteral("cardio %1 %2 %3 %4").arg(hr).arg(si).arg(ki).arg(artifacted).toStdString());
  };
  std::vector<std::uint8_t> emotionBytes(20, 0);
  const float emotionValues[] = {50, 20, 10, 5, 70};
  for (std::size_t i = 0; i < 5; ++i) put(emotionBytes, i * 4, emotionValues[i]);
  const auto states = fromBytes<kvCEmotionalStates>(emotionBytes);
  std::vector<std::uint8_t> cardioBytes(16, 0);
  put(cardioBytes, 0, 72.0f);
  put(cardioBytes, 4, 150.0f);
  put(cardioBytes, 8, 3.5f);
  cardioBytes[12] = 2;
  kvCCardioData cardioRecord;
  std::memcpy(&cardioRecord, cardioBytes.data(), sizeof cardioRecord);
  auto* e = pointer(emotions->handle);
  auto* c = pointer(cardio->handle);
  raise([&] {
    fake_kestrel::callbackAs<kvCEmotionsDelegateEmotionalStatesUpdate>(
        e, "kvCEmotions_GetOnEmotionalStatesUpdateEvent")(static_cast<kvCEmotions>(e), &states);
    fake_kestrel::callbackAs<kvCCardioDelegateIndexesUpdate>(c, "kvCCardio_GetOnIndexesUpdateEvent")(
        static_cast<kvCCardio>(c), cardioRecord);
  });
  EXPECT_THAT(seen, ElementsAre("emotions 1 0.5 0.2 0.1 0.05 0.7", "cardio 72 150 3.5 1"));
  emotions->initialize();
  EXPECT_EQ(fake_kestrel::calls("kvCEmotions_Initialize"), 1);
  cardio->destroy();
  cardio->destroy();
  EXPECT_EQ(fake_kestrel::calls("kvCCardio_Destroy"), 1);
}

TEST_F(KestrelBindingTest, UserStatesAreTypedByPositionAndTooManyValuesAreDropped) {
  makeSession();
  auto nfb = NFBClassifier::create(*session);
  EXPECT_EQ(nfb->initialize(), NFBCallResult::success);
  fake_kestrel::setResult("kvCNFB_Train", 2);
  EXPECT_EQ(nfb->train(), NFBCallResult::modelIsNotTrained);
  fake_kestrel::setResult("kvCNFB_AddFeedbackFunction", 1);
  nfb->addFeedbackFunction();
  std::vector<std::string> added;
  for (const auto& call : fake_kestrel::callLog())
    if (call.starts_with("kvCNFB_AddFeedbackFunction")) added.push_back(call);
  EXPECT_THAT(added, ElementsAre("kvCNFB_AddFeedbackFunction:alpha", "kvCNFB_AddFeedbackFunction:beta",
                                 "kvCNFB_AddFeedbackFunction:theta"));
  std::vector<std::string> seen;
  nfb->onUserStateUpdated = [&](const std::vector<FeedbackData>& list) {
    std::string text = "state";
    for (const auto& f : list)
      text += " " + enumText(f.type).toStdString() + "=" + QString::number(f.value).toStdString();
    seen.push_back(text);
  };
  nfb->onNFBError = [&](const QString& text) { seen.push_back("error " + text.toStdString()); };
  const float two[] = {0.25f, 0.5f};
  const float four[] = {1, 2, 3, 4};
  const kvCNFBUserState none{nullptr, 0, 1};
  const kvCNFBUserState pair{two, 2, 2};
  const kvCNFBUserState many{four, 4, 3};
  auto* n = pointer(nfb->handle);
  raise([&] {
    auto fn = fake_kestrel::callbackAs<kvCNFBDelegateNFBUserState>(n, "kvCNFB_GetOnUserStateChangedEvent");
    fn(static_cast<kvCNFB>(n), &none);
    fn(static_cast<kvCNFB>(n), &pair);
    fn(static_cast<kvCNFB>(n), &many);
    fake_kestrel::callbackAs<kvCNFBDelegateString>(n, "kvCNFB_GetOnErrorEvent")(static_cast<kvCNFB>(n), "Fehler ✗");
  });
  EXPECT_THAT(seen,
              ElementsAre("state", "state FeedbackDataType.alpha=0.25 FeedbackDataType.beta=0.5", "error Fehler ✗"));
  nfb->destroy();
  EXPECT_EQ(messageOf([&] { nfb->addFeedbackFunction(); }), "train Empty handle");
}

TEST_F(KestrelBindingTest, CalibrationResultsCarryValuesOrZerosWithTheirReason) {
  makeSession();
  auto calibrator = client->createCalibrator(*session);
  std::vector<std::string> seen;
  calibrator->onCalibrated = [&](KestrelHandle, const std::array<double, 8>& v, FailReason reason, bool failed) {
    std::string text = enumText(reason).toStdString() + (failed ? " failed" : " ok");
    for (double x : v) text += " " + QString::number(x).toStdString();
    seen.push_back(text);
  };
  std::vector<std::uint8_t> bytes(32, 0);
  for (std::size_t i = 0; i < 8; ++i) put(bytes, i * 4, float(i) + 0.5f);
  const auto record = fromBytes<kvCIndividualNFBData>(bytes);
  auto* c = pointer(calibrator->handle);
  raise([&] {
    auto fn = fake_kestrel::callbackAs<kvCNFBCalibratorDelegateIndividualNFBCalibrated>(
        c, "kvCNFBCalibrator_GetOnIndividualNFBCalibratedEvent");
    fn(static_cast<kvCNFBCalibrator>(c), &record, 0);
    fn(static_cast<kvCNFBCalibrator>(c), nullptr, 2);
    fn(static_cast<kvCNFBCalibrator>(c), nullptr, 0);
    fn(static_cast<kvCNFBCalibrator>(c), nullptr, 1);
    fake_kestrel::callbackAs<kvCNFBCalibratorDelegate>(
        c, "kvCNFBCalibrator_GetOnReadyToCalibrate")(static_cast<kvCNFBCalibrator>(c));
  });
  EXPECT_THAT(seen,
              ElementsAre("FailReason.None ok 0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5",
                          "FailReason.PeakIsABorder failed 0 0 0 0 0 0 0 0", "FailReason.None failed 0 0 0 0 0 0 0 0",
                          "FailReason.TooManyArtifacts failed 0 0 0 0 0 0 0 0"));
  EXPECT_TRUE(calibrator->isCalibratorReady());
  calibrator->startQuickCalibration();
  EXPECT_EQ(fake_kestrel::calls("kvCNFBCalibrator_CalibrateIndividualNFBQuick"), 1);
}

TEST_F(KestrelBindingTest, StopOnlyStopsTheLibrarySessionAndLeavesTheBackendRecordToTheHolder) {
  auto api = lumaro::test::containerApiService();
  api->updatedSessions.clear();
  makeSession();
  api::DbSession posted;
  posted.externalSessionId = QStringLiteral("ext-1");
  session->dbSession = posted;
  session->stop();
  session->stop();
  EXPECT_TRUE(api->updatedSessions.empty()) << "the binding is only the door to the library";
  EXPECT_TRUE(session->dbSession.has_value());
  EXPECT_EQ(fake_kestrel::calls("kvCSession_Stop"), 2);
  session->destroy();
  const auto reads = fake_kestrel::calls("kvCSession_GetSessionUUID");
  EXPECT_EQ(messageOf([&] { session->stop(); }), "session stop Empty handle");
  EXPECT_EQ(fake_kestrel::calls("kvCSession_GetSessionUUID"), reads);
}

}  // namespace
