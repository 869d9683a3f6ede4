// A whole session from the simulated sine-wave device to spectra: the server in
// process with the library's device manager, driven by a raw client (REQ, SUB
// and a DEALER on the session channel) on a manual clock.
#include <chrono>

#include <gtest/gtest.h>

#include "sdk/devices/spectrum_peak.h"
#include "sine_session_fixture.h"

namespace kestrel::device {
namespace {

using Type = KestrelMessageType;
namespace ses = transport::session;

using lumaro::test::PeakFrequency;
using SineSession = test::SineSessionFixture;

TEST_F(SineSession, SpectraOfASessionPeakAtTheSineFrequencies) {
  const std::string id = ConnectSineDevice();
  ASSERT_FALSE(id.empty());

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
  const auto published =
      std::find_if(spectra.begin(), spectra.end(), [](const auto& s) { return !s->spectra.empty(); });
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
