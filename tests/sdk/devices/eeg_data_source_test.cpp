/*
 * Checks what an EEG source tells about its channels and how it turns raw frames into bipolar
 * ones. Sources are reached by connecting a simulated device, and the sine configuration is
 * replaced first where a test needs a certain number of channels. Frames are then handed directly
 * to the conversion methods, so the pairing tests depend on neither the clock nor the generated
 * signal. The last tests cover the defaults of the simulated sources and the different ways in
 * which noise and sine sources look up a channel name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "Include/Utils/exception.h"
#include "Source/Devices/eeg_data_source.h"
#include "support/sim_device_fixture.h"

namespace kestrel::device::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A "sine" configuration with channels Ch0 ... Ch{count-1}, one wave each.
nlohmann::json ChannelsConfig(int count) {
  // Starts from an explicit array, so that a count of 0 would still give an empty list and not a
  // JSON null.
  auto channels = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    channels.push_back(
        {{"channel", fmt::format("Ch{}", i)}, {"waves", {{{"amplitude", 1}, {"frequency", 10}, {"phase", 0}}}}});
  }
  return {{"sampleRate", 250}, {"channels", channels}};
}

class EEGDataSourceTest : public DeviceManagerTest {
 protected:
  // The configuration has to be in place before the connect that creates the device. The returned
  // reference belongs to that device and ends with the next connect, so callers fetch it anew for
  // each configuration.
  const EEGDataSource& SineWithChannels(int count) {
    UseSineConfig(ChannelsConfig(count));
    Connect(DeviceType::SinWave, "1000005");
    return Device()->GetEEGDataSource();
  }
};

TEST_F(EEGDataSourceTest, ConsecutiveChannelsArePaired) {
  struct Case {
    int channels;
    bool onlyFullPairs;
    std::vector<std::string> pairNames;
  };
  // With an odd count the last channel has no partner. Of 7 channels, Ch6 stands alone as a fourth
  // entry, or is left out when only full pairs are wanted. A single channel then leaves no pair at
  // all.
  const Case cases[] = {
      {7, false, {"Ch0-Ch1", "Ch2-Ch3", "Ch4-Ch5", "Ch6"}},
      {7, true, {"Ch0-Ch1", "Ch2-Ch3", "Ch4-Ch5"}},
      {6, false, {"Ch0-Ch1", "Ch2-Ch3", "Ch4-Ch5"}},
      {6, true, {"Ch0-Ch1", "Ch2-Ch3", "Ch4-Ch5"}},
      {1, false, {"Ch0"}},
      {1, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} channels, onlyFullPairs {}", c.channels, c.onlyFullPairs));
    const auto& source = SineWithChannels(c.channels);
    EXPECT_THAT(source.GetPairNames(c.onlyFullPairs), ElementsAreArray(c.pairNames));
    EXPECT_EQ(source.GetPairCount(c.onlyFullPairs), c.pairNames.size());
    const auto pairs = source.GetChannelPairs(c.onlyFullPairs);
    // A lone last channel is recognised by its missing reference. The check for an empty list
    // comes first because back() on an empty vector is undefined.
    if (!pairs.empty() && c.channels % 2 == 1 && !c.onlyFullPairs) {
      EXPECT_FALSE(pairs.back().reference.has_value());
    }
  }
}

TEST_F(EEGDataSourceTest, BipolarFramesAreDifferencesOfEachPair) {
  const auto& source = SineWithChannels(3);
  const EEGBlock block{{1.0F, 2.0F, 4.0F}, {8.0F, 16.0F, 32.0F}};

  // A pair gives first minus second: 1 - 2 = -1 and 8 - 16 = -8. The third channel has no partner
  // and passes through as 4 and 32, or is dropped when only full pairs are asked for.
  EXPECT_THAT(source.MakeBipolar(block, false), ElementsAre(ElementsAre(-1.0F, 4.0F), ElementsAre(-8.0F, 32.0F)));
  EXPECT_THAT(source.ConvertBlock(block, true), ElementsAre(ElementsAre(-1.0F), ElementsAre(-8.0F)));
  // With false as its second argument ConvertBlock hands the block back unchanged, all three
  // channels included.
  EXPECT_EQ(source.ConvertBlock(block, false), block);
}

TEST_F(EEGDataSourceTest, LoneChannelWithOnlyFullPairsGivesEmptyFrames) {
  const auto& source = SineWithChannels(1);
  const EEGBlock block{{1.0F}, {2.0F}, {3.0F}};

  const auto bipolar = source.MakeBipolar(block, true);
  // The number of frames survives even when there is nothing to put in them, so frames still line
  // up with their time points.
  ASSERT_EQ(bipolar.size(), 3U);
  for (const auto& frame : bipolar) {
    EXPECT_TRUE(frame.empty());
  }
}

TEST_F(EEGDataSourceTest, SimulatedSourcesKeepTheBaseValues) {
  for (const auto type : {DeviceType::SinWave, DeviceType::Noise}) {
    Connect(type, "1000001");
    const auto& source = Device()->GetEEGDataSource();
    EXPECT_EQ(source.GetSourceValue(), -1);
    EXPECT_EQ(source.GetStreamMode(), (StreamMode{2, 0}));
    EXPECT_TRUE(source.GetLastResistances().empty());
    EXPECT_THAT(source.GetSignalQualityParams(), ElementsAre(0.0001, 1.5e-10, 2e-10, 0.05, 1e-9));
    EXPECT_EQ(source.GetNominalRate(), source.GetSampleRate());
    EXPECT_EQ(source.GetDeviceType(), type);
    EXPECT_EQ(Device()->GetDeviceType(), type);
  }
}

TEST_F(EEGDataSourceTest, NoiseChannelsAreFoundByTheirNumber) {
  Connect(DeviceType::Noise, "1000000");
  const auto& source = Device()->GetEEGDataSource();
  EXPECT_THAT(source.GetChannelNames(), ElementsAre("Ch0", "Ch1", "Ch2", "Ch3", "Ch4", "Ch5", "Ch6"));
  EXPECT_EQ(source.GetChannelIndexByName("Ch3"), 3U);
  EXPECT_EQ(source.GetChannelIndexByName("Ch6"), 6U);
  EXPECT_EQ(source.GetConfigName(), "noise");

  // The number after "Ch" must be complete and lie between 0 and 6. The names cover one past the
  // end, missing digits, a missing prefix letter, trailing characters, a negative number and one
  // too large for 32 bits.
  for (const std::string name : {"Ch7", "Ch", "C", "Chx", "Ch3x", "Ch-1", "Ch99999999999"}) {
    // Caught by hand and not with EXPECT_THROW, because the message has to repeat the rejected
    // name exactly.
    try {
      source.GetChannelIndexByName(name);
      ADD_FAILURE() << name << " was accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), fmt::format("Channel {} not found", name));
    }
  }
}

TEST_F(EEGDataSourceTest, SineChannelsAreFoundByExactName) {
  Connect(DeviceType::SinWave, "1000005");
  const auto& source = Device()->GetEEGDataSource();
  // Sine names count from 1 while indices count from 0, so "Ch1" is index 0 and "Ch0" does not
  // exist. Upper and lower case matter too.
  EXPECT_EQ(source.GetChannelIndexByName("Ch1"), 0U);
  EXPECT_EQ(source.GetChannelIndexByName("Ch6"), 5U);
  EXPECT_EQ(source.GetConfigName(), "sine");
  EXPECT_THROW(source.GetChannelIndexByName("ch1"), Exception);
  EXPECT_THROW(source.GetChannelIndexByName("Ch0"), Exception);
}

}  // namespace
}  // namespace kestrel::device::test
