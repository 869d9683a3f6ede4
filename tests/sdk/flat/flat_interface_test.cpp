// The flat interface's own rules, without a server: library strings, the NFB
// baseline, time at the boundary, failure values and status for refused
// handles and indexes, and the log line of a refused call.
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "Include/Core/queue_clock.h"
#include "Include/Utils/time.h"
#include "client/client_private.h"
#include "client/kestrel_c.h"
#include "client/kvc_common.h"
#include "sdk/flat/log_capture.h"
#include "support/temp_dir.h"

namespace {

using lumaro::test::LogCapture;

using kestrel::client::flat::FindClient;

// Follows a library string through its life: the text is moved in, read through the handle, and
// given up by kvCString_Free, after which the same handle must be refused.
TEST(FlatStrings, MovedInReadAndFreedOnce) {
  std::string text = "sin-wave device";
  kvCString s = CStr_To_kvCString(std::move(text));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(text.empty());  // the characters moved, the source is empty
  EXPECT_STREQ(kvCString_CStr(s), "sin-wave device");

  // An empty text still gets a handle of its own, so a caller can tell "" from the NULL that
  // stands for a failed call.
  kvCString empty = CStr_To_kvCString({});
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(kvCString_CStr(empty), "");

  kvCString_Free(s);
  kvCString_Free(empty);
  // Freed, NULL and foreign strings are refused: nothing is read or freed twice.
  int foreign = 0;
  // The old pointer value is passed on purpose: a freed handle has to give NULL, not its former
  // characters.
  EXPECT_EQ(kvCString_CStr(s), nullptr);
  // The address of a local int stands for a pointer that the library did not hand out.
  EXPECT_EQ(kvCString_CStr(reinterpret_cast<kvCString>(&foreign)), nullptr);
  kvCString_Free(nullptr);
  kvCString_Free(s);
  kvCString_Free(reinterpret_cast<kvCString>(&foreign));
}

// The clock holds 100 ns ticks. Dividing by 10 000 gives 1 700 000 012 345.6789 ms, and dividing
// by 10 gives 1 700 000 012 345 678.9 µs. Both are cut, not rounded: rounding would end in 346 and
// 679.
TEST(FlatTime, ClientTimeInMillisecondsAndMicroseconds) {
  kestrel::event::ManualQueueClock clock{kestrel::utils::FromTicks(17'000'000'123'456'789)};
  // With this clock installed the time stands still, so the results can be compared exactly.
  kestrel::utils::ScopedClock installed{clock};
  EXPECT_EQ(kvCClient_GetTime(), 1'700'000'012'345U);
  EXPECT_EQ(kvCClient_GetTimeMicro(), 1'700'000'012'345'678);
}

// Checks the conversion of milliseconds first, then which pushed values the baseline keeps, and
// finally how it answers once destroyed.
TEST(FlatNFBBaseline, PushesMillisecondsAsTicksAndReadsPercentiles) {
  // 1 500 ms is 15 000 000 ticks of 100 ns.
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  EXPECT_EQ(
      std::chrono::duration_cast<Ticks>(kestrel::client::flat::FromMilliseconds(1'500).time_since_epoch()).count(),
      15'000'000);

  kvCNFBBaseline baseline = kvCNFBBaseline_Create(10.0F, 1.0F);
  ASSERT_NE(baseline, nullptr);
  kvCNFBBaseline_PushNFB(baseline, 1.0F, 1'500);
  // 2 499 - 1 500 is 999 ms, one short of the step. Had the 9 been kept, the 100th percentile
  // below would be 9 and not 3.
  kvCNFBBaseline_PushNFB(baseline, 9.0F, 2'499);  // less than one step (1 s) later: ignored
  // Exactly 1 000 ms after the last kept value, so a full step is enough. The ignored push does
  // not restart the step: measured from 2 499, this value would be only 1 ms late and dropped.
  kvCNFBBaseline_PushNFB(baseline, 3.0F, 2'500);
  kvCNFBBaseline_PushNFB(baseline, 2.0F, 3'500);
  // The kept values are 1, 3 and 2, which sort to 1, 2, 3. They are pushed out of order so that
  // the median, 2, differs from the value pushed second.
  EXPECT_FLOAT_EQ(kvCNFBBaseline_Get(baseline, 0), 1.0F);
  EXPECT_FLOAT_EQ(kvCNFBBaseline_Get(baseline, 50), 2.0F);
  EXPECT_FLOAT_EQ(kvCNFBBaseline_Get(baseline, 100), 3.0F);
  kvCNFBBaseline_Destroy(baseline);

  // Ended, NULL and foreign baselines: silent failure values.
  EXPECT_FLOAT_EQ(kvCNFBBaseline_Get(baseline, 50), 0.0F);
  kvCNFBBaseline_PushNFB(baseline, 1.0F, 0);
  kvCNFBBaseline_Destroy(baseline);
  kvCNFBBaseline_Destroy(nullptr);
}

// Runs a client without connecting it: the texts it reports, the application version as it is set
// and cleared, and the end of its handle.
TEST(FlatClient, CreatesOnAFolderAndReportsItsTexts) {
  lumaro::test::TempDir data;
  kvCClient client = kvCClient_CreateWithDataDirectoryAndName(data.path().c_str(), "flat-test");
  ASSERT_NE(client, nullptr);
  // Turns a returned string into a std::string and frees it, so each check below stays one line
  // without leaking. A NULL shows up as "<null>" in a failure message instead of crashing the
  // comparison.
  const auto read = [](kvCString s) {
    std::string text = s != nullptr ? kvCString_CStr(s) : "<null>";
    kvCString_Free(s);
    return text;
  };
  EXPECT_EQ(read(kvCClient_GetDataDirectory(client)), data.path().string());
  // No connection has been made, so there is no server version to report.
  EXPECT_EQ(read(kvCClient_GetKestrelVersion(client)), "unknown");
  EXPECT_THAT(read(kvCClient_GetVersionString()), testing::StartsWith("v1.5.0-"));
  EXPECT_FALSE(kvCClient_IsConnected(client));

  kvCClient_SetAppVersion(client, "2.0");
  EXPECT_EQ(FindClient(client)->GetClientAppVersion(), "2.0");
  // NULL clears the version: the optional becomes empty, which is different from holding an empty
  // string.
  kvCClient_SetAppVersion(client, nullptr);
  EXPECT_FALSE(FindClient(client)->GetClientAppVersion().has_value());

  kvCClient_Destroy(client);
  // The lookup by handle must fail after the destroy, although the pointer value itself has not
  // changed.
  EXPECT_EQ(FindClient(client), nullptr);
  kvCClient_Destroy(client);  // ended: ignored
  kvCClient_Destroy(nullptr);
}

// Every family refuses NULL, ended and foreign handles with its failure value,
// writing 99 where it has a status.
TEST(FlatRefusedHandles, GiveFailureValuesAndStatus) {
  lumaro::test::TempDir data;
  // Created and destroyed first, so this pointer really was a valid handle once, unlike the
  // foreign one.
  kvCClient ended = kvCClient_CreateWithDataDirectory(data.path().c_str());
  kvCClient_Destroy(ended);
  int foreignObject = 0;
  void* const foreign = &foreignObject;

  // Every call below runs once per kind of handle; the trace names the kind when an expectation
  // fails.
  for (void* handle : {static_cast<void*>(nullptr), static_cast<void*>(ended), foreign}) {
    SCOPED_TRACE(handle == nullptr ? "NULL" : handle == foreign ? "foreign" : "ended");
    // The argument supplies only its type: h(kvCClient{}) gives the current handle as a kvCClient.
    // This way one loop variable serves every handle type.
    const auto h = [handle]<class T>(T) { return reinterpret_cast<T>(handle); };
    kvCStatusCode status = -1;
    // Resets the status to -1 before each call, so a 99 left by an earlier call cannot satisfy the
    // next check.
    const auto statusAfter = [&](const std::function<void(kvCStatusCode*)>& call) {
      status = -1;
      call(&status);
      return status;
    };

    // Client.
    kvCClient_Connect(h(kvCClient{}), "inproc://kestrel");
    // Calls without a result have no expectation; for them the test is that they return normally
    // with a refused handle.
    kvCClient_Update(h(kvCClient{}));
    EXPECT_FALSE(kvCClient_IsConnected(h(kvCClient{})));
    EXPECT_EQ(kvCClient_GetClientName(h(kvCClient{})), nullptr);
    EXPECT_EQ(kvCClient_ChooseDeviceType(h(kvCClient{}), 100), nullptr);
    EXPECT_EQ(kvCClient_GetOnConnectedEvent(h(kvCClient{})), nullptr);
    kvCClientDelegate_Set(h(static_cast<kvCClientDelegated*>(nullptr)), [](kvCClient) {});
    EXPECT_EQ(statusAfter([&](kvCStatusCode* s) { kvCClient_CreateSessionWithError(h(kvCClient{}), nullptr, s); }), 99);
    // Locator and device.
    EXPECT_EQ(kvCDeviceLocator_CreateDevice(h(kvCDeviceLocator{}), "1"), nullptr);
    kvCDeviceLocator_Destroy(h(kvCDeviceLocator{}));
    EXPECT_EQ(kvCDevice_GetInfo(h(kvCDevice{})), nullptr);
    EXPECT_EQ(kvCDevice_GetChannelNames(h(kvCDevice{})), nullptr);
    EXPECT_EQ(kvCDevice_GetChannelsCount(h(kvCDeviceChannelNames{})), 0);
    // Failure is -1 here because 0 would be a valid channel index, whereas the count above can use
    // 0.
    EXPECT_EQ(kvCDevice_GetChannelIndexByName(h(kvCDeviceChannelNames{}), "Ch1"), -1);
    EXPECT_EQ(statusAfter([&](kvCStatusCode* s) { kvCDevice_GetFirmwareVersion(h(kvCDevice{}), s); }), 99);
    kvCDeviceDelegateEEGData_Set(h(static_cast<kvCDeviceDelegateEEGDatad*>(nullptr)), nullptr);
    kvCDevice_Release(h(kvCDevice{}));
    // Data objects.
    EXPECT_EQ(kvCDeviceInfoList_GetCount(h(kvCDeviceInfoList{})), 0);
    EXPECT_EQ(kvCDeviceInfo_GetDescription(h(kvCDeviceInfo{})), nullptr);
    EXPECT_EQ(kvCEEGTimedData_GetSamplesCount(h(static_cast<const kvCEEGTimedData*>(nullptr))), 0);
    EXPECT_FLOAT_EQ(kvCEEGTimedData_GetValue(h(static_cast<const kvCEEGTimedData*>(nullptr)), 0, 0), 0.0F);
    // The reader returns a struct by value, so a refusal shows as zeroed data and not as a NULL.
    EXPECT_EQ(kvCMEMSTimedData_GetAccelerometer(h(static_cast<const kvCMEMSTimedData*>(nullptr)), 0).x, 0.0F);
    EXPECT_EQ(kvCResistances_GetChannelName(h(static_cast<const kvCResistances*>(nullptr)), 0), nullptr);
    // Session and calibrator.
    kvCSession_Start(h(kvCSession{}));
    kvCSession_Destroy(h(kvCSession{}));
    EXPECT_EQ(kvCSession_GetSessionUUID(h(kvCSession{})), nullptr);
    EXPECT_EQ(kvCNFBCalibrator_CreateOrGet(h(kvCSession{})), nullptr);
    EXPECT_EQ(
        statusAfter([&](kvCStatusCode* s) { kvCNFBCalibrator_CalibrateIndividualNFBQuick(h(kvCNFBCalibrator{}), s); }),
        99);
    EXPECT_FALSE(kvCNFBCalibrator_IsCalibrated(h(kvCNFBCalibrator{})));
    // Classifiers.
    EXPECT_EQ(kvCNFB_Create(h(kvCSession{})), nullptr);
    // Failure codes differ by family: the NFB calls return 1, while the emotions and physiological
    // states calls below return 2. A caller should compare with 0, not with one shared error
    // number.
    EXPECT_EQ(kvCNFB_Initialize(h(kvCNFB{})), 1);
    EXPECT_EQ(kvCNFB_AddFeedbackFunction(h(kvCNFB{}), "alpha"), 1);
    EXPECT_EQ(statusAfter([&](kvCStatusCode* s) { kvCNFB_CreateCalibrated(h(kvCNFBCalibrator{}), s); }), 99);
    EXPECT_EQ(kvCEmotions_Initialize(h(kvCEmotions{}), ""), 2);
    EXPECT_EQ(kvCEmotions_GetOnEmotionUpdateEvent(h(kvCEmotions{}), 0), nullptr);
    EXPECT_EQ(kvCPhysiologicalStates_StartCalibration(h(kvCPhysiologicalStates{})), 2);
    kvCCardio_Initialize(h(kvCCardio{}));
    kvCMEMS_Destroy(h(kvCMEMS{}));
    // Metrics.
    EXPECT_EQ(statusAfter([&](kvCStatusCode* s) { kvCNFBMetricsProductivity_Create(h(kvCSession{}), "", 0, 0, 0, s); }),
              99);
    // Creating from a calibrator is a separate entry point from creating from a session, so its
    // refusal is checked on its own.
    EXPECT_EQ(statusAfter([&](kvCStatusCode* s) {
                kvCNFBMetricsProductivity_CreateCalibrated(h(kvCNFBCalibrator{}), "", 0, 0, 0, s);
              }),
              99);
    EXPECT_EQ(statusAfter([&](kvCStatusCode* s) {
                kvCNFBMetricsProductivity_InitializeNFB(h(kvCNFBMetricsProductivity{}), "", s);
              }),
              99);
    EXPECT_FLOAT_EQ(kvCNFBMetricsProductivity_GetIAF(h(kvCNFBMetricsProductivity{})), 0.0F);
    kvCNFBMetricsProductivity_Destroy(h(kvCNFBMetricsProductivity{}));
  }
}

// Uses NULL handles to separate the calls that log a refusal from those that stay silent.
TEST(FlatRefusedHandles, ALoggedFailureNamesTheFunctionOnTheDefaultLogger) {
  auto logger = spdlog::default_logger();
  ASSERT_NE(logger, nullptr);
  // Attached before the refused calls, so their lines land in the captured text.
  LogCapture log(*logger);
  kvCClient_Connect(nullptr, "inproc://kestrel");
  kvCStatusCode status = -1;
  kvCNFBMetricsProductivity_InitializeNFB(nullptr, "", &status);
  EXPECT_EQ(status, 99);
  // The two messages have different forms: this one carries the function's name, the next a
  // description of the failed operation. Both end in the same reason.
  EXPECT_THAT(log.Text(), testing::HasSubstr("kvCClient_Connect error: invalid handle"));
  EXPECT_THAT(log.Text(),
              testing::HasSubstr("Initialization NFB metric Productivity threw an exception: invalid handle"));
  // Accessors and the silent handlers log nothing.
  const auto before = log.Text();
  // This call has a status to write, yet it must add nothing to the log.
  kvCDevice_GetFirmwareVersion(nullptr, &status);
  kvCNFBBaseline_Get(nullptr, 50);
  EXPECT_FALSE(kvCSession_IsActive(nullptr));
  // The whole text is compared, so a single extra line from any of the three calls fails the test.
  EXPECT_EQ(log.Text(), before);
}

}  // namespace
