#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Include/Utils/time.h"
#include "Source/Devices/eeg_data_source_sin.h"
#include "Source/Utils/configs.h"
#include "support/sim_device_fixture.h"

namespace kestrel::device::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::Pointwise;

using SimulatedDeviceTest = DeviceManagerTest;

// All time points of the EEG blocks received, in order.
std::vector<std::int64_t> TimePoints(const auto& blocks) {
  std::vector<std::int64_t> all;
  for (const auto& block : blocks) {
    all.insert(all.end(), block->timestamps.begin(), block->timestamps.end());
  }
  return all;
}

TEST_F(SimulatedDeviceTest, DefaultSineConfigurationHasSixSingleWaveChannels) {
  const auto config = EEGDataSourceSin::DefaultConfig();
  EXPECT_EQ(config.at("sampleRate"), 250);
  ASSERT_EQ(config.at("channels").size(), 6U);
  EXPECT_EQ(config.at("channels")[0].dump(),
            R"({"channel":"Ch1","waves":[{"amplitude":15,"frequency":10,"phase":0}]})");
  EXPECT_EQ(config.at("channels")[4].dump(),
            R"({"channel":"Ch5","waves":[{"amplitude":16,"frequency":11,"phase":0}]})");

  Connect(DeviceType::SinWave, "1000005");
  EXPECT_THAT(Device()->GetEEGDataSource().GetChannelNames(), ElementsAre("Ch1", "Ch2", "Ch3", "Ch4", "Ch5", "Ch6"));
  EXPECT_TRUE(std::filesystem::exists(utils::Configs::Instance().Folder() / "sine.json"));
}

TEST_F(SimulatedDeviceTest, SineFramesMatchTheReferenceValues) {
  Connect(DeviceType::SinWave, "1000005");
  SwitchMode(BLEOperationMode::Signal);
  Advance(40ms);

  ASSERT_EQ(eeg.size(), 1U);
  const auto& block = *eeg[0];
  EXPECT_EQ(block.deviceId, "1000005");
  ASSERT_EQ(block.samples.size(), 11U);  // the frames of 0 to 40 ms at 250 Hz, the one due now among them
  EXPECT_THAT(block.samples[0], Each(0.0F));
  // t = 0.02 s: Ch1 = 15 sin(0.4 pi) = 14.2658477 (microvolt-sized), in volts.
  EXPECT_NEAR(block.samples[5][0], 1.42658477e-5, 1e-11);
  // Ch5 = 16 sin(2 pi 11 0.02) = 16 sin(0.44 pi) = 15.7517...
  EXPECT_NEAR(block.samples[5][4], 16 * std::sin(0.44 * std::numbers::pi) * 1e-6, 1e-11);
  EXPECT_EQ(block.timestamps[0], kStartTicks / 10);
}

TEST_F(SimulatedDeviceTest, TimePointsAreOneSamplePeriodApartAcrossBlocks) {
  Connect(DeviceType::SinWave, "1000005");
  SwitchMode(BLEOperationMode::Signal);
  Advance(200ms);

  ASSERT_EQ(eeg.size(), 5U);
  const auto points = TimePoints(eeg);
  ASSERT_EQ(points.size(), 51U);
  for (std::size_t i = 1; i < points.size(); ++i) {
    EXPECT_EQ(points[i] - points[i - 1], 4000) << "at " << i;
  }
}

TEST_F(SimulatedDeviceTest, UpdateWithinOneSamplePeriodHandsNothingOn) {
  auto config = EEGDataSourceSin::DefaultConfig();
  config["sampleRate"] = 10;  // one frame per 100 ms, the pump runs every 40 ms
  UseSineConfig(config);
  Connect(DeviceType::SinWave, "1000005");
  SwitchMode(BLEOperationMode::Signal);

  Advance(40ms);  // the frame of 0 ms
  ASSERT_EQ(eeg.size(), 1U);
  Advance(40ms);  // 80 ms: the next frame is due at 100 ms
  ASSERT_EQ(eeg.size(), 1U);
  Advance(40ms);
  ASSERT_EQ(eeg.size(), 2U);
  ASSERT_EQ(eeg[1]->samples.size(), 1U);
  EXPECT_EQ(eeg[1]->timestamps[0], kStartTicks / 10 + 100'000);
}

// The newest frame handed on is the one due at the tick (or the last one before
// it), never a whole sample period old; the time points stay on the rate's grid.
TEST_F(SimulatedDeviceTest, EveryBlockEndsWithTheFrameDueAtItsTick) {
  for (const int rate : {250, 500, 300, 1000}) {
    SCOPED_TRACE(rate);
    auto config = EEGDataSourceSin::DefaultConfig();
    config["sampleRate"] = rate;
    UseSineConfig(config);
    Connect(DeviceType::SinWave, "1000005");
    ClearEvents();
    SwitchMode(BLEOperationMode::Signal);
    const std::int64_t start = utils::ToTicks(utils::Now());
    const auto period = static_cast<std::int64_t>(1e7 / rate);
    for (int tick = 0; tick < 25; ++tick) {
      Advance(40ms);
      ASSERT_FALSE(eeg.empty());
      const std::int64_t now = utils::ToTicks(utils::Now());
      const std::int64_t newest = eeg.back()->timestamps.back() * 10;
      EXPECT_LE(newest, now);
      EXPECT_LT(now - newest, period) << "tick " << tick;
    }
    // One frame a period (in microseconds, so 300 Hz steps by 3,333 or 3,334), none skipped or doubled.
    const auto points = TimePoints(eeg);
    for (std::size_t i = 1; i < points.size(); ++i) {
      ASSERT_NEAR(static_cast<double>(points[i] - points[i - 1]), period / 10.0, 1.0) << i;
    }
    EXPECT_NEAR(static_cast<double>(points.back() - points.front()), (points.size() - 1) * period / 10.0, 1.0);
    EXPECT_GE(points.front() * 10, start - period);
  }
}

// The manager updates the source on its sample grid, not on a 40 ms timer of
// its own: a device connected between two of the manager's ticks hands each
// block on at the very moment its newest frame falls due, 40 ms of frames a block.
TEST_F(SimulatedDeviceTest, BlocksAreHandedOnWhenTheirNewestFrameFallsDue) {
  for (const int rate : {250, 500}) {
    SCOPED_TRACE(rate);
    auto config = EEGDataSourceSin::DefaultConfig();
    config["sampleRate"] = rate;
    UseSineConfig(config);
    clock.Advance(10ms);  // the source's first frame falls between two ticks of the manager
    Sync();
    Connect(DeviceType::SinWave, "1000005");
    ClearEvents();
    SwitchMode(BLEOperationMode::Signal);
    std::vector<std::int64_t> ages;
    std::vector<std::size_t> sizes;
    for (int ms = 0; ms < 400; ++ms) {
      const std::size_t before = eeg.size();
      clock.Advance(1ms);
      Sync();
      for (std::size_t i = before; i < eeg.size(); ++i) {
        ages.push_back(utils::ToTicks(utils::Now()) - eeg[i]->timestamps.back() * 10);
        sizes.push_back(eeg[i]->samples.size());
      }
    }
    ASSERT_GE(ages.size(), 9U);
    // The first block ends at the manager's old tick, the second on the source's
    // grid; every later one on the grid, a whole block long.
    EXPECT_THAT(std::vector(ages.begin() + 1, ages.end()), Each(0));
    EXPECT_THAT(std::vector(sizes.begin() + 2, sizes.end()), Each(static_cast<std::size_t>(rate / 25)));
  }
}

// A wake-up late by some periods hands on a longer block; the next one ends on
// the source's 40 ms grid again (so it is shorter), and the samples, their time
// points and the rate stay as they were.
TEST_F(SimulatedDeviceTest, AfterALateWakeUpTheNextBlockEndsOnTheGrid) {
  struct Case {
    DeviceType type;
    const char* id;
    int latePeriods;
  };
  constexpr std::int64_t kPeriodUs = 4000;  // both sources run at 250 Hz
  constexpr std::size_t kFrames = 10;       // 40 ms of frames
  for (const Case& k : {Case{DeviceType::SinWave, "1000005", 0}, Case{DeviceType::SinWave, "1000005", 1},
                        Case{DeviceType::SinWave, "1000005", 3}, Case{DeviceType::Noise, "1000002", 1},
                        Case{DeviceType::Noise, "1000002", 3}}) {
    SCOPED_TRACE(testing::Message() << k.id << " late by " << k.latePeriods);
    Connect(k.type, k.id);
    SwitchMode(BLEOperationMode::Signal);
    ClearEvents();
    // Steps of a millisecond until three blocks went on: the grid is reached.
    const auto untilBlocks = [this](std::size_t count) {
      for (int ms = 0; eeg.size() < count && ms < 1000; ++ms) {
        clock.Advance(1ms);
        Sync();
      }
      ASSERT_EQ(eeg.size(), count);
    };
    untilBlocks(3);
    const std::int64_t onGrid = eeg.back()->timestamps.back();

    // The next block is due 40 ms later; the manager wakes some periods after that.
    const std::int64_t due = (onGrid + 40'000) * 10;
    clock.Advance(std::chrono::microseconds((due - utils::ToTicks(utils::Now())) / 10 + k.latePeriods * kPeriodUs));
    Sync();
    ASSERT_EQ(eeg.size(), 4U);
    EXPECT_EQ(eeg[3]->samples.size(), kFrames + k.latePeriods);
    EXPECT_EQ(eeg[3]->timestamps.back(), onGrid + 40'000 + k.latePeriods * kPeriodUs);

    untilBlocks(5);
    EXPECT_EQ(eeg[4]->timestamps.back(), onGrid + 80'000);
    EXPECT_EQ(eeg[4]->samples.size(), kFrames - k.latePeriods);
    EXPECT_EQ(utils::ToTicks(utils::Now()), eeg[4]->timestamps.back() * 10);
    const auto points = TimePoints(eeg);
    for (std::size_t i = 1; i < points.size(); ++i) {
      ASSERT_EQ(points[i] - points[i - 1], kPeriodUs) << i;
    }
  }
}

TEST_F(SimulatedDeviceTest, NothingIsHandedOnInOtherModesAndNoBacklogFollows) {
  Connect(DeviceType::SinWave, "1000005");
  for (const auto mode : {BLEOperationMode::Idle, BLEOperationMode::SignalAndResistance, BLEOperationMode::PowerDown}) {
    SwitchMode(mode);
    Advance(400ms);
  }
  EXPECT_TRUE(eeg.empty());
  EXPECT_TRUE(resistances.empty());

  SwitchMode(BLEOperationMode::Signal);
  Advance(40ms);
  ASSERT_EQ(eeg.size(), 1U);
  EXPECT_EQ(eeg[0]->samples.size(), 10U);  // 1,204 to 1,240 ms
  EXPECT_EQ(eeg[0]->timestamps[0], kStartTicks / 10 + 1'204'000);
}

TEST_F(SimulatedDeviceTest, ResistanceModeHandsOnAbsoluteOhmsAndKeepsTheLastFrame) {
  Connect(DeviceType::SinWave, "1000005");  // a new device starts in resistance mode
  Advance(40ms);

  ASSERT_EQ(resistances.size(), 1U);
  const auto& frames = resistances[0]->samples;
  ASSERT_EQ(frames.size(), 11U);
  EXPECT_EQ(resistances[0]->deviceId, "1000005");
  EXPECT_NEAR(frames[5][0], 14.2658477 * 20000, 0.05);
  for (const auto& frame : frames) {
    EXPECT_THAT(frame, Each(::testing::Ge(0.0F)));
  }
  EXPECT_THAT(Device()->GetEEGDataSource().GetLastResistances(), Pointwise(FloatEq(), frames.back()));
  EXPECT_TRUE(eeg.empty());
}

TEST_F(SimulatedDeviceTest, NoiseStaysWithinItsRangeInEitherMode) {
  Connect(DeviceType::Noise, "1000002");
  Advance(200ms);
  SwitchMode(BLEOperationMode::Signal);
  Advance(200ms);

  ASSERT_FALSE(resistances.empty());
  ASSERT_FALSE(eeg.empty());
  for (const auto& block : resistances) {
    for (const auto& frame : block->samples) {
      ASSERT_EQ(frame.size(), 7U);
      EXPECT_THAT(frame, Each(::testing::AllOf(::testing::Ge(0.0F), ::testing::Le(500000.0F))));
    }
  }
  for (const auto& block : eeg) {
    EXPECT_EQ(block->deviceId, "1000002");
    for (const auto& frame : block->samples) {
      ASSERT_EQ(frame.size(), 7U);
      EXPECT_THAT(frame, Each(::testing::AllOf(::testing::Ge(-25e-6F), ::testing::Le(25e-6F))));
    }
  }
}

TEST_F(SimulatedDeviceTest, SineSampleRateOutOfRangeFallsBackTo250) {
  struct Case {
    std::optional<double> configured;
    double expected;
  };
  // Up to the highest rate a headset or amplifier records, which the processors are made for.
  const Case cases[] = {{std::nullopt, 250}, {0, 250},   {-10, 250}, {500, 500},  {1000, 1000},
                        {1000.5, 250},       {1e6, 250}, {1e7, 250}, {1e300, 250}};
  for (const auto& c : cases) {
    auto config = EEGDataSourceSin::DefaultConfig();
    if (c.configured) {
      config["sampleRate"] = *c.configured;
    } else {
      config.erase("sampleRate");
    }
    UseSineConfig(config);
    Connect(DeviceType::SinWave, "1000005");
    EXPECT_EQ(Device()->GetEEGDataSource().GetSampleRate(), c.expected);
  }
}

TEST_F(SimulatedDeviceTest, SineValuesThatCannotGiveASignalAreRefusedForTheDefaultChannels) {
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    const char* warning;
  };
  const Case cases[] = {
      {"huge amplitude", [](auto& c) { c["channels"][2]["waves"][0]["amplitude"] = 1e308; },
       "channel 2 wave 0: \"amplitude\" 1e+308 is not"},
      {"amplitude beyond a volt", [](auto& c) { c["channels"][0]["waves"][0]["amplitude"] = 2e6; },
       "channel 0 wave 0: \"amplitude\" 2000000 is not"},
      {"no channels", [](auto& c) { c["channels"] = nlohmann::json::array(); }, "\"channels\" is empty"},
      {"frequency above half the rate", [](auto& c) { c["channels"][1]["waves"][0]["frequency"] = 126; },
       "channel 1 wave 0: \"frequency\" 126 is not"},
      {"negative frequency", [](auto& c) { c["channels"][1]["waves"][0]["frequency"] = -1; },
       "channel 1 wave 0: \"frequency\" -1 is not"},
      {"a configuration that is null", [](auto& c) { c = nullptr; }, "the configuration is not a JSON object"},
      {"a configuration that is an array", [](auto& c) { c = nlohmann::json::array(); },
       "the configuration is not a JSON object"},
      {"a channel name that is not text", [](auto& c) { c["channels"][3]["channel"] = 5; },
       "channel 3: \"channel\" is not a text"},
      {"waves that are not an array", [](auto& c) { c["channels"][4]["waves"] = "none"; },
       "channel 4: \"waves\" is not an array"},
      {"an amplitude that is text", [](auto& c) { c["channels"][1]["waves"][0]["amplitude"] = "15"; },
       "channel 1 wave 0: a value is not a number"},
      {"infinite phase",
       [](auto& c) { c["channels"][0]["waves"][0]["phase"] = -std::numeric_limits<double>::infinity(); },
       "channel 0 wave 0: \"phase\" -inf is not"},
  };
  const auto log = dataFolder.path() / "Logs" / "Device.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = EEGDataSourceSin::DefaultConfig();
    config["channels"][0]["channel"] = "Mine";
    c.change(config);
    UseSineConfig(config);
    Connect(DeviceType::SinWave, "1000005");
    ClearEvents();
    SwitchMode(BLEOperationMode::Signal);
    Advance(40ms);

    EXPECT_THAT(Device()->GetEEGDataSource().GetChannelNames(), ElementsAre("Ch1", "Ch2", "Ch3", "Ch4", "Ch5", "Ch6"));
    ASSERT_EQ(eeg.size(), 1U);
    EXPECT_NEAR(eeg[0]->samples[5][0], 1.42658477e-5, 1e-11);
    for (const auto& frame : eeg[0]->samples) {
      EXPECT_THAT(frame, Each(::testing::Truly([](float v) { return std::isfinite(v); })));
    }
    manager->GetLogger().flush();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, ::testing::HasSubstr(std::string("Sine config: ") + c.warning));
  }
}

TEST_F(SimulatedDeviceTest, ChannelWithoutWavesGivesZeros) {
  auto config = EEGDataSourceSin::DefaultConfig();
  config["channels"][1]["waves"] = nlohmann::json::array();
  UseSineConfig(config);
  Connect(DeviceType::SinWave, "1000005");
  SwitchMode(BLEOperationMode::Signal);
  Advance(40ms);

  ASSERT_EQ(eeg.size(), 1U);
  for (const auto& frame : eeg[0]->samples) {
    EXPECT_EQ(frame[1], 0.0F);
  }
  EXPECT_NE(eeg[0]->samples[5][0], 0.0F);
}

TEST_F(SimulatedDeviceTest, OnlyValidModeSwitchesAreAppliedAndReported) {
  Connect(DeviceType::SinWave, "1000005");
  SwitchMode(BLEOperationMode::StartPPG);
  EXPECT_TRUE(modes.empty());
  EXPECT_EQ(Device()->GetOperationMode(), 1);

  SwitchMode(BLEOperationMode::SignalAndResistance);
  ASSERT_EQ(modes.size(), 1U);
  EXPECT_EQ(modes[0]->id, "1000005");
  EXPECT_EQ(modes[0]->mode, 3);
  EXPECT_EQ(Device()->GetOperationMode(), 3);
  EXPECT_EQ(Device()->GetPreviousOperationMode(), 1);
}

TEST_F(SimulatedDeviceTest, ConnectedDeviceReportsItsStateEverySecond) {
  Connect(DeviceType::Noise, "1000004");
  Advance(2000ms);

  ASSERT_EQ(states.size(), 2U);
  const auto& state = *states[0];
  EXPECT_EQ(state.id, "1000004");
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.serialNumber, "0000");
  EXPECT_EQ(state.firmwareVersion, "noise");
  EXPECT_EQ(state.sourceValue, 0);
  EXPECT_EQ(state.sourceMode, 4);
  EXPECT_EQ(state.channelNames.size(), 7U);
  ASSERT_TRUE(state.resistances.has_value());
  EXPECT_THAT(*state.resistances,
              ElementsAre(200000.0F, 200000.0F, 200000.0F, 200000.0F, 200000.0F, 200000.0F, 200000.0F));
  EXPECT_EQ(state.batteryCharge, std::optional<std::uint8_t>(100));
  EXPECT_TRUE(Device()->GetDeviceDescription().is_null());
}

TEST_F(SimulatedDeviceTest, DisconnectStopsPumpAndTickButKeepsTheDevice) {
  Connect(DeviceType::SinWave, "1000005");
  ClearEvents();
  manager->DisconnectDevice("1000005");
  Sync();
  ASSERT_EQ(connections.size(), 1U);
  EXPECT_EQ(connections[0]->state, 0);
  EXPECT_EQ(manager->GetConnectionState(), 0);

  Advance(2000ms);
  EXPECT_TRUE(resistances.empty());
  EXPECT_TRUE(states.empty());
  ASSERT_NE(Device(), nullptr);
  EXPECT_TRUE(Device()->IsConnected());
  EXPECT_EQ(Device()->GetOperationMode(), 1);
}

TEST_F(SimulatedDeviceTest, TheManagersQueueSleepsWhileNoConnectedDeviceNeedsPumping) {
  const auto& queue = manager->GetQueue();
  Sync();
  std::uint64_t before = queue->GetRunCount();
  Advance(1000ms);  // 25 steps, each with two marker jobs, and one tick
  EXPECT_LE(queue->GetRunCount() - before, 25U * 2 + 1) << "no device";

  Connect(DeviceType::SinWave, "1000005");
  manager->DisconnectDevice("1000005");
  Sync();
  before = queue->GetRunCount();
  Advance(1000ms);
  // The update already posted when the connection went finds nothing to pump.
  EXPECT_LE(queue->GetRunCount() - before, 25U * 2 + 2) << "a device that is not connected";
}

TEST_F(SimulatedDeviceTest, ADeviceLostAndConnectedAgainMidStreamGoesOnWithNoFrameLostOrDoubled) {
  Connect(DeviceType::SinWave, "1000005");
  SwitchMode(BLEOperationMode::Signal);
  Advance(200ms);
  manager->DisconnectDevice("1000005");
  Sync();
  const std::size_t blocks = eeg.size();
  ASSERT_GT(blocks, 0U);
  Advance(200ms);
  EXPECT_EQ(eeg.size(), blocks) << "pumped while not connected";

  // The same device reports its connection again.
  manager->Post([this] { Device()->ConnectDevice("1000005"); });
  Sync();
  Advance(200ms);
  ASSERT_GT(eeg.size(), blocks) << "not pumped after the connection came back";
  // What fell due meanwhile comes in the first block after it, in order.
  const auto points = TimePoints(eeg);
  ASSERT_EQ(points.size(), 151U);
  for (std::size_t i = 1; i < points.size(); ++i) {
    EXPECT_EQ(points[i] - points[i - 1], 4000) << "at " << i;
  }
}

}  // namespace
}  // namespace kestrel::device::test
