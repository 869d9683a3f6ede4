// A whole session from the simulated sine-wave device to spectra: the server in
// process with the library's device manager, driven by a raw client (REQ, SUB
// and a DEALER on the session channel) on a manual clock.
#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "sdk/devices/spectrum_peak.h"
#include "sdk/session/server_fixture.h"

namespace kestrel::device {
namespace {

using Type = KestrelMessageType;
namespace dev = transport::device;
namespace ses = transport::session;
using lumaro::test::PeakFrequency;

class SineSession : public lumaro::test::ServerFixture {
 protected:
  SineSession() { useLibraryDeviceManager_ = true; }
};

TEST_F(SineSession, SpectraOfASessionPeakAtTheSineFrequencies) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ASSERT_NE(ReplyTable<transport::server::ConnectionInitRepData>(ConnectionInit("token", "", "sine-client", "1.0")),
            nullptr);

  // Choose the sine-wave type, find the device, connect it, switch it to signal.
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(dev::CreateChooseDeviceTypeReqData(builder, dev::DeviceType::SinWave));
  ASSERT_EQ(TypeOf(Request(Type::ChooseDeviceType, builder)), 4);
  builder.Finish(dev::CreateRequestDevicesReqData(builder, 1));
  ASSERT_EQ(TypeOf(Request(Type::RequestDevices, builder)), 3);
  const auto list = NextBroadcastOf(Type::RequestDevices);
  ASSERT_TRUE(list);
  const auto* devices = ReplyTable<dev::DeviceList>(*list)->devices();
  ASSERT_EQ(devices->size(), 1U);
  const std::string id = devices->Get(0)->id()->str();
  EXPECT_EQ(id, "1000005");

  builder.Finish(dev::CreateConnectDeviceReqDataDirect(builder, id.c_str()));
  ASSERT_EQ(TypeOf(Request(Type::ConnectDevice, builder)), 5);
  const auto connected = NextBroadcastOf(Type::ConnectDevice);
  ASSERT_TRUE(connected);
  const auto* connection = ReplyTable<dev::ConnectionStateDeviceRepData>(*connected);
  EXPECT_EQ(connection->deviceId()->str(), id);
  EXPECT_EQ(connection->state(), 1);
  EXPECT_EQ(connection->channelNames()->size(), 6U);

  builder.Finish(dev::CreateChangeDeviceModeReqDataDirect(builder, id.c_str(), 3));  // signal
  ASSERT_EQ(TypeOf(Request(Type::ChangeDeviceMode, builder)), 8);
  const auto mode = NextBroadcastOf(Type::ChangeDeviceMode);
  ASSERT_TRUE(mode);
  EXPECT_EQ(ReplyTable<dev::ChangeDeviceModeRepData>(*mode)->mode(), 3);

  // Spectra of that device, collected on this thread by the server's Update.
  std::vector<std::shared_ptr<const event::PSDEvent>> spectra;
  auto& bus = server_->GetBus();
  bus.Subscribe<event::Event::PSDReady>(
      bus.GetOwnerThreadId(), this, [&spectra](auto step) { spectra.push_back(std::move(step)); }, id);

  const auto start = StartSession(1);
  const auto* started = ReplyTable<ses::StartRepData>(start);
  ASSERT_TRUE(started && started->success());
  zmq::socket_t channel(*context_, zmq::socket_type::dealer);
  channel.set(zmq::sockopt::linger, 0);
  channel.connect(started->socketAddress()->str());
  // The client's calibrator asks for spectra (one consumer every 50 ms).
  ASSERT_TRUE(transport::MakeSessionData(transport::InterfaceID::NFBCalibrator, 0, zmq::message_t()).send(channel));

  // Device time runs in 40 ms steps. The device, the bus and the session work
  // on their own threads and may lag behind the clock (much so under a
  // sanitizer), so after 10 s of device time each step also gives them a little
  // real time; device time keeps moving so that late data still reaches a step.
  const auto hasSpectrum = [&spectra] {
    return std::any_of(spectra.begin(), spectra.end(), [](const auto& s) { return !s->spectra.empty(); });
  };
  const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int step = 0; !hasSpectrum() && std::chrono::steady_clock::now() < realLimit; ++step) {
    channel.send(zmq::str_buffer("heartbeat"));
    Advance(40);
    if (step >= 250) {
      bus.GetPendingQueue()->WaitForPending(std::chrono::milliseconds(20));
    }
    server_->Update();
  }
  const auto published = std::find_if(spectra.begin(), spectra.end(), [](const auto& s) { return !s->spectra.empty(); });
  ASSERT_NE(published, spectra.end()) << "no spectrum within a minute";
  const auto& psd = **published;
  EXPECT_EQ(psd.deviceId, id);
  ASSERT_EQ(psd.spectra.size(), 6U);
  // The default "sine" configuration: Ch1 at 10 Hz, Ch2 at 11 Hz, ... Ch6 at 11 Hz.
  const double expected[] = {10, 11, 10, 10, 11, 11};
  for (std::size_t channelIndex = 0; channelIndex < 6; ++channelIndex) {
    EXPECT_NEAR(PeakFrequency(psd.spectra[channelIndex]), expected[channelIndex], 0.26) << "channel " << channelIndex;
  }
  bus.Unsubscribe<event::Event::PSDReady>(bus.GetOwnerThreadId(), this);

  // The session stops cleanly and reports.
  EXPECT_TRUE(ReplyTable<ses::StopRepData>(StopSession(started->sessionId()))->stopped());
  const auto report = NextBroadcastOf(Type::SessionStop);
  ASSERT_TRUE(report);
  EXPECT_EQ(ReplyTable<ses::UserActivityReport>(*report)->sessionId(), started->sessionId());
}

}  // namespace
}  // namespace kestrel::device
