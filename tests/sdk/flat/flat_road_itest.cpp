// The flat functions over a real in-process server with the sine-wave device,
// on a manual clock: installers, the two result events, data readers, channel
// search, create-calibrated statuses and the session's classifiers.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Include/Core/queue_clock.h"
#include "Include/Utils/time.h"
#include "client/classification_nfb_private.h"
#include "client/client_private.h"
#include "client/device_locator_private.h"
#include "client/device_private.h"
#include "client/kestrel_c.h"
#include "client/kvc_common.h"
#include "client/nfb_calibrator_private.h"
#include "client/session_private.h"
#include "sdk/flat/log_capture.h"
#include "support/fake_upload.h"
#include "support/in_process_server.h"
#include "support/temp_dir.h"

namespace {

using lumaro::test::LogCapture;

using namespace kestrel::client;

// What the flat callbacks saw; callbacks are plain functions, so they write here.
struct Seen {
  int firstDevicesCalls = 0;
  int devicesCalls = 0;
  bool list = false;
  std::int64_t listCount = -1;
  std::int32_t reason = -1;
  std::vector<std::string> descriptions;
  int eegBlocks = 0;
  std::int64_t channels = 0;
  float outOfRangeValue = -1.0F;
  int calibratedCalls = 0;
  std::optional<kvCIndividualNFBData> data;
  std::int32_t failReason = -1;
  std::int64_t userStateCount = 0;
  std::int64_t userStateTime = 0;
  std::vector<float> userStateValues;
};
Seen seen;

std::string Take(kvCString s) {
  std::string text = s != nullptr ? kvCString_CStr(s) : "<null>";
  kvCString_Free(s);
  return text;
}

void FirstDevices(kvCDeviceLocator, kvCDeviceInfoList, kvCDeviceLocatorFailReason) { ++seen.firstDevicesCalls; }

void Devices(kvCDeviceLocator, kvCDeviceInfoList list, kvCDeviceLocatorFailReason reason) {
  ++seen.devicesCalls;
  seen.list = list != nullptr;
  seen.reason = reason;
  seen.listCount = kvCDeviceInfoList_GetCount(list);
  seen.descriptions.clear();
  for (std::int32_t i = 0; i < seen.listCount; ++i) {
    seen.descriptions.push_back(Take(kvCDeviceInfo_GetDescription(kvCDeviceInfoList_GetDeviceInfo(list, i))));
  }
  // An index at the count is refused.
  EXPECT_EQ(kvCDeviceInfoList_GetDeviceInfo(list, static_cast<std::int32_t>(seen.listCount)), nullptr);
}

void DeviceEEG(kvCDevice, const kvCEEGTimedData* data) {
  ++seen.eegBlocks;
  seen.channels = kvCEEGTimedData_GetChannelsCount(data);
  seen.outOfRangeValue = kvCEEGTimedData_GetValue(data, static_cast<std::int32_t>(seen.channels), 0);
}

void Calibrated(kvCNFBCalibrator, const kvCIndividualNFBData* data, kvCIndividualNFBCalibrationFailReason reason) {
  ++seen.calibratedCalls;
  seen.data = data != nullptr ? std::optional(*data) : std::nullopt;
  seen.failReason = reason;
}

void UserState(kvCNFB, const kvCNFBUserState* state) {
  seen.userStateCount = state->count;
  seen.userStateTime = state->time;
  seen.userStateValues.assign(state->values, state->values + state->count);
}

class FlatRoad : public ::testing::Test {
 protected:
  FlatRoad() { seen = {}; }
  ~FlatRoad() override { kvCClient_Destroy(client_); }

  // Moves device time on in 40 ms steps, pumping the client, until `done` holds.
  bool PumpUntil(const std::function<bool()>& done, int maxSteps = 5000) {
    const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (int step = 0; step < maxSteps && std::chrono::steady_clock::now() < realLimit; ++step) {
      if (done()) {
        return true;
      }
      clock_.Advance(std::chrono::milliseconds(40));
      if (auto* server = Client().GetServer()) {
        EXPECT_TRUE(lumaro::test::SettleServer(*server));
      }
      kvCClient_Update(client_);
    }
    return done();
  }

  ClientPrivate& Client() { return *flat::FindClient(client_); }

  void Connect() {
    kvCClient_ConnectWithAccessToken(client_, "inproc://kestrel", "flat-secret-token");
    ASSERT_TRUE(PumpUntil([&] { return kvCClient_IsConnected(client_); }));
  }

  // Connects the sine-wave device with device EEG installed as given before the connect.
  kvCDevice ConnectSineDevice(kvCDeviceDelegateEEGData beforeConnect) {
    kvCDeviceLocator locator = kvCClient_ChooseDeviceType(client_, 100);
    EXPECT_NE(locator, nullptr);
    kvCDevice device = kvCDeviceLocator_CreateDevice(locator, "1000005");
    EXPECT_NE(device, nullptr);
    kvCDeviceDelegateEEGData_Set(kvCDevice_GetOnEEGDataEvent(device), beforeConnect);
    kvCDevice_Connect(device);
    EXPECT_TRUE(PumpUntil([&] { return kvCDevice_IsConnected(device); }));
    return device;
  }

  lumaro::test::TempDir data_;
  kestrel::event::ManualQueueClock clock_{kestrel::utils::FromTicks(17'000'000'000'000'000)};
  kestrel::event::ScopedQueueClock queueClock_{clock_};
  kestrel::utils::ScopedClock timeClock_{clock_};
  ScopedServerServices services_{lumaro::test::FakeStorageServices};
  kvCClient client_ = kvCClient_CreateWithDataDirectoryAndName(data_.path().c_str(), "flat-road");
};

TEST_F(FlatRoad, DeviceListsDescriptionsChannelsAndStreams) {
  LogCapture log(Client().GetLogger());
  Connect();

  kvCDeviceLocator locator = kvCClient_ChooseDeviceType(client_, 100);
  ASSERT_NE(locator, nullptr);
  // One locator per client: a second choice is refused and logged.
  EXPECT_EQ(kvCClient_ChooseDeviceType(client_, 100), nullptr);
  EXPECT_THAT(log.Text(), testing::HasSubstr("kvCClient_ChooseDeviceType error: Failed to choose device type - "
                                             "current locator is not released!"));

  // A second installation replaces the first.
  auto* devices = kvCDeviceLocator_GetOnDevicesEvent(locator);
  kvCDeviceLocatorDelegateDeviceInfoList_Set(devices, FirstDevices);
  kvCDeviceLocatorDelegateDeviceInfoList_Set(devices, Devices);
  kvCDeviceLocator_RequestDevices(locator, 1);
  ASSERT_TRUE(PumpUntil([&] { return seen.devicesCalls > 0; }));
  EXPECT_EQ(seen.firstDevicesCalls, 0);
  EXPECT_EQ(seen.listCount, 1);
  EXPECT_EQ(seen.reason, 0);
  EXPECT_THAT(seen.descriptions, testing::ElementsAre("sin-wave device (1000005)"));

  // The result-or-reason conversion, fired as the locator fires it.
  auto& impl = *Client().GetDeviceLocator();
  using kestrel::device::DeviceInfo;
  using kestrel::device::DeviceLocatorFailReason;
  struct Case {
    DeviceListResult result;
    bool list;
    std::int64_t count;
    std::int32_t reason;
    std::vector<std::string> descriptions;
  };
  const std::vector<Case> cases{
      {std::vector<DeviceInfo>{}, true, 0, 0, {}},
      {std::vector<DeviceInfo>{{"A1", "Band", kestrel::device::DeviceType::Headband},
                               {"", "Band", kestrel::device::DeviceType::Headband}},
       true,
       2,
       0,
       {"Band (A1)", "Band (missind id)"}},
      {std::unexpected(DeviceLocatorFailReason{1}), false, 0, 1, {}},
      {std::unexpected(DeviceLocatorFailReason{2}), false, 0, 2, {}},
      {std::unexpected(DeviceLocatorFailReason{7}), false, 0, 0, {}},
  };
  for (const auto& c : cases) {
    impl.onDevicesPrivate(impl, c.result);
    EXPECT_EQ(seen.list, c.list);
    EXPECT_EQ(seen.listCount, c.count);
    EXPECT_EQ(seen.reason, c.reason);
    EXPECT_EQ(seen.descriptions, c.descriptions);
  }
  // A list handle is ended when its callback returns.
  const auto calls = seen.devicesCalls;
  kvCDeviceLocatorDelegateDeviceInfoList_Set(devices, nullptr);  // NULL silences the event
  impl.onDevicesPrivate(impl, cases[0].result);
  EXPECT_EQ(seen.devicesCalls, calls);
  kvCDeviceLocator_Destroy(locator);
  EXPECT_EQ(kvCDeviceLocator_GetOnDevicesEvent(locator), nullptr);

  // NULL on the EEG stream before the connect still marks the stream as wanted: a
  // handler installed once connected receives blocks without another request.
  kvCDevice device = ConnectSineDevice(nullptr);
  kvCDeviceDelegateEEGData_Set(kvCDevice_GetOnEEGDataEvent(device), DeviceEEG);
  kvCDevice_SwitchMode(device, 3);
  ASSERT_TRUE(PumpUntil([&] { return seen.eegBlocks > 0; }));
  EXPECT_EQ(seen.channels, 6);
  EXPECT_FLOAT_EQ(seen.outOfRangeValue, 0.0F);

  // Channel search: same bytes only, first match, -1 otherwise.
  kvCDeviceChannelNames names = kvCDevice_GetChannelNames(device);
  ASSERT_EQ(kvCDevice_GetChannelsCount(names), 6);
  EXPECT_EQ(Take(kvCDevice_GetChannelNameByIndex(names, 0)), "Ch1");
  EXPECT_EQ(kvCDevice_GetChannelNameByIndex(names, 6), nullptr);
  EXPECT_EQ(kvCDevice_GetChannelIndexByName(names, "Ch2"), 1);
  EXPECT_EQ(kvCDevice_GetChannelIndexByName(names, "ch2"), -1);
  EXPECT_EQ(kvCDevice_GetChannelIndexByName(names, "Ch"), -1);
  EXPECT_EQ(kvCDevice_GetChannelIndexByName(names, nullptr), -1);
  // The device's own identity carries its type's name.
  EXPECT_EQ(Take(kvCDeviceInfo_GetDescription(kvCDevice_GetInfo(device))), "SinWave (1000005)");

  // A block without channels has no samples.
  const EEGTimedData empty;
  flat::ScopedData live(flat::Kind::EEGData, &empty);
  EXPECT_EQ(kvCEEGTimedData_GetSamplesCount(reinterpret_cast<const kvCEEGTimedData*>(&empty)), 0);

  kvCDevice_Release(device);
  EXPECT_FALSE(kvCDevice_IsConnected(device));
  EXPECT_EQ(kvCDevice_GetChannelsCount(names), 0);  // ended with its device
  EXPECT_THAT(log.Text(), testing::Not(testing::HasSubstr("flat-secret-token")));
}

// A client that waits on its event descriptor instead of pumping on a timer:
// each block makes the descriptor readable and the pumps that follow deliver
// it; with nothing on its way the descriptor stays quiet.
TEST_F(FlatRoad, TheEventDescriptorWakesTheClientForDataAndStaysQuietWithout) {
  const int fd = kvCClient_GetEventDescriptor(client_);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(kvCClient_GetEventDescriptor(client_), fd);
  EXPECT_EQ(kvCClient_GetEventDescriptor(nullptr), -1);
  Connect();
  kvCDevice device = ConnectSineDevice(DeviceEEG);
  kvCDevice_SwitchMode(device, 3);
  ASSERT_TRUE(PumpUntil([&] { return seen.eegBlocks > 0; }));

  const auto readable = [fd](int waitMs) {
    pollfd item{fd, POLLIN, 0};
    return ::poll(&item, 1, waitMs) > 0;
  };
  // Pumps only when the descriptor says so until nothing more comes.
  const auto pumpWhileReadable = [&] {
    int pumps = 0;
    while (readable(0)) {
      kvCClient_Update(client_);
      ++pumps;
    }
    return pumps;
  };
  pumpWhileReadable();
  int pumps = 0;
  for (int step = 0; step < 25; ++step) {
    const int before = seen.eegBlocks;
    clock_.Advance(std::chrono::milliseconds(40));
    // The block is on its way through the device's, the server's queues.
    while (seen.eegBlocks == before) {
      ASSERT_TRUE(readable(10'000)) << "step " << step << ": the descriptor did not wake the client for its block";
      kvCClient_Update(client_);
      ++pumps;
    }
    ASSERT_EQ(seen.eegBlocks, before + 1) << step;
  }
  // About a pump per block (a reply or a server's job now and then), not one per poll.
  EXPECT_LE(pumps, 40);

  // With the clock still nothing is on its way: once every queue has run what
  // it had, the descriptor stays quiet.
  ASSERT_TRUE(lumaro::test::SettleServer(*Client().GetServer()));
  pumpWhileReadable();
  for (int look = 0; look < 3; ++look) {
    ASSERT_TRUE(lumaro::test::SettleServer(*Client().GetServer()));
    EXPECT_FALSE(readable(0)) << look;
  }
  // A client that polls still gets everything through Update alone.
  const int before = seen.eegBlocks;
  ASSERT_TRUE(PumpUntil([&] { return seen.eegBlocks > before; }));
  kvCDevice_Release(device);
}

TEST_F(FlatRoad, SessionCalibratorAndClassifiers) {
  LogCapture log(Client().GetLogger());
  Connect();
  kvCDevice device = ConnectSineDevice(nullptr);
  kvCDevice_SwitchMode(device, 3);

  kvCStatusCode status = -1;
  kvCSession session = kvCClient_CreateSessionWithMonopolarChannelsWithError(client_, device, &status);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(kvCSession_IsBipolarMode(session));
  EXPECT_TRUE(kvCSession_IsFilterEEG(session));
  kvCSession_Start(session);
  ASSERT_TRUE(PumpUntil([&] { return kvCSession_IsActive(session); }));

  // One calibrator per session.
  kvCNFBCalibrator calibrator = kvCNFBCalibrator_CreateOrGet(session);
  ASSERT_NE(calibrator, nullptr);
  EXPECT_EQ(kvCNFBCalibrator_CreateOrGet(session), calibrator);

  // Not calibrated: create-calibrated gives NULL with 5 and adds nothing.
  status = -1;
  EXPECT_EQ(kvCNFB_CreateCalibrated(calibrator, &status), nullptr);
  EXPECT_EQ(status, 5);
  EXPECT_THAT(log.Text(), testing::HasSubstr("kvCNFB_CreateCalibrated error: NFB has not been calibrated"));
  EXPECT_EQ(flat::FindSession(session)->GetClassifierByID(kestrel::transport::InterfaceID::NFB), nullptr);
  status = -1;
  EXPECT_EQ(kvCNFBMetricsProductivity_CreateCalibrated(calibrator, data_.path().c_str(), 0, 0, 0, &status), nullptr);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(kvCCardio_CreateCalibrated(calibrator), nullptr);
  EXPECT_EQ(flat::FindSession(session)->GetClassifierByID(kestrel::transport::InterfaceID::Cardio), nullptr);

  // The calibration result event: data, or a reason 1 or 2, anything else 0.
  auto& impl = *flat::FindCalibrator(calibrator);
  kvCNFBCalibratorDelegateIndividualNFBCalibrated_Set(kvCNFBCalibrator_GetOnIndividualNFBCalibratedEvent(calibrator),
                                                      Calibrated);
  const kestrel::nfb::IndividualNFBData result{10.0F, 10.5F, 3.0F, 0.5F, 6.0F, 0.25F, 7.0F, 13.0F};
  impl.onCalibratedPrivate(impl, result);
  ASSERT_TRUE(seen.data.has_value());
  EXPECT_EQ(seen.failReason, 0);
  EXPECT_FLOAT_EQ(seen.data->individualPeakFrequency, 10.5F);
  EXPECT_FLOAT_EQ(seen.data->upperFrequency, 13.0F);
  using kestrel::nfb::CalibrationFailReason;
  for (const auto& [reason, expected] :
       std::vector<std::pair<CalibrationFailReason, std::int32_t>>{{CalibrationFailReason::TooManyArtifacts, 1},
                                                                   {CalibrationFailReason::PeakIsABorder, 2},
                                                                   {CalibrationFailReason::None, 0},
                                                                   {CalibrationFailReason{9}, 0}}) {
    impl.onCalibratedPrivate(impl, NFBCalibrator::Result(reason));
    EXPECT_FALSE(seen.data.has_value());
    EXPECT_EQ(seen.failReason, expected);
  }
  EXPECT_EQ(seen.calibratedCalls, 5);

  // An NFB classifier: user states in milliseconds, commands, events.
  kvCNFB nfb = kvCNFB_Create(session);
  ASSERT_NE(nfb, nullptr);
  EXPECT_EQ(kvCNFB_MarkState(nfb), 0);
  EXPECT_EQ(kvCNFB_AddFeedbackFunction(nfb, "alpha"), 1);  // not initialized yet
  kvCNFBDelegateNFBUserState_Set(kvCNFB_GetOnUserStateChangedEvent(nfb), UserState);
  auto& nfbImpl = *static_cast<ClassificationNFBPrivate*>(
      flat::FindSession(session)->GetClassifierByID(kestrel::transport::InterfaceID::NFB));
  nfbImpl.onUserStateChangedPrivate(nfbImpl,
                                    kestrel::NFBValue{kestrel::utils::FromTicks(15'000'000), {0.5F, 0.25F}, {}, {}});
  EXPECT_EQ(seen.userStateCount, 2);
  EXPECT_EQ(seen.userStateTime, 1'500);
  EXPECT_THAT(seen.userStateValues, testing::ElementsAre(0.5F, 0.25F));

  // Emotions: five distinct per-emotion events, nothing outside 0 to 4.
  kvCEmotions emotions = kvCEmotions_Create(session, 0.0, 0.0);
  ASSERT_NE(emotions, nullptr);
  std::vector<const void*> events;
  for (kvCEmotion e = 0; e < 5; ++e) {
    events.push_back(kvCEmotions_GetOnEmotionUpdateEvent(emotions, e));
    EXPECT_NE(events.back(), nullptr);
  }
  std::sort(events.begin(), events.end());
  EXPECT_EQ(std::unique(events.begin(), events.end()), events.end());
  EXPECT_EQ(kvCEmotions_GetOnEmotionUpdateEvent(emotions, 5), nullptr);
  EXPECT_EQ(kvCEmotions_GetOnEmotionUpdateEvent(emotions, -1), nullptr);

  // Productivity metrics on the session; destroyed before the session ends.
  status = -1;
  kvCNFBMetricsProductivity metrics = kvCNFBMetricsProductivity_Create(session, data_.path().c_str(), 0, 0, 0, &status);
  ASSERT_NE(metrics, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_FLOAT_EQ(kvCNFBMetricsProductivity_GetIAF(metrics), 0.0F);
  EXPECT_NE(kvCNFBMetricsProductivity_GetOnUpdateEvent_60min(metrics), nullptr);
  kvCNFBMetricsProductivity_Destroy(metrics);
  EXPECT_EQ(kvCNFBMetricsProductivity_GetOnUpdateEvent_60min(metrics), nullptr);

  // Destroying a classifier ends its handle; destroying the session ends the rest.
  kvCEmotions_Destroy(emotions);
  EXPECT_EQ(kvCEmotions_GetOnCalibratedEvent(emotions), nullptr);
  kvCSession_Destroy(session);
  EXPECT_FALSE(kvCSession_IsActive(session));
  EXPECT_FALSE(kvCNFBCalibrator_IsReady(calibrator));
  EXPECT_EQ(kvCNFB_Initialize(nfb), 1);
  EXPECT_EQ(kvCNFB_GetOnErrorEvent(nfb), nullptr);

  // The status table: a device of no client gives 99.
  status = -1;
  EXPECT_EQ(kvCClient_CreateSessionWithError(client_, nullptr, &status), nullptr);
  EXPECT_EQ(status, 99);
  EXPECT_THAT(log.Text(), testing::HasSubstr("kvCClient_CreateSession error: invalid handle"));
}

TEST_F(FlatRoad, ClassifierHandlesOfTwoFamiliesStayValidAcrossInstallersAndMistypedCalls) {
  Connect();
  kvCDevice device = ConnectSineDevice(nullptr);
  kvCStatusCode status = -1;
  kvCSession session = kvCClient_CreateSessionWithMonopolarChannelsWithError(client_, device, &status);
  ASSERT_NE(session, nullptr);
  kvCNFB first = kvCNFB_Create(session);
  kvCNFB second = kvCNFB_Create(session);
  kvCEmotions emotions = kvCEmotions_Create(session, 0.0, 0.0);
  ASSERT_TRUE(first && second && emotions);

  // An emotions installer looks through every classifier; an NFB handle passed as emotions is refused.
  kvCEmotionsDelegateFloat_Set(kvCEmotions_GetOnEmotionUpdateEvent(emotions, 0), [](kvCEmotions, float) {});
  EXPECT_EQ(kvCEmotions_GetOnCalibratedEvent(reinterpret_cast<kvCEmotions>(first)), nullptr);
  EXPECT_EQ(kvCNFB_GetOnErrorEvent(reinterpret_cast<kvCNFB>(emotions)), nullptr);

  EXPECT_NE(kvCNFB_GetOnErrorEvent(first), nullptr);
  EXPECT_NE(kvCNFB_GetOnErrorEvent(second), nullptr);
  EXPECT_NE(kvCNFB_GetOnErrorEvent(first), kvCNFB_GetOnErrorEvent(second));
  EXPECT_NE(kvCEmotions_GetOnCalibratedEvent(emotions), nullptr);

  kvCNFB_Destroy(first);
  EXPECT_EQ(kvCNFB_GetOnErrorEvent(first), nullptr);
  EXPECT_NE(kvCNFB_GetOnErrorEvent(second), nullptr);
  kvCSession_Destroy(session);
  EXPECT_EQ(kvCNFB_GetOnErrorEvent(second), nullptr);
  EXPECT_EQ(kvCEmotions_GetOnCalibratedEvent(emotions), nullptr);
}

// A program that destroys its client from the client's own Disconnected
// callback: the destruction waits for the end of the Update that called it,
// and the handle is gone at once.
kvCClient destroyedInCallback = nullptr;
int disconnectedCalls = 0;
void DestroyOnDisconnected(kvCClient client, kvCDisconnectReason) {
  ++disconnectedCalls;
  destroyedInCallback = client;
  kvCClient_Destroy(client);
}

TEST_F(FlatRoad, AClientDestroyedInItsDisconnectedCallback) {
  Connect();
  disconnectedCalls = 0;
  kvCClientDelegateDisconnectReason_Set(kvCClient_GetOnDisconnectedEvent(client_), DestroyOnDisconnected);
  kvCClient_Disconnect(client_);
  for (int step = 0; step < 500 && disconnectedCalls == 0; ++step) {
    clock_.Advance(std::chrono::milliseconds(40));
    kvCClient_Update(client_);
  }
  ASSERT_EQ(disconnectedCalls, 1);
  EXPECT_EQ(destroyedInCallback, client_);
  EXPECT_EQ(flat::FindClient(client_), nullptr);
  // The handle is refused from now on, and a second destruction is ignored.
  kvCClient_Update(client_);
  EXPECT_FALSE(kvCClient_IsConnected(client_));
  EXPECT_EQ(disconnectedCalls, 1);
}

}  // namespace
