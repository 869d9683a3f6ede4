// The PPG source: packets to stamped blocks of event 7 through the device
// manager, the sample codes, the accepted families and malformed packets.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Devices/cardio_data_source.h"
#include "sdk/session/log_capture.h"
#include "support/sim_device_fixture.h"
#include "support/test_ppg_device.h"

namespace kestrel::device::test {
namespace {

using namespace std::chrono_literals;

// Feeds packets straight into a PPG source and collects the blocks that come back over the bus.
// Delivery goes through queues, so a test calls Sync before it looks at ppg.
class CardioDataSourceTest : public DeviceManagerTest {
 protected:
  CardioDataSourceTest() {
    bus.Subscribe<event::Event::PPGData>(bus.GetOwnerThreadId(), &ppg, [this](auto p) { ppg.push_back(p); });
    manager->GetLogger().sinks().push_back(log.sink());
    lumaro::test::UseTestPPGDevice(*manager, "ppg-band");
    Sync();
    // The cast gives null if the current device is of another type, which is why tests that use
    // the device check it first.
    device = std::dynamic_pointer_cast<lumaro::test::TestPPGDevice>(Device());
  }

  // A packet whose sample i is the code base + i.
  static std::vector<std::uint8_t> Packet(std::int32_t base) {
    std::array<std::int32_t, 8> codes{};
    // Running codes let a test tell from a sample's value which packet and place it came from:
    // Packet(24) holds the codes 24 to 31.
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = base + static_cast<std::int32_t>(i);
    return lumaro::test::EncodePPGPacket(codes);
  }

  static _SensorInfo Family(std::uint8_t family) {
    _SensorInfo info{};
    info.family = family;
    return info;
  }

  std::vector<std::shared_ptr<const event::EEGTimeData>> ppg;
  lumaro::test::LogCapture log;
  std::shared_ptr<lumaro::test::TestPPGDevice> device;
};

TEST_F(CardioDataSourceTest, FourPacketsMakeABlockOf32SamplesTenMillisecondsApart) {
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->HasPPG());
  auto& source = device->GetPPGDataSource();
  EXPECT_EQ(source.GetSampleRate(), 100);
  EXPECT_EQ(source.GetSamplePeriod(), 0.01);
  // Taken before the first packet on the manual clock, so it equals the time at which the first
  // block starts.
  const std::int64_t firstUs = utils::ToMicroseconds(utils::Now());

  for (int p = 0; p < 3; ++p) {
    source.OnPPGPacket(Packet(p * 8));
    // The clock moves by 3, 250 and 3 ms between the packets, yet the stamps must stay 10 ms
    // apart: they follow the sample count and not the arrival times.
    clock.Advance(std::chrono::milliseconds(p == 1 ? 250 : 3));  // late and early packets
  }
  Sync();
  // Three packets give 24 samples, eight short of a block, so nothing may be sent yet.
  EXPECT_TRUE(ppg.empty());
  source.OnPPGPacket(Packet(24));
  for (int p = 4; p < 8; ++p) source.OnPPGPacket(Packet(p * 8));
  Sync();

  ASSERT_EQ(ppg.size(), 2U);
  for (std::size_t b = 0; b < ppg.size(); ++b) {
    const auto& block = *ppg[b];
    EXPECT_EQ(block.deviceId, "ppg-band");
    ASSERT_EQ(block.samples.size(), 32U);
    ASSERT_EQ(block.timestamps.size(), 32U);
    for (std::size_t i = 0; i < 32; ++i) {
      // The index runs on across blocks: the first sample of the second block has n = 32 and is
      // stamped 320,000 µs after the first packet.
      const auto n = static_cast<std::int64_t>(b * 32 + i);
      ASSERT_EQ(block.samples[i].size(), 1U);
      EXPECT_FLOAT_EQ(block.samples[i][0], static_cast<float>(static_cast<double>(n) * 0.4 / 8'388'607.0));
      EXPECT_EQ(block.timestamps[i], firstUs + n * 10'000);
    }
  }
}

TEST_F(CardioDataSourceTest, SampleCodesAreSigned24BitLittleEndian) {
  ASSERT_NE(device, nullptr);
  // The 52 bytes are 4 leading ones and eight groups of 6.
  std::vector<std::uint8_t> packet(52, 0);
  const std::array<std::array<std::uint8_t, 3>, 4> groups{
      {{0xFF, 0xFF, 0x7F}, {0x00, 0x00, 0x80}, {0xFF, 0xFF, 0xFF}, {0x01, 0x00, 0x00}}};
  for (std::size_t i = 0; i < 8; ++i) {
    // The code fills the last three bytes of its group: sample 0 is read from bytes 7 to 9 and
    // sample 7 from 49 to 51, the end of the packet.
    for (std::size_t k = 0; k < 3; ++k) packet[7 + 6 * i + k] = groups[i % 4][k];
    packet[4 + 6 * i] = 0xAB;  // the unread half of each group
  }
  packet[0] = 0xCD;
  for (int p = 0; p < 4; ++p) device->GetPPGDataSource().OnPPGPacket(packet);
  Sync();
  ASSERT_EQ(ppg.size(), 1U);
  const auto& samples = ppg[0]->samples;
  EXPECT_EQ(samples[0][0], 0.4F);
  // The bytes 00 00 80 are -8,388,608, one step further from zero than the largest positive code,
  // so the result lies slightly beyond -0.4.
  EXPECT_EQ(samples[1][0], static_cast<float>(-8'388'608 * 0.4 / 8'388'607.0));
  EXPECT_NEAR(samples[1][0], -0.4000000477, 1e-7);
  EXPECT_EQ(samples[2][0], static_cast<float>(-0.4 / 8'388'607.0));
  EXPECT_EQ(samples[3][0], static_cast<float>(0.4 / 8'388'607.0));
}

TEST_F(CardioDataSourceTest, WrongPacketSizes) {
  ASSERT_NE(device, nullptr);
  auto& source = device->GetPPGDataSource();
  // A short packet is logged and dropped, never read past its end.
  for (int p = 0; p < 3; ++p) source.OnPPGPacket(Packet(p * 8));
  // The source already holds 24 samples here. Had this packet counted, the block would be complete
  // and ppg would not be empty.
  source.OnPPGPacket(std::vector<std::uint8_t>(51, 0x7F));
  source.OnPPGPacket({});
  Sync();
  EXPECT_TRUE(ppg.empty());
  EXPECT_TRUE(log.Contains("Receive wrong ppg packet size [51]"));
  EXPECT_TRUE(log.Contains("Receive wrong ppg packet size [0]"));
  // A longer one is logged and gives the samples of its first 52 bytes.
  auto longer = Packet(24);
  longer.resize(60, 0x7F);
  source.OnPPGPacket(longer);
  Sync();
  EXPECT_TRUE(log.Contains("Receive wrong ppg packet size [60]"));
  ASSERT_EQ(ppg.size(), 1U);
  ASSERT_EQ(ppg[0]->samples.size(), 32U);
  // Sample 31 has the code 31, so the dropped packets left no gap and the extra bytes of the long
  // one were not taken as samples.
  EXPECT_FLOAT_EQ(ppg[0]->samples[31][0], static_cast<float>(31 * 0.4 / 8'388'607.0));
}

TEST_F(CardioDataSourceTest, OnlyFamiliesSixAndElevenAreServed) {
  // Each pass feeds eight packets, enough for two blocks, to a source that was initialized with a
  // family it does not serve.
  for (const std::uint8_t family : {5, 13, 14, 0}) {
    SCOPED_TRACE(static_cast<int>(family));
    CardioDataSource source(*manager, device.get());
    source.Initialize(Family(family));
    EXPECT_EQ(source.GetSampleRate(), 0);
    EXPECT_EQ(source.GetSamplePeriod(), 0.0);
    // Its blocks are dropped, never handed to a missing handler.
    for (int p = 0; p < 8; ++p) source.OnPPGPacket(Packet(p));
  }
  Sync();
  // The message comes once for each of the four refused families and is not repeated for their
  // packets.
  EXPECT_EQ(log.Count("Unknown cardio data source"), 4U);
  EXPECT_TRUE(ppg.empty());

  for (const std::uint8_t family : {6, 11}) {
    CardioDataSource source(*manager, device.get());
    source.Initialize(Family(family));
    EXPECT_EQ(source.GetSampleRate(), 100);
    for (int p = 0; p < 4; ++p) source.OnPPGPacket(Packet(p));
  }
  Sync();
  // Each of the two sources gets four packets, which make one block of 32 samples apiece.
  EXPECT_EQ(ppg.size(), 2U);
  EXPECT_EQ(log.Count("Unknown cardio data source"), 4U);
}

TEST_F(CardioDataSourceTest, StreamModeIsDataModeTwo) {
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetPPGDataSource().GetStreamMode(), (StreamMode{2, 0}));
}

}  // namespace
}  // namespace kestrel::device::test
