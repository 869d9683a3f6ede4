// Heart metrics of a whole session: the test PPG device's packets through the
// library's device manager, the server's session and its cardio processor to a
// raw client on the session channel, on a manual clock. The PPG is the
// synthetic one of tests/fixtures/cardio/ppg.json with known beats.
#include <algorithm>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Devices/device_manager.h"
#include "Source/Session/server_session.h"
#include "cardio_generated.h"
#include "sdk/session/server_fixture.h"
#include "support/ppg_fixture.h"
#include "support/test_ppg_device.h"

namespace kestrel::device {
namespace {

using Type = KestrelMessageType;
namespace dev = transport::device;
namespace cardio_wire = transport::cardio;
using transport::InterfaceID;

struct CardioMessage {
  std::int32_t command;
  std::vector<std::uint8_t> payload;
};

class CardioSession : public lumaro::test::ServerFixture {
 protected:
  static constexpr std::size_t kBlock = 32;

  CardioSession() { useLibraryDeviceManager_ = true; }
  ~CardioSession() override { channel_.reset(); }

  DeviceManager& Manager() { return dynamic_cast<DeviceManager&>(server_->GetDeviceManager()); }

  // Chooses the headband type and makes the test PPG device current and connected.
  void ConnectPPGDevice(const std::string& id) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(dev::CreateChooseDeviceTypeReqData(builder, dev::DeviceType::Headband));
    ASSERT_EQ(TypeOf(Request(Type::ChooseDeviceType, builder)), 4);
    lumaro::test::UseTestPPGDevice(Manager(), id);
    const auto connected = NextBroadcastOf(Type::ConnectDevice);
    ASSERT_TRUE(connected);
    EXPECT_EQ(ReplyTable<dev::ConnectionStateDeviceRepData>(*connected)->state(), 1);
    device_ = std::dynamic_pointer_cast<lumaro::test::TestPPGDevice>(Manager().GetActiveDevice());
    ASSERT_NE(device_, nullptr);
  }

  void StartCardioSession() {
    const auto start = StartSession(1);
    const auto* started = ReplyTable<transport::session::StartRepData>(start);
    ASSERT_TRUE(started && started->success());
    channel_.emplace(*context_, zmq::socket_type::dealer);
    channel_->set(zmq::sockopt::linger, 0);
    channel_->connect(started->socketAddress()->str());
    server_->PostToServerQueue([this, id = started->sessionId()] {
      session_ = server_->GetSessions().at(id).get();
      sessionQueue_ = session_->GetQueue();
    });
    ASSERT_TRUE(lumaro::test::FlushThroughBus(server_->GetBus(), server_->GetServerThreadId()));
    ASSERT_TRUE(sessionQueue_);
    ASSERT_TRUE(lumaro::test::Flush(*sessionQueue_));
  }

  void Send(std::int32_t command) {
    ASSERT_TRUE(transport::MakeSessionData(InterfaceID::Cardio, command, zmq::message_t()).send(*channel_));
  }

  // 320 ms of device time pass, the sensor layer hands the next 32 samples
  // over as four packets, and the session handles the block.
  void NextBlock(std::size_t block) {
    const auto& codes = lumaro::test::LoadPPGFixture().codes;
    Pass(std::chrono::milliseconds(320));
    device_->FeedPPG(std::span<const std::int32_t>(codes).subspan(block * kBlock, kBlock));
    ASSERT_TRUE(lumaro::test::FlushThroughBus(server_->GetBus(), sessionQueue_->GetThreadId()));
  }

  void Pass(std::chrono::milliseconds time) {
    channel_->send(zmq::str_buffer("heartbeat"), zmq::send_flags::dontwait);
    clock_.Advance(time);
    ASSERT_TRUE(lumaro::test::FlushThroughBus(server_->GetBus(), sessionQueue_->GetThreadId()));
    ASSERT_TRUE(lumaro::test::Flush(*sessionQueue_));
  }

  // Collects cardio messages until `count` of the command have come in all;
  // the channel delivers on its own thread, so this waits for them (at most
  // 10 s of real time).
  void ReceiveUntil(std::int32_t command, std::size_t count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Count(command) < count && std::chrono::steady_clock::now() < limit) {
      zmq::pollitem_t item{channel_->handle(), 0, ZMQ_POLLIN, 0};
      zmq::poll(&item, 1, std::chrono::milliseconds(10));
      zmq::multipart_t message;
      while (message.recv(*channel_, static_cast<int>(zmq::recv_flags::dontwait))) {
        if (const auto data = transport::ReadSessionData(message); data && data->id == InterfaceID::Cardio) {
          received_.push_back({data->command, {data->payload.begin(), data->payload.end()}});
        }
        message.clear();
      }
    }
  }
  std::size_t Count(std::int32_t command) const {
    return static_cast<std::size_t>(
        std::count_if(received_.begin(), received_.end(), [command](const auto& r) { return r.command == command; }));
  }

  template <class Table>
  static const Table* Read(const CardioMessage& r) {
    return transport::ReadTable<Table>(std::span<const std::uint8_t>(r.payload));
  }

  std::shared_ptr<lumaro::test::TestPPGDevice> device_;
  std::optional<zmq::socket_t> channel_;
  std::shared_ptr<event::Queue> sessionQueue_;
  session::ServerSession* session_ = nullptr;
  std::vector<CardioMessage> received_;
};

TEST_F(CardioSession, PPGPacketsBecomeHeartMetricsOnTheSessionChannel) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ASSERT_NE(ReplyTable<transport::server::ConnectionInitRepData>(ConnectionInit("token", "", "cardio-client", "1.0")),
            nullptr);
  ASSERT_NO_FATAL_FAILURE(ConnectPPGDevice("ppg-band"));
  ASSERT_NO_FATAL_FAILURE(StartCardioSession());
  Send(0);
  Pass(std::chrono::milliseconds(40));  // a session tick hands the command over

  const auto& fixture = lumaro::test::LoadPPGFixture();
  const std::size_t blocks = fixture.codes.size() / kBlock;
  for (std::size_t b = 0; b < blocks; ++b) {
    ASSERT_NO_FATAL_FAILURE(NextBlock(b));
    ReceiveUntil(1, b + 1);
    ASSERT_EQ(Count(1), b + 1) << "no average after block " << b;
  }

  // After every block the metrics, then (blocks 0.32 s apart) the average of
  // that one update; once, the calibrated notice. Nothing answers command 0.
  std::size_t block = 0;
  std::size_t calibratedAt = 0;
  int notices = 0;
  float heartRate = 0.0F;
  for (std::size_t i = 0; i < received_.size(); ++i) {
    if (received_[i].command == 3) {
      EXPECT_NE(transport::ReadTable<transport::EmptyData>(std::span<const std::uint8_t>(received_[i].payload)),
                nullptr);
      calibratedAt = block;
      ++notices;
      continue;
    }
    ASSERT_LT(i + 1, received_.size());
    ASSERT_EQ(received_[i].command, 2) << "block " << block;
    ASSERT_EQ(received_[i + 1].command, 1) << "block " << block;
    const auto* metrics = Read<cardio_wire::Metrics>(received_[i]);
    const auto* average = Read<cardio_wire::Data>(received_[i + 1]);
    ASSERT_NE(metrics, nullptr);
    ASSERT_NE(average, nullptr);
    EXPECT_EQ(average->heartRate(), metrics->heartRate());
    EXPECT_FALSE(average->artifacted());
    heartRate = metrics->heartRate();
    ++i;
    ++block;
  }
  EXPECT_EQ(block, blocks);
  EXPECT_EQ(notices, 1);
  const double readySeconds = static_cast<double>(calibratedAt * kBlock) / fixture.fs;
  EXPECT_GT(readySeconds, 80.0);
  EXPECT_LT(readySeconds, 110.0);
  EXPECT_NEAR(heartRate, fixture.heartRate, 1.0);

  // The session recorded every PPG block: 32 samples 10,000 µs apart, the
  // blocks back to back.
  // The session writes its recording on a thread of its own, made on the session's thread.
  std::shared_ptr<event::Queue> writer;
  sessionQueue_->Post([this, &writer] { writer = session_->GetWriterQueue(); });
  ASSERT_TRUE(lumaro::test::Flush(*sessionQueue_));
  // The writer takes what collected on its next wake-up.
  clock_.Advance(session::SessionWriter::kWakePeriod);
  ASSERT_TRUE(writer && lumaro::test::Flush(*writer));
  const auto recorders = Recorders();
  ASSERT_EQ(recorders.size(), 1U);
  const auto recorded = recorders[0]->PPGTimePoints();
  ASSERT_EQ(recorded.size(), blocks);
  std::int64_t previous = recorded.front().front() - 10'000;
  for (const auto& block : recorded) {
    ASSERT_EQ(block.size(), kBlock);
    for (const auto t : block) {
      EXPECT_EQ(t - previous, 10'000);
      previous = t;
    }
  }
}

}  // namespace
}  // namespace kestrel::device
