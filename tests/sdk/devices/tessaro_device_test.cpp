// The sensor device's EEG and motion sources, its mode table and the
// locator's lists of found sensors, without a radio.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "Source/Devices/device_locator.h"
#include "Source/Devices/eeg_tessaro_device.h"
#include "Source/Devices/mems_data_source.h"
#include "Source/Utils/configs.h"
#include "support/sim_device_fixture.h"

namespace kestrel::device::test {
namespace {

// The record starts zeroed and each copy stops one byte short of its field, so both strings stay
// terminated; a longer text is cut.
_SensorInfo Record(std::uint8_t family, std::uint8_t model, const char* serial = "S1", const char* name = "Dev") {
  _SensorInfo info{};
  info.family = family;
  info.model = model;
  std::strncpy(info.serialNumber, serial, sizeof(info.serialNumber) - 1);
  std::strncpy(info.name, name, sizeof(info.name) - 1);
  return info;
}

// A raw EEG packet: the header, then per sample one skipped byte and four 3-byte values.
std::vector<std::uint8_t> Packet(std::size_t header, std::size_t samples, std::array<std::uint8_t, 12> first = {}) {
  // Eight samples give 4 + 8 * 13 = 108 bytes with a 4-byte header and 106 with a 2-byte one. At
  // least one sample is needed, because all 12 bytes of first are copied in even when they are
  // zeros.
  std::vector<std::uint8_t> bytes(header + samples * 13, 0);
  std::copy(first.begin(), first.end(), bytes.begin() + static_cast<std::ptrdiff_t>(header) + 1);
  return bytes;
}

// Gives each test a sensor device inside the manager, fed by direct calls to its source in place
// of a radio.
class TessaroSourceTest : public DeviceManagerTest {
 protected:
  // A sensor device as the current device, with the delegate of the record.
  EEGDataSourceTessaro& Source(const _SensorInfo& info) {
    // The manager takes ownership, so the raw pointer is kept before the move, and the returned
    // reference is only borrowed. A test that calls this again should go on with the new
    // reference.
    auto made = std::make_unique<EEGTessaroDevice>(*manager);
    device_ = made.get();
    device_->TessaroSource().ChooseDelegate(info);
    manager->SetActiveDevice(std::move(made));
    return device_->TessaroSource();
  }

  // The configurations live in a process-wide instance, so a samplesPerPacket set by one test
  // would otherwise change the packet size the next one expects.
  ~TessaroSourceTest() override {
    for (const char* name : {"q741", "cxb"}) utils::Configs::Instance().Create(name, nlohmann::json::object());
  }

  EEGTessaroDevice* device_ = nullptr;
};

// The clock stands still while the packets arrive, so the spacing of the time points can come only
// from counting samples.
TEST_F(TessaroSourceTest, PacketsOfEachModelDecodeTheirByteOrderAndStampEveryFourMilliseconds) {
  struct Case {
    std::uint8_t family;
    std::uint8_t model;
    std::size_t header;
    // The scale below divides by 50331642 = 6 * 8388607, so the largest count decodes to a sixth
    // of this value: 0.75 for 4.5 and 0.4 for 2.4.
    double vref;
    std::array<std::uint8_t, 12> bytes;
  };
  // 1, -1, -8388608 and 8388607 counts in each model's byte order.
  const Case cases[] = {
      {SensorFamilyHeadphones2, 0, 4, 4.5, {0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0xFF, 0xFF, 0x7F}},
      {SensorFamilyHeadband, 1, 2, 2.4, {0, 0, 0x01, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0x7F, 0xFF, 0xFF}},
      {SensorFamilyHeadband, 0, 4, 2.4, {0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0xFF, 0xFF, 0x7F}},
      {SensorFamilyHeadband, 2, 4, 2.4, {0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    ClearEvents();
    auto& source = Source(Record(c.family, c.model));
    source.Reset();  // the clock restarts at T
    const auto packet = Packet(c.header, 8, c.bytes);
    // Four packets of 8 samples fill one block of 32; the test of short packets shows that 24
    // samples are still held back.
    for (int i = 0; i < 4; ++i) source.OnRawPacket(packet.data(), packet.size());
    Sync();
    ASSERT_EQ(eeg.size(), 1u) << int(c.family) << "/" << int(c.model);
    const auto& block = *eeg[0];
    ASSERT_EQ(block.samples.size(), 32u);
    const double scale = c.vref / 50331642.0;
    EXPECT_THAT(block.samples[0],
                ::testing::ElementsAre(static_cast<float>(1 * scale), static_cast<float>(-1 * scale),
                                       static_cast<float>(-8388608 * scale), static_cast<float>(8388607 * scale)));
    ASSERT_EQ(block.timestamps.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
      // Ticks are 100 ns, so dividing by 10 gives microseconds. At 4000 a sample, the last of the
      // 32 lies 124,000 after the first.
      EXPECT_EQ(block.timestamps[i], kStartTicks / 10 + static_cast<std::int64_t>(i) * 4000);
    }
  }
}

TEST_F(TessaroSourceTest, ShortPacketsAreDroppedAndLongerOnesCut) {
  auto& source = Source(Record(SensorFamilyHeadphones2, 3));
  source.Reset();
  const auto whole = Packet(4, 8);
  // One byte less than the 4 + 8 * 13 = 108 of a whole packet. Had it been counted, the three
  // whole ones after it would have completed a block.
  const std::vector<std::uint8_t> shortPacket(107, 0);
  std::vector<std::uint8_t> longPacket = whole;
  // Only the 32 added bytes become 0x55, so a decoder that read past byte 108 would bring non-zero
  // values into the block.
  longPacket.resize(140, 0x55);
  source.OnRawPacket(shortPacket.data(), shortPacket.size());
  for (int i = 0; i < 3; ++i) source.OnRawPacket(whole.data(), whole.size());
  Sync();
  EXPECT_TRUE(eeg.empty());
  source.OnRawPacket(longPacket.data(), longPacket.size());
  Sync();
  ASSERT_EQ(eeg.size(), 1u);
  EXPECT_EQ(eeg[0]->samples.size(), 32u);
  EXPECT_EQ(eeg[0]->samples.back(), (std::vector<float>{0, 0, 0, 0}));
}

// The expected size is the header plus 13 bytes a sample: 4 + 10 * 13 = 134, 4 + 19 * 13 = 251,
// and 2 + 19 * 13 = 249 for the model with the short header. Twenty samples would need 264 bytes
// and fall back to 8 samples, 108 bytes.
TEST_F(TessaroSourceTest, ConfiguredSamplesPerPacketChangeThePacketAndABadOneIsRefused) {
  struct Case {
    const char* config;
    std::uint64_t perPacket;
    _SensorInfo record;
    std::size_t expectedPacket;
  };
  const Case cases[] = {
      {"q741", 10, Record(SensorFamilyHeadphones2, 1), 134},
      {"cxb", 19, Record(SensorFamilyHeadband, 0), 251},
      {"cxb", 19, Record(SensorFamilyHeadband, 1), 249},
      {"cxb", 20, Record(SensorFamilyHeadband, 0), 108},  // does not fit: the default stays
  };
  for (const auto& c : cases) {
    // Written before Source() chooses the delegate, so that the values are in place when it is set
    // up.
    utils::Configs::Instance().Create(c.config, {{"samplesPerPacket", c.perPacket}, {"skipSamples", 300}});
    auto& source = Source(c.record);
    ASSERT_NE(source.Delegate(), nullptr);
    EXPECT_EQ(source.Delegate()->ExpectedPacketSize(), c.expectedPacket) << c.config << " " << c.perPacket;
    // The count is kept modulo 256, so 300 becomes 44. This holds in the last case too: refusing
    // samplesPerPacket does not discard skipSamples.
    EXPECT_EQ(source.Delegate()->SkipCount(), 300 % 256);
  }
  // Three 10-sample packets make one block of 30.
  ClearEvents();
  utils::Configs::Instance().Create("q741", {{"samplesPerPacket", 10}});
  auto& source = Source(Record(SensorFamilyHeadphones2, 1));
  const auto packet = Packet(4, 10);
  // Blocks consist of whole packets: here three of 10 samples are enough, and the source does not
  // wait for a 32nd sample.
  for (int i = 0; i < 3; ++i) source.OnRawPacket(packet.data(), packet.size());
  Sync();
  ASSERT_EQ(eeg.size(), 1u);
  EXPECT_EQ(eeg[0]->samples.size(), 30u);
}

// Reset() is deliberately left out, so the first packet itself has to set the start of the time
// points.
TEST_F(TessaroSourceTest, AFirstPacketBeforeAnyRestartIsStampedNow) {
  auto& source = Source(Record(SensorFamilyHeadband, 5));
  const auto packet = Packet(4, 8);
  for (int i = 0; i < 4; ++i) source.OnRawPacket(packet.data(), packet.size());
  Sync();
  ASSERT_EQ(eeg.size(), 1u);
  EXPECT_EQ(eeg[0]->timestamps.front(), kStartTicks / 10);
}

TEST_F(TessaroSourceTest, LayoutOfTheModels) {
  auto& headphones = Source(Record(SensorFamilyHeadphones2, 1));
  EXPECT_THAT(headphones.GetChannelNames(), ::testing::ElementsAre("A1", "C3", "C4", "A2"));
  EXPECT_THAT(headphones.GetPairNames(true), ::testing::ElementsAre("A1-C3", "A2-C4"));
  EXPECT_EQ(headphones.GetDeviceType(), DeviceType::Headphones);
  EXPECT_EQ(headphones.GetConfigName(), "q741.json");
  EXPECT_EQ(headphones.GetQualityParameters()[1], 1.5e-10 * 66);
  EXPECT_EQ(headphones.GetQualityParameters()[4], 1e-9 * 5);
  // This call hands the manager a new device, so headphones must not be used from here on.
  auto& headband = Source(Record(SensorFamilyHeadband, 1));
  EXPECT_THAT(headband.GetPairNames(true), ::testing::ElementsAre("O1-T3", "O2-T4"));
  EXPECT_EQ(headband.GetPairCount(true), 2u);
  EXPECT_EQ(headband.GetPairCount(false), 2u);
  EXPECT_EQ(headband.GetSampleRate(), 250.0);
  EXPECT_EQ(headband.GetDeviceType(), DeviceType::Headband);
  // An unknown name gives the channel count, one past the last index, so a caller has to check the
  // result before indexing with it.
  EXPECT_EQ(headband.Delegate()->GetChannelIndexByName("nope"), 4u);
}

// Of the four states, the first 3 reports mode 2, its repeat and the 6 report nothing, and the 4
// reports mode 1.
TEST_F(TessaroSourceTest, AmplifierModesReportOnceAndWrongOnesNot) {
  auto& source = Source(Record(SensorFamilyHeadband, 1));
  ClearEvents();
  source.OnDeviceStateChanged(3);
  source.OnDeviceStateChanged(3);
  source.OnDeviceStateChanged(6);
  source.OnDeviceStateChanged(4);
  Sync();
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0]->mode, 2);
  EXPECT_EQ(modes[1]->mode, 1);
  EXPECT_EQ(source.GetStreamMode().dataMode, 4);
}

// The amplifier's state decides as much as the request: going from 2 to 16 gives command 0 while
// the amplifier is at 2, and 23 once it is at 3.
TEST(TessaroModeTable, SwitchModeSendsTheBaseModeFirst) {
  struct Case {
    std::int32_t current;
    std::uint8_t amplifier;
    std::int32_t requested;
    // Empty means that nothing has to be sent. Zero is a real command, so the two must not be
    // confused.
    std::optional<std::int8_t> command;
  };
  const Case cases[] = {
      {1, 4, 1, std::nullopt}, {2, 2, 16, 0}, {2, 3, 16, 23}, {3, 2, 3, 25}, {3, 4, 3, 25},  {4, 2, 4, std::nullopt},
      {4, 3, 4, 21},           {8, 2, 8, 22}, {2, 3, 128, 5}, {2, 3, 64, 4}, {2, 3, 32, 24}, {-4, 2, -4, 26},
  };
  for (const auto& c : cases) {
    // The cast makes the amplifier print as a number; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(EEGTessaroDevice::CommandFor(c.current, c.amplifier, c.requested), c.command)
        << c.current << " " << int(c.amplifier) << " " << c.requested;
  }
}

TEST_F(TessaroSourceTest, ADeviceWithoutSensorKeepsItsModesAndDescribesItsDefaults) {
  auto device = std::make_unique<EEGTessaroDevice>(*manager);
  device->SwitchMode(BLEOperationMode::Signal);
  EXPECT_EQ(device->GetOperationMode(), 4);
  EXPECT_EQ(device->GetPreviousOperationMode(), 8);
  // The failed attempt still keeps the id, which the description below returns as the address.
  device->ConnectDevice("S1");  // no sensor: logged and reset
  EXPECT_FALSE(device->IsConnected());
  const auto description = device->GetDeviceDescription();
  EXPECT_EQ(description["Battery charge"], -1);
  EXPECT_EQ(description["Serial"], "none");
  EXPECT_EQ(description["Address"], "S1");
  device->TessaroSource().ChooseDelegate(Record(SensorFamilyHeadband, 1));
  ClearEvents();
  device->GatherStateData();
  Sync();
  ASSERT_EQ(states.size(), 1u);
  // The unknown charge, -1 in the description, appears as 255 in this unsigned byte.
  EXPECT_EQ(states[0]->batteryCharge, 255);
  EXPECT_EQ(states[0]->sourceValue, -1);
}

// The batches add up to 0, 10, 30, 31 and 40 samples. Nothing goes out at 31, and the batch that
// passes 32 is not split, so the block holds all 40.
TEST_F(DeviceManagerTest, MotionSamplesGoOutInBlocksOfAtLeast32EvenlyStamped) {
  std::vector<std::shared_ptr<const event::MEMSTimeData>> blocks;
  bus.Subscribe<event::Event::MotionData>(bus.GetOwnerThreadId(), &blocks, [&](auto data) { blocks.push_back(data); });
  MEMSDataSource source(*manager);
  source.Initialize(Record(SensorFamilyHeadphones2, 1));  // logged, still served
  source.OnMEMSData({});
  source.OnMEMSData(std::vector<mems::MEMSData>(10));
  // A jump between batches must leave no gap: the time points continue from the first batch by
  // sample count.
  clock.Advance(std::chrono::seconds(1));
  source.OnMEMSData(std::vector<mems::MEMSData>(20));
  Sync();
  EXPECT_TRUE(blocks.empty());
  source.OnMEMSData(std::vector<mems::MEMSData>(1));
  source.OnMEMSData(std::vector<mems::MEMSData>(9));
  Sync();
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0]->timePoints.size(), 40u);
  for (std::size_t i = 0; i < 40; ++i) {
    // Motion time points stay in ticks, unlike the microseconds of the EEG blocks: 40,000 ticks
    // are 4 ms.
    EXPECT_EQ(blocks[0]->timePoints[i], kStartTicks + static_cast<std::int64_t>(i) * 40000);
  }
}

// Each sensor reported sends a list, even one already known, hence six lists for two batches of
// three. A batch is taken from its end, so C is stored first, and its later name "again" does not
// replace "first".
TEST_F(DeviceManagerTest, FoundSensorsGrowTheListUnderTheirSerialNumbers) {
  DeviceLocator locator(*manager);
  _SensorInfo batch[] = {Record(SensorFamilyHeadband, 1, "A", "third"), Record(SensorFamilyHeadband, 1, "B", "second"),
                         Record(SensorFamilyHeadband, 1, "C", "first")};
  locator.OnSensorsFound(nullptr, batch, 3);
  _SensorInfo more[] = {Record(SensorFamilyHeadband, 1, "C", "again"), Record(SensorFamilyMarkerQ, 0, "Q"),
                        Record(SensorFamilyMarkerD, 0, "D")};
  locator.OnSensorsFound(nullptr, more, 3);
  Sync();
  ASSERT_EQ(lists.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ((*lists[i])->size(), i + 1);
  std::map<std::string, std::pair<std::string, DeviceType>> last;
  // Keyed by id, the map counts distinct sensors: A, B, C and the shared entry.
  for (const auto& info : lists.back()->value()) last[info.id] = {info.name, info.type};
  EXPECT_EQ(last.size(), 4u);
  EXPECT_EQ(last["C"].first, "first");
  EXPECT_EQ(last["A"].second, DeviceType::Headband);
  // Both unknown sensors share one entry: the first stored (the last of its batch).
  EXPECT_EQ(last["empty_serial"].second, DeviceType::Any);
}

}  // namespace
}  // namespace kestrel::device::test
