// A whole session from emulated headsets on the simulated radio to spectra: the
// server in process with the library's device manager, the raw client and the
// sensor layer's scanner, all on a manual clock. One run goes over the BlueZ
// back end, with a fake BlueZ on a private bus in front of the radio.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Source/Utils/configs.h"
#include "devices/transport/ble/ble_platform.h"
#include "devices/transport/sim/headphones_emulator.h"
#include "devices/transport/sim/headset_emulator.h"
#include "devices/transport/sim/sim_radio.h"
#include "sdk/devices/spectrum_peak.h"
#include "sdk/session/server_fixture.h"
#include "support/fake_bluez.h"

namespace kestrel::device {
namespace {

using Type = KestrelMessageType;
namespace dev = transport::device;
namespace ses = transport::session;
using TsDevice::BLE::Sim::HeadsetConfig;
using TsDevice::BLE::Sim::HeadsetEmulator;
using TsDevice::BLE::Sim::HeadsetKind;

struct HeadsetRun {
  HeadsetKind kind;
  dev::DeviceType type;
  std::vector<std::string> channels;
  const char* name;
  bool overBluez = false;
};

void PrintTo(const HeadsetRun& run, std::ostream* out) { *out << run.name; }

class HeadsetSession : public lumaro::test::ServerFixture, public ::testing::WithParamInterface<HeadsetRun> {
 protected:
  HeadsetSession() {
    useLibraryDeviceManager_ = true;
    previous_ = TsDevice::BLE::Platform::installPlatform(&radio_);
    if (GetParam().overBluez) bluez_ = std::make_unique<lumaro::test::BluezOverRadio>(radio_);
  }

  ~HeadsetSession() override {
    // The device powers its sensor down on the way out, waiting on the clock.
    auto stopped = std::async(std::launch::async, [this] {
      req_.reset();
      sub_.reset();
      server_.reset();
    });
    while (stopped.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      clock_.Advance(std::chrono::milliseconds(20));
    }
    emulators_.clear();
    bluez_.reset();
    TsDevice::BLE::Platform::installPlatform(previous_);
    utils::Configs::Instance().Create("q741", nlohmann::json::object());
  }

  // A headset whose Device Information serial is the serial it advertises.
  HeadsetEmulator& AddHeadset(HeadsetKind kind, std::uint64_t address, std::uint32_t serial) {
    HeadsetConfig config;
    if (kind == HeadsetKind::Headband) {
      config.kind = kind;
      config.modelByte = 1;
    } else {
      config = TsDevice::BLE::Sim::headphonesConfig(kind);
    }
    config.address = address;
    config.advertisedSerial = serial;
    config.serial = fmt::format("{:06}", serial);
    emulators_.push_back(std::make_unique<HeadsetEmulator>(radio_, config));
    return *emulators_.back();
  }

  // One advertising round of every headset, delivered before the clock moves on.
  void Advertise() {
    for (auto& emulator : emulators_) emulator->advertise();
    SettleRadio();
  }

  // What the radio sent (over BlueZ too) reaches the library before the clock
  // moves on: a status pack answering a command arrives before the command's
  // wait for it can run out, however far behind the radio thread is.
  void SettleRadio() {
    radio_.settle();
    if (bluez_) bluez_->platform.settle();
  }

  TsDevice::BLE::Sim::SimRadio radio_;
  std::unique_ptr<lumaro::test::BluezOverRadio> bluez_;
  std::vector<std::unique_ptr<HeadsetEmulator>> emulators_;

 private:
  TsDevice::BLE::Platform::IPlatform* previous_ = nullptr;
};

TEST_P(HeadsetSession, RunsFromScanToSpectraResistancesAndALinkDrop) {
  const auto& run = GetParam();
  // The headphones send one sample per raw EEG packet.
  utils::Configs::Instance().Create("q741", nlohmann::json{{"samplesPerPacket", 1}});
  AddHeadset(run.kind, 0x00C0FFEE0001, 4242);
  AddHeadset(run.kind, 0x00C0FFEE0002, 4343);
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ASSERT_NE(ReplyTable<transport::server::ConnectionInitRepData>(ConnectionInit("token", "", "headset-client", "1.0")),
            nullptr);

  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(dev::CreateChooseDeviceTypeReqData(builder, run.type));
  ASSERT_EQ(TypeOf(Request(Type::ChooseDeviceType, builder)), 4);

  // Scan: a list per record found, then the final one after the scan time.
  builder.Finish(dev::CreateRequestDevicesReqData(builder, 20));
  ASSERT_EQ(TypeOf(Request(Type::RequestDevices, builder)), 3);
  std::vector<std::vector<std::string>> lists;
  const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < realLimit && (lists.empty() || lists.back().size() < 2)) {
    // The radio settles before every clock step: the scanner's start-up steps
    // on the radio then keep their order however fast the clock moves.
    Advertise();
    auto list = NextBroadcast(1);
    if (list && TypeOf(*list) == static_cast<std::int32_t>(Type::RequestDevices)) {
      std::vector<std::string> ids;
      for (const auto* info : *ReplyTable<dev::DeviceList>(*list)->devices()) {
        ids.push_back(info->id()->str());
        EXPECT_EQ(info->type(), run.type);
      }
      lists.push_back(ids);
    }
  }
  ASSERT_FALSE(lists.empty());
  for (std::size_t i = 1; i < lists.size(); ++i) EXPECT_GE(lists[i].size(), lists[i - 1].size());
  ASSERT_EQ(lists.back().size(), 2u);
  const auto final = NextBroadcastOf(Type::RequestDevices, std::chrono::seconds(30));
  ASSERT_TRUE(final) << "no final list";
  std::set<std::string> finalIds;
  for (const auto* info : *ReplyTable<dev::DeviceList>(*final)->devices()) finalIds.insert(info->id()->str());
  EXPECT_EQ(finalIds, (std::set<std::string>{"004242", "004343"}));

  // Connect: state 1 with the headband's channels.
  const std::string id = "004242";
  builder.Finish(dev::CreateConnectDeviceReqDataDirect(builder, id.c_str()));
  ASSERT_EQ(TypeOf(Request(Type::ConnectDevice, builder)), 5);
  const auto connected = NextBroadcastOf(Type::ConnectDevice, std::chrono::seconds(30));
  ASSERT_TRUE(connected) << "no connection state";
  const auto* connection = ReplyTable<dev::ConnectionStateDeviceRepData>(*connected);
  EXPECT_EQ(connection->deviceId()->str(), id);
  ASSERT_EQ(connection->state(), 1);
  ASSERT_NE(connection->channelNames(), nullptr);
  std::vector<std::string> names;
  for (const auto* name : *connection->channelNames()) names.push_back(name->str());
  EXPECT_EQ(names, run.channels);

  // The state record: battery and firmware of the headset.
  auto& bus = server_->GetBus();
  std::vector<std::shared_ptr<const DeviceStateData>> states;
  bus.Subscribe<event::Event::DeviceStateChanged>(bus.GetOwnerThreadId(), &states,
                                                  [&](auto state) { states.push_back(std::move(state)); });
  std::vector<std::shared_ptr<const event::ResData>> resistances;
  bus.Subscribe<event::Event::ResistanceData>(bus.GetOwnerThreadId(), &resistances,
                                              [&](auto block) { resistances.push_back(std::move(block)); });

  // Signal, a session and its spectra at the emulator's frequencies.
  builder.Finish(dev::CreateChangeDeviceModeReqDataDirect(builder, id.c_str(), 3));
  ASSERT_EQ(TypeOf(Request(Type::ChangeDeviceMode, builder)), 8);
  std::vector<std::shared_ptr<const event::PSDEvent>> spectra;
  bus.Subscribe<event::Event::PSDReady>(
      bus.GetOwnerThreadId(), this, [&spectra](auto step) { spectra.push_back(std::move(step)); }, id);
  const auto start = StartSession(1);
  const auto* started = ReplyTable<ses::StartRepData>(start);
  ASSERT_TRUE(started && started->success());
  zmq::socket_t channel(*context_, zmq::socket_type::dealer);
  channel.set(zmq::sockopt::linger, 0);
  channel.connect(started->socketAddress()->str());
  ASSERT_TRUE(transport::MakeSessionData(transport::InterfaceID::NFBCalibrator, 0, zmq::message_t()).send(channel));
  const auto hasSpectrum = [&spectra] {
    return std::any_of(spectra.begin(), spectra.end(), [](const auto& s) { return !s->spectra.empty(); });
  };
  const auto spectraLimit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (int step = 0; !hasSpectrum() && std::chrono::steady_clock::now() < spectraLimit; ++step) {
    channel.send(zmq::str_buffer("heartbeat"));
    Advance(40);
    SettleRadio();
    if (step >= 250) bus.GetPendingQueue()->WaitForPending(std::chrono::milliseconds(20));
    server_->Update();
  }
  const auto published =
      std::find_if(spectra.begin(), spectra.end(), [](const auto& s) { return !s->spectra.empty(); });
  ASSERT_NE(published, spectra.end()) << "no spectrum";
  ASSERT_EQ((*published)->spectra.size(), 4u);
  const double expected[] = {10, 11, 12, 13};
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_NEAR(lumaro::test::PeakFrequency((*published)->spectra[c]), expected[c], 0.26) << "channel " << c;
  }
  bus.Unsubscribe<event::Event::PSDReady>(bus.GetOwnerThreadId(), this);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back()->batteryCharge, 87);
  EXPECT_EQ(states.back()->firmwareVersion, "1.4.2");
  EXPECT_EQ(states.back()->serialNumber, id);

  // The session's description names the device.
  nlohmann::json description;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_.path())) {
    if (entry.path().filename() == "session.dat") {
      std::ifstream in(entry.path());
      description = nlohmann::json::parse(in, nullptr, false);
    }
  }
  ASSERT_TRUE(description.is_object()) << "no session.dat";
  EXPECT_EQ(description["deviceInfo"]["description"]["Serial"], id);
  EXPECT_EQ(description["deviceInfo"]["description"]["Firmware version"], "1.4.2");
  EXPECT_EQ(description["deviceInfo"]["description"]["Battery charge"], 87);
  EXPECT_TRUE(ReplyTable<ses::StopRepData>(StopSession(started->sessionId()))->stopped());

  // Resistance: event 3 near the configured ohms, in the headband's channel order.
  builder.Finish(dev::CreateChangeDeviceModeReqDataDirect(builder, id.c_str(), 0));
  ASSERT_EQ(TypeOf(Request(Type::ChangeDeviceMode, builder)), 8);
  const auto nearOhms = [&] {
    return std::any_of(resistances.begin(), resistances.end(), [](const auto& block) {
      return !block->samples.empty() && std::abs(block->samples.back()[0] - 5000.0F) < 50.0F;
    });
  };
  const auto resistLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!nearOhms() && std::chrono::steady_clock::now() < resistLimit) {
    Advance(40);
    SettleRadio();
    server_->Update();
  }
  ASSERT_TRUE(nearOhms()) << "no resistances";
  const auto& row = resistances.back()->samples.back();
  ASSERT_EQ(row.size(), 4u);
  const float ohms[] = {5'000, 10'000, 20'000, 40'000};
  for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(row[c], ohms[c], ohms[c] * 0.01) << c;

  // A link drop reports state 0 (broadcast as a disconnection).
  emulators_.front()->dropLink();
  bool dropped = false;
  const auto dropLimit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!dropped && std::chrono::steady_clock::now() < dropLimit) {
    if (const auto state = NextBroadcastOf(Type::DisconnectDevice, std::chrono::milliseconds(100))) {
      dropped = ReplyTable<dev::ConnectionStateDeviceRepData>(*state)->state() == 0;
    }
  }
  EXPECT_TRUE(dropped) << "no state 0 after the link dropped";
  // The BlueZ run really went through the fake BlueZ.
  if (bluez_) {
    EXPECT_FALSE(bluez_->fake.writeTypes().empty());
  }
  bus.Unsubscribe<event::Event::DeviceStateChanged>(bus.GetOwnerThreadId(), &states);
  bus.Unsubscribe<event::Event::ResistanceData>(bus.GetOwnerThreadId(), &resistances);
}

INSTANTIATE_TEST_SUITE_P(
    Headsets, HeadsetSession,
    ::testing::Values(
        HeadsetRun{HeadsetKind::Headband, dev::DeviceType::Headband, {"O1", "T3", "T4", "O2"}, "Headband"},
        HeadsetRun{HeadsetKind::Headphones2, dev::DeviceType::Headphones, {"A1", "C3", "C4", "A2"}, "Headphones"},
        HeadsetRun{
            HeadsetKind::Headband, dev::DeviceType::Headband, {"O1", "T3", "T4", "O2"}, "HeadbandOverBluez", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::device
