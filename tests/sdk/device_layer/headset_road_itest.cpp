#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "sdk/device_layer/headset_fixture.h"

namespace {

using namespace std::chrono_literals;
using lumaro::test::HeadbandRecorder;
using TsDevice::BLE::Sim::HeadsetEmulator;
using TsDevice::BLE::Sim::HeadsetKind;
using Bytes = std::vector<std::uint8_t>;

struct RoadCase {
  HeadsetKind kind;
  std::uint8_t modelByte;
  const char* modelNumber;
  const char* name;
};

void PrintTo(const RoadCase& road, std::ostream* out) { *out << road.name << " model byte " << int(road.modelByte); }

class HeadsetRoad : public lumaro::test::HeadsetRadioTest, public ::testing::WithParamInterface<RoadCase> {
 protected:
  bool smartBand() const { return GetParam().kind != HeadsetKind::Headband; }

  // The emulator's sample number of each record, in order. The packet counter
  // has 16 bits (32 on the second smart band): a run slowed down by a loaded
  // machine streams past it while the clock goes from period to period.
  template <class Record>
  std::vector<std::uint64_t> sampleNumbers(const std::vector<Record>& records) const {
    const std::uint64_t wrap = std::uint64_t{1} << (GetParam().kind == HeadsetKind::SmartBand2 ? 32 : 16);
    std::vector<std::uint64_t> numbers;
    std::uint64_t base = 0;
    for (const auto& record : records) {
      if (!numbers.empty() && base + record.PackNum < numbers.back()) base += wrap;
      numbers.push_back(base + record.PackNum);
    }
    return numbers;
  }

  // The emulator's signal, decoded: each value within one converter step.
  void expectSignalWaveform(const std::vector<TsDevice::Tindra::_SignalData>& records) {
    const double lsb = HeadsetEmulator::kVref / (8388607.0 * 6.0);
    ASSERT_FALSE(records.empty());
    const auto numbers = sampleNumbers(records);
    for (std::size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(records[i].Samples.size(), 4u);
      for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(records[i].Samples[c], HeadsetEmulator::signalRaw(c, numbers[i]) * lsb, lsb * 1.001)
            << "sample " << numbers[i] << " channel " << c;
      }
    }
  }
};

TEST_P(HeadsetRoad, CommandsDriveEveryStreamToTheBuses) {
  auto config = configFor(GetParam().kind, GetParam().modelByte, GetParam().modelNumber);
  const auto model = open(config);
  EXPECT_EQ(model, GetParam().modelByte);
  makeSensor(model);
  HeadbandRecorder recorder(*sensor);

  std::int32_t battery = 0;
  sensor->readBatteryPower(battery);
  EXPECT_EQ(battery, config.battery);
  std::uint8_t modelNumber = 0;
  sensor->readModelNumber(modelNumber);
  EXPECT_EQ(modelNumber, std::atoi(GetParam().modelNumber));
  if (smartBand()) {
    // The default amplifier settings went out before anything else.
    EXPECT_EQ(emulator->amplifierSettings(), (Bytes{0x0A, 1, 3, 1, 3, 1, 3, 1, 3, 1, 1, 1, 1, 1}));
  }

  // Signal.
  auto result = exec(SensorCommandStartSignal);
  ASSERT_TRUE(result.success) << result.message;
  recorder.waitForMode(3);
  stream(6);
  recorder.waitUntil([&] { return recorder.signals.size() >= 40; });
  expectSignalWaveform(recorder.copy(recorder.signals));

  // Resistance, with a change of battery on the way.
  emulator->setBattery(55);
  result = exec(SensorCommandStartResist);
  ASSERT_TRUE(result.success) << result.message;
  recorder.waitForMode(4);
  // The headband computes one result per 256-sample block; the first may hold
  // samples taken before the switch.
  stream(smartBand() ? 3 : 100);
  recorder.waitUntil([&] { return recorder.resists.size() >= 2; });
  const auto resists = recorder.copy(recorder.resists);
  ASSERT_EQ(resists.back().Values.size(), 4u);
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_NEAR(resists.back().Values[c], config.ohms[c], smartBand() ? 0.0 : 1.0) << c;
  }
  EXPECT_EQ(recorder.copy(recorder.batteries).back(), 55);

  if (smartBand()) {
    result = exec(SensorCommandStartSignalAndResist);
    ASSERT_TRUE(result.success) << result.message;
    recorder.waitForMode(5);
    const auto signalsBefore = recorder.copy(recorder.signals).size();
    const auto resistsBefore = recorder.copy(recorder.resists).size();
    stream(4);
    recorder.waitUntil(
        [&] { return recorder.signals.size() >= signalsBefore + 16 && recorder.resists.size() >= resistsBefore + 2; });
  } else {
    EXPECT_FALSE(exec(SensorCommandStartSignalAndResist).success);
  }

  // Motion (4 g and 500 degrees per second full scale) and PPG.
  result = exec(SensorCommandStartMEMS);
  ASSERT_TRUE(result.success) << result.message;
  result = exec(SensorCommandStartFPG);
  ASSERT_TRUE(result.success) << result.message;
  stream(3);
  recorder.waitUntil([&] { return recorder.motions.size() >= 16 && recorder.ppgs.size() >= 16; });
  const auto motions = recorder.copy(recorder.motions);
  const auto motionNumbers = sampleNumbers(motions);
  for (std::size_t i = 0; i < motions.size(); ++i) {
    const auto raw = HeadsetEmulator::motionRaw(motionNumbers[i]);
    for (std::size_t axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(motions[i].Accelerometer[axis], raw[axis] * 4.0 / 32767, 4.0 / 32767 * 1.001);
      EXPECT_NEAR(motions[i].Gyroscope[axis], raw[3 + axis] * 500.0 / 32767, 500.0 / 32767 * 1.001);
    }
  }
  const auto ppgs = recorder.copy(recorder.ppgs);
  const auto ppgNumbers = sampleNumbers(ppgs);
  for (std::size_t i = 0; i < ppgs.size(); ++i) {
    const auto [first, second] = HeadsetEmulator::ppgRaw(ppgNumbers[i]);
    EXPECT_EQ(ppgs[i].Value1, first);
    EXPECT_EQ(ppgs[i].Value2, second);
  }

  result = exec(SensorCommandPowerDown);
  ASSERT_TRUE(result.success) << result.message;
  recorder.waitForMode(1);
  EXPECT_EQ(emulator->mode(), 1);
}

TEST_P(HeadsetRoad, LinkDropEndsAWaitingCommandAndConnectRereadsOnce) {
  const auto model = open(configFor(GetParam().kind, GetParam().modelByte, GetParam().modelNumber));
  makeSensor(model);
  // Shared with the subscriber: a delivery may still run when the test ends.
  auto changes = std::make_shared<lumaro::test::WaitCounter>();
  // Subscribed after the sensor: when it runs, the sensor's handler has run.
  auto onChange = std::make_shared<TsDevice::ConnectionStateBus::Function>([changes] { changes->add(); });
  sensor->connectionStateSource().lock()->subscribe(onChange);

  TsDevice::BLE::Sim::HeadsetFaults faults;
  faults.silent = true;
  emulator->setFaults(faults);
  const auto commandsBefore = emulator->commands().size();
  auto waiting = std::async(std::launch::async, [&] { return sensor->execCommand(SensorCommandIdle); });
  // Drop the link once the command waits for its answer (an idle headset sets no wait of its own).
  while (emulator->commands().size() == commandsBefore || !TsDevice::BLE::Platform::earliestClockWake()) {
    std::this_thread::yield();
  }
  emulator->dropLink();
  changes->waitFor(1);
  SensorState state{};
  sensor->readState(state);
  EXPECT_EQ(state, SensorStateNotConnected);

  // The command ends at the end of the slice it is waiting in.
  const auto dropped = clock_.MonotonicNow();
  const auto result = finish(waiting);
  EXPECT_LE(clock_.MonotonicNow() - dropped, 100ms);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.code, 513);
  EXPECT_NE(result.message.find("ERR_DATA_SEND"), std::string::npos);

  emulator->setFaults({});
  const auto readsBefore = emulator->infoReads();
  EXPECT_TRUE(run([&] { return sensor->connect(); }));
  EXPECT_EQ(emulator->infoReads(), readsBefore + 1);
  sensor->readState(state);
  EXPECT_EQ(state, SensorStateConnected);
  EXPECT_TRUE(run([&] { return sensor->connect(); }));
  EXPECT_EQ(emulator->infoReads(), readsBefore + 1);
  EXPECT_TRUE(exec(SensorCommandIdle).success);
}

// The device takes a mode but its answer is lost: the status it sends later
// still switches the streams that mode needs.
TEST_P(HeadsetRoad, AModeTakenWithoutAnAnswerStillStreams) {
  const auto config = configFor(GetParam().kind, GetParam().modelByte, GetParam().modelNumber);
  makeSensor(open(config));
  HeadbandRecorder recorder(*sensor);

  TsDevice::BLE::Sim::HeadsetFaults faults;
  faults.silent = true;
  emulator->setFaults(faults);
  const auto result = exec(SensorCommandStartResist);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.code, 513);
  ASSERT_EQ(emulator->mode(), 4);
  const auto handlers = emulator->peripheral()->valueHandlers();

  emulator->setFaults({});
  emulator->announceStatus();
  settle();
  recorder.waitForMode(4);
  // The worker switches the notifications on; packets sent before its handler
  // is registered are lost.
  const auto switchLimit = std::chrono::steady_clock::now() + 20s;
  while (emulator->peripheral()->valueHandlers() == handlers && std::chrono::steady_clock::now() < switchLimit) {
    std::this_thread::yield();
  }
  ASSERT_GT(emulator->peripheral()->valueHandlers(), handlers) << "the streams were not switched";
  // The headband computes one result per 256-sample block (32 periods). A
  // headset left behind the clock while the command waited catches up in a
  // burst, and a worker that falls behind that drops the blocks it overran:
  // the stream goes on until the results come.
  const auto enough = [&] {
    std::lock_guard lock(recorder.mutex);
    return recorder.resists.size() >= 2;
  };
  const auto streamLimit = std::chrono::steady_clock::now() + 60s;
  while (!enough() && std::chrono::steady_clock::now() < streamLimit) stream(1);
  {
    std::lock_guard lock(recorder.mutex);
    ASSERT_GE(recorder.resists.size(), 2u) << "no resistances after the late status";
    ASSERT_EQ(recorder.resists.back().Values.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
      EXPECT_NEAR(recorder.resists.back().Values[c], config.ohms[c], smartBand() ? 0.0 : 1.0) << c;
    }
  }

  // The next command answered in time leaves nothing behind.
  ASSERT_TRUE(exec(SensorCommandPowerDown).success);
  recorder.waitForMode(1);
}

INSTANTIATE_TEST_SUITE_P(ModelBytes, HeadsetRoad,
                         ::testing::Values(RoadCase{HeadsetKind::Headband, 1, "80.1", "Headband"},
                                           RoadCase{HeadsetKind::SmartBand, 3, "71.2", "SmartBand"},
                                           RoadCase{HeadsetKind::SmartBand2, 5, "73.0", "SmartBand2"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
