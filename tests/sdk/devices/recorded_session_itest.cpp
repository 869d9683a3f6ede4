// A session recorded and replayed end to end: the server in process with the
// library's device manager and recorder, driven by a raw client on a manual
// clock. A headset-typed sine-wave device is recorded; its session folder is
// then listed, connected and replayed into a second session, whose spectra
// must match the first one's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "Source/Devices/device_manager.h"
#include "sdk/devices/spectrum_peak.h"
#include "sdk/session/server_fixture.h"
#include "support/recording_fixture.h"

namespace kestrel::device {
namespace {

using Type = KestrelMessageType;
namespace dev = transport::device;
namespace ses = transport::session;
using lumaro::test::PeakFrequency;

class RecordedSession : public lumaro::test::ServerFixture {
 protected:
  RecordedSession() {
    useLibraryDeviceManager_ = true;
    useLibraryRecorder_ = true;
  }

  void ChooseType(dev::DeviceType type) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(dev::CreateChooseDeviceTypeReqData(builder, type));
    ASSERT_EQ(TypeOf(Request(Type::ChooseDeviceType, builder)), 4);
  }

  // Switches the device to signal and waits for the mode broadcast.
  void SwitchToSignal(const std::string& id) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(dev::CreateChangeDeviceModeReqDataDirect(builder, id.c_str(), 3));
    ASSERT_EQ(TypeOf(Request(Type::ChangeDeviceMode, builder)), 8);
    ASSERT_TRUE(NextBroadcastOf(Type::ChangeDeviceMode));
  }

  // The channel names of the next connection broadcast, which must say connected.
  std::vector<std::string> AwaitConnected(const std::string& id) {
    const auto connected = NextBroadcastOf(Type::ConnectDevice);
    EXPECT_TRUE(connected);
    if (!connected) {
      return {};
    }
    const auto* connection = ReplyTable<dev::ConnectionStateDeviceRepData>(*connected);
    EXPECT_EQ(connection->deviceId()->str(), id);
    EXPECT_EQ(connection->state(), 1);
    std::vector<std::string> names;
    for (const auto* name : *connection->channelNames()) {
      names.push_back(name->str());
    }
    return names;
  }

  // Runs a session on the device for `seconds` of device time (at least until
  // it has a spectrum) and returns its last spectrum; then stops it.
  std::shared_ptr<const event::PSDEvent> RunSession(const std::string& id, std::int64_t requestId, int seconds) {
    std::vector<std::shared_ptr<const event::PSDEvent>> spectra;
    auto& bus = server_->GetBus();
    bus.Subscribe<event::Event::PSDReady>(
        bus.GetOwnerThreadId(), this,
        [&spectra](auto step) {
          if (!step->spectra.empty()) {
            spectra.push_back(std::move(step));
          }
        },
        id);

    const auto start = StartSession(requestId);
    const auto* started = ReplyTable<ses::StartRepData>(start);
    EXPECT_TRUE(started && started->success());
    if (!started || !started->success()) {
      return nullptr;
    }
    const auto sessionId = started->sessionId();
    zmq::socket_t channel(*context_, zmq::socket_type::dealer);
    channel.set(zmq::sockopt::linger, 0);
    channel.connect(started->socketAddress()->str());
    EXPECT_TRUE(transport::MakeSessionData(transport::InterfaceID::NFBCalibrator, 0, zmq::message_t()).send(channel));

    // Device time runs in 40 ms steps; the device, the bus and the session work
    // on their own threads, so each step also gives them a little real time
    // (much more is needed under a sanitizer), and the run goes on until a
    // spectrum has come.
    const int steps = seconds * 25;
    const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (int step = 0; (step < steps || spectra.empty()) && std::chrono::steady_clock::now() < realLimit; ++step) {
      channel.send(zmq::str_buffer("heartbeat"));
      Advance(40);
      bus.GetPendingQueue()->WaitForPending(std::chrono::milliseconds(step >= 250 ? 20 : 1));
      server_->Update();
    }
    bus.Unsubscribe<event::Event::PSDReady>(bus.GetOwnerThreadId(), this);

    EXPECT_TRUE(ReplyTable<ses::StopRepData>(StopSession(sessionId))->stopped());
    EXPECT_TRUE(NextBroadcastOf(Type::SessionStop));
    EXPECT_FALSE(spectra.empty()) << "no spectrum";
    return spectra.empty() ? nullptr : spectra.back();
  }

  // The identifiers of one scan for recorded sessions.
  std::vector<std::string> ListRecordings() {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(dev::CreateRequestDevicesReqData(builder, 1));
    EXPECT_EQ(TypeOf(Request(Type::RequestDevices, builder)), 3);
    const auto list = NextBroadcastOf(Type::RequestDevices);
    EXPECT_TRUE(list);
    std::vector<std::string> ids;
    if (list) {
      for (const auto* device : *ReplyTable<dev::DeviceList>(*list)->devices()) {
        EXPECT_EQ(device->name()->str(), "file device");
        EXPECT_EQ(device->type(), dev::DeviceType::File);
        ids.push_back(device->id()->str());
      }
    }
    return ids;
  }
};

TEST_F(RecordedSession, AReplayedRecordingHasTheSpectraOfTheOriginal) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ASSERT_NE(ReplyTable<transport::server::ConnectionInitRepData>(ConnectionInit("token", "", "replay-client", "1.0")),
            nullptr);

  // A headset-typed sine-wave device, made current as the locator makes a headset.
  ChooseType(dev::DeviceType::Headband);
  const std::string headset = "headset-1";
  lumaro::test::UseHeadsetSineDevice(dynamic_cast<DeviceManager&>(server_->GetDeviceManager()), headset);
  EXPECT_EQ(AwaitConnected(headset).size(), 6U);
  SwitchToSignal(headset);
  const auto original = RunSession(headset, 1, 12);
  ASSERT_TRUE(original);
  ASSERT_EQ(original->spectra.size(), 6U);

  // The stop report comes after the recording and the description were
  // written: the folder is listed as a recorded session and replays into a new
  // session.
  ChooseType(dev::DeviceType::File);
  const auto recordings = ListRecordings();
  ASSERT_EQ(recordings.size(), 1U);
  const std::string folder = recordings.front();
  EXPECT_TRUE(std::filesystem::is_directory(data_.path() / "Sessions" / folder));
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(dev::CreateConnectDeviceReqDataDirect(builder, folder.c_str()));
  ASSERT_EQ(TypeOf(Request(Type::ConnectDevice, builder)), 5);
  // Six names were described, four values per frame recorded.
  EXPECT_EQ(AwaitConnected(folder), (std::vector<std::string>{"Ch0", "Ch1", "Ch2", "Ch3"}));
  SwitchToSignal(folder);
  const auto replayed = RunSession(folder, 2, 8);
  ASSERT_TRUE(replayed);
  ASSERT_EQ(replayed->spectra.size(), 4U);
  ASSERT_EQ(original->bandPowers.size(), 5U);
  ASSERT_EQ(replayed->bandPowers.size(), 5U);

  // The default "sine" configuration: Ch1 at 10 Hz, Ch2 at 11 Hz, Ch3 and Ch4 at 10 Hz.
  const double expected[] = {10, 11, 10, 10};
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_NEAR(PeakFrequency(original->spectra[c]), expected[c], 0.26) << "channel " << c;
    EXPECT_NEAR(PeakFrequency(replayed->spectra[c]), expected[c], 0.26) << "channel " << c;
    double total = 0.0;
    for (const auto& band : original->bandPowers) {
      total += band.at(c);
    }
    for (std::size_t b = 0; b < original->bandPowers.size(); ++b) {
      const double a = original->bandPowers[b].at(c);
      const double r = replayed->bandPowers.at(b).at(c);
      EXPECT_NEAR(r, a, 0.1 * std::max(a, r) + 0.01 * total) << "band " << b << ", channel " << c;
    }
  }
}

}  // namespace
}  // namespace kestrel::device
