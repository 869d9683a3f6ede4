// The whole road through the client classes: in-process server with the
// library's device manager and the simulated sine-wave device, on a manual clock.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "Include/Core/queue_clock.h"
#include "Source/Session/server.h"
#include "Source/Utils/environment.h"
#include "client/client.h"
#include "client/client_private.h"
#include "client/device.h"
#include "client/device_locator.h"
#include "client/nfb_calibrator.h"
#include "client/session.h"
#include "sdk/client/client_road_fixture.h"
#include "support/free_endpoints.h"
#include "support/temp_dir.h"

namespace kestrel::client {
namespace {

// Each stage needs the state left by the one before, so the waits use ASSERT and end the test at
// the first stage that fails. Events write into locals captured by reference, and PumpUntil polls
// those locals while it moves the clock and updates the client.
TEST_F(ClientRoad, SineDeviceSessionCalibrationAndDisconnect) {
  bool connected = false;
  client_.GetOnConnectedEvent() = [&](Client&) { connected = true; };
  client_.Connect("inproc://kestrel", "secret-token");
  // With the default limits this wait gives up after 5000 steps of 40 ms, which is 200 s of device
  // time, or after 90 s of real time, whichever comes first.
  ASSERT_TRUE(PumpUntil([&] { return connected; }));
  EXPECT_NE(client_.GetKestrelVersion(), "unknown");

  auto locator = client_.ChooseDeviceType(device::DeviceType::SinWave);
  std::optional<DeviceListResult> list;
  locator.GetOnDevicesEvent() = [&](DeviceLocator&, const DeviceListResult& result) { list = result; };
  locator.RequestDevices(1);
  ASSERT_TRUE(PumpUntil([&] { return list.has_value(); }));
  // Two layers are checked: the outer optional says that the event arrived, the inner result says
  // that it carries a list and can be dereferenced below.
  ASSERT_TRUE(list->has_value());
  ASSERT_EQ((*list)->size(), 1U);
  EXPECT_EQ((*list)->front().id, "1000005");
  EXPECT_EQ((*list)->front().name, "sin-wave device");

  auto device = locator.CreateDevice("1000005");
  std::size_t deviceBlocks = 0;
  device.GetOnEEGDataEvent() = [&](Device&, const EEGTimedData& data) {
    EXPECT_EQ(data.samples.size(), 6U);
    ++deviceBlocks;
  };
  device.Connect();
  ASSERT_TRUE(PumpUntil([&] { return device.IsConnected(); }));
  EXPECT_EQ(device.GetChannelNames().size(), 6U);
  device.SwitchMode(DeviceMode::signal);
  // The reported mode alone does not prove that data flows, so the wait also asks for at least one
  // EEG block.
  ASSERT_TRUE(PumpUntil([&] { return device.GetMode() == DeviceMode::signal && deviceBlocks > 0; }));

  auto session = client_.CreateSession(device, false, true);
  std::size_t sessionBlocks = 0;
  session.GetOnSessionEEGDataEvent() = [&](Session&, const EEGTimedData& data) {
    EXPECT_FALSE(data.timePoints.empty());
    ++sessionBlocks;
  };
  session.Start();
  // This must be read before the next PumpUntil, because pumping is what lets the session move on
  // to active.
  EXPECT_EQ(session.GetSessionState(), SessionState::Starting);
  ASSERT_TRUE(PumpUntil([&] { return session.IsActive(); }));
  ASSERT_TRUE(PumpUntil([&] { return sessionBlocks > 0; }));

  NFBCalibrator calibrator(session);
  bool ready = false;
  std::optional<NFBCalibrator::Result> result;
  calibrator.GetOnCalibratorReadyEvent() = [&](NFBCalibrator&) { ready = true; };
  calibrator.GetOnIndividualNFBCalibratedEvent() = [&](NFBCalibrator&, const NFBCalibrator::Result& r) { result = r; };
  // Calibration is requested only once the ready event has come, so this wait has to stay ahead of
  // the call below.
  ASSERT_TRUE(PumpUntil([&] { return ready; }));
  calibrator.CalibrateIndividualNFBQuick();
  ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
  // Index 0 holds the calibration data and index 1 the failure reason. The streamed message is
  // evaluated only when the assertion fails, so std::get<1> does not throw on a good result.
  ASSERT_EQ(result->index(), 0U) << "failed with reason " << static_cast<int>(std::get<1>(*result));
  const auto& individual = std::get<nfb::IndividualNFBData>(*result);
  // The peak is a measured value and may lie anywhere from 9.4 to 10.6. The band limits are
  // compared almost exactly, so a band that moved with the peak, say 7.2 to 13.2 for a peak of
  // 10.2, would fail.
  EXPECT_NEAR(individual.individualPeakFrequency, 10.0F, 0.6F);
  EXPECT_FLOAT_EQ(individual.lowerFrequency, 7.0F);
  EXPECT_FLOAT_EQ(individual.upperFrequency, 13.0F);
  EXPECT_FLOAT_EQ(individual.individualPeakFrequencySuppression, 0.0F);
  EXPECT_TRUE(calibrator.IsCalibrated());

  bool stopped = false;
  session.GetOnSessionStoppedWithReportEvent() = [&](Session&, const std::vector<TimedActivity>&) { stopped = true; };
  session.Stop();
  ASSERT_TRUE(PumpUntil([&] { return stopped; }));
  EXPECT_EQ(session.GetSessionState(), SessionState::Stopped);
  EXPECT_EQ(session.GetSessionID(), -1);

  // The optional keeps "no event yet" apart from every possible reason value.
  std::optional<DisconnectReason> reason;
  client_.GetOnDisconnectedEvent() = [&](Client&, DisconnectReason r) { reason = r; };
  client_.Disconnect();
  ASSERT_TRUE(PumpUntil([&] { return reason.has_value(); }));
  EXPECT_EQ(*reason, DisconnectReason::Requested);
  EXPECT_FALSE(client_.IsConnected());
}

// Once standAlone_ is set, PumpUntil settles and updates that server instead of asking the client
// for its in-process one.
TEST_F(ClientRoad, StandAloneServerOverLoopbackWithCurve) {
  const lumaro::test::ReservedEndpoints ports;
  const auto& request = ports.Request();
  const auto& publish = ports.Publish();
  standAlone_ = std::make_unique<session::Server>(
      data_.path(), request, publish, false, std::make_shared<zmq::context_t>(), lumaro::test::FakeStorageServices());
  ASSERT_TRUE(standAlone_->Start());
  ASSERT_TRUE(lumaro::test::Flush(*standAlone_->GetServerQueue()));
  // Connect receives only the request endpoint, so the publish endpoint is handed over separately
  // and beforehand.
  client_.GetImpl()->SetExternalBroadcastEndpoint(publish);

  client_.Connect(request, "secret-token");
  // Checked before any pumping: the keys must already exist when Connect returns.
  ASSERT_TRUE(client_.GetImpl()->GetCurveKeys().has_value());
  ASSERT_TRUE(PumpUntil([&] { return client_.IsConnected(); }));
  // The server's state is its queue's: read there.
  std::string clientName;
  // The lambda writes to a local of this test, so the flush must finish before clientName is read.
  standAlone_->PostToServerQueue([&] { clientName = standAlone_->GetClientName(); });
  ASSERT_TRUE(lumaro::test::Flush(*standAlone_->GetServerQueue()));
  EXPECT_EQ(clientName, "road-test");

  auto locator = client_.ChooseDeviceType(device::DeviceType::SinWave);
  // Broadcasts over TCP need the subscription to have reached the server: scan until a list arrives.
  std::optional<DeviceListResult> list;
  locator.GetOnDevicesEvent() = [&](DeviceLocator&, const DeviceListResult& result) { list = result; };
  for (int i = 0; i < 20 && !list; ++i) {
    locator.RequestDevices(1);
    // One round lasts at most 100 steps, or 4 s of device time, so 20 rounds cover 80 s. The
    // return value is ignored because the loop condition looks at the list itself.
    PumpUntil([&] { return list.has_value(); }, 100);
  }
  ASSERT_TRUE(list && list->has_value());
  auto device = locator.CreateDevice((*list)->front().id);
  device.Connect();
  ASSERT_TRUE(PumpUntil([&] { return device.IsConnected(); }));
  device.SwitchMode(DeviceMode::signal);

  auto session = client_.CreateSession(device);
  std::size_t sessionBlocks = 0;
  session.GetOnSessionEEGDataEvent() = [&](Session&, const EEGTimedData&) { ++sessionBlocks; };
  session.Start();
  ASSERT_TRUE(PumpUntil([&] { return session.IsActive(); }));
  // The session channel runs over CURVE too.
  ASSERT_TRUE(PumpUntil([&] { return sessionBlocks > 0; }));

  bool stopped = false;
  session.GetOnSessionStoppedEvent() = [&](Session&) { stopped = true; };
  std::optional<DisconnectReason> reason;
  client_.GetOnDisconnectedEvent() = [&](Client&, DisconnectReason r) { reason = r; };
  client_.Disconnect();
  ASSERT_TRUE(PumpUntil([&] { return reason.has_value(); }));
  // The session was never stopped explicitly. Nothing is pumped after the disconnect reason
  // arrives, so its stopped event must have been delivered by then.
  EXPECT_TRUE(stopped);
}

}  // namespace
// A program that ends (exit) with its client, device and a running session
// still alive: the in-process server is stopped at exit, before the library's
// static objects go, so the session's files are finished.
TEST_F(ClientRoad, ExitWithASessionRunningFinishesTheSession) {
  // The block runs in a child process, so its changes to client_ and its locals never reach this
  // one. Exit codes 2, 3, 5 and 4 mark, in order, the step that failed, and _Exit leaves at once
  // without exit handlers. The final std::exit runs those handlers but does not destroy the
  // block's locals, which keeps the session alive at that point.
  EXPECT_EXIT(
      {
        bool connected = false;
        client_.GetOnConnectedEvent() = [&](Client&) { connected = true; };
        client_.Connect("inproc://kestrel", "secret-token");
        if (!PumpUntil([&] { return connected; })) std::_Exit(2);
        auto locator = client_.ChooseDeviceType(device::DeviceType::SinWave);
        auto device = locator.CreateDevice("1000005");
        device.Connect();
        if (!PumpUntil([&] { return device.IsConnected(); })) std::_Exit(3);
        device.SwitchMode(DeviceMode::signal);
        if (!PumpUntil([&] { return device.GetMode() == DeviceMode::signal; })) std::_Exit(5);
        auto session = client_.CreateSession(device, false, true);
        std::size_t blocks = 0;
        session.GetOnSessionEEGDataEvent() = [&](Session&, const EEGTimedData&) { ++blocks; };
        session.Start();
        if (!PumpUntil([&] { return session.IsActive() && blocks > 0; })) std::_Exit(4);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  // Only what the child left on disk can be examined here.
  const auto sessions = data_.path() / utils::GetSessionsFolderName();
  std::size_t finished = 0;
  for (const auto& folder : std::filesystem::directory_iterator(sessions)) {
    // A session folder counts as finished only if it holds this file, so a folder left without it
    // gives 0 and fails the check below.
    if (std::filesystem::exists(folder.path() / "user_activity.json")) ++finished;
  }
  EXPECT_EQ(finished, 1U);
}

}  // namespace kestrel::client
