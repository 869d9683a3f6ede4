/*
 * Drives the sensors of both headphones generations against an emulated device, from opening it
 * over the simulated radio to the decoded records. Commands and amplifier records go out through
 * the sensor and are checked as frames at the emulator; streamed packets come back through the
 * protocol's buses into a recorder, which collects them on the worker's thread while the test
 * waits. Frames are read as those new since the last look, so the order of checks within a test
 * matters. Sensors have to go before the emulator they talk to is replaced.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "devices/protocols/rt_exception.h"
#include "devices/sensor/headphones2_ble.h"
#include "devices/sensor/headphones_ble.h"
#include "devices/transport/device_info_strings.h"
#include "devices/transport/sim/headphones_emulator.h"
#include "sdk/device_layer/headset_fixture.h"

// A namespace of this file's own: its using-declarations of the decoded records' names
// reach no other source compiled in the same unity batch (the flat records share them).
namespace headphones_road_itest {
namespace {

using lumaro::test::HeadbandRecorder;
using TsDevice::AmplifierParam;
using TsDevice::HeadphonesAmplifierParam;
using TsDevice::BLE::Sim::headphonesConfig;
using TsDevice::BLE::Sim::HeadsetEmulator;
using TsDevice::BLE::Sim::HeadsetFaults;
using TsDevice::BLE::Sim::HeadsetKind;
using TsDevice::Headphones::_HeadphonesResistData;
using TsDevice::Headphones::_HeadphonesSignalData;
using TsDevice::Headphones::HeadphonesBLE;
using TsDevice::Headphones2::Headphones2BLE;
using Bytes = std::vector<std::uint8_t>;
using Frames = std::vector<Bytes>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kFullScale = 8388607.0;  // 2^23 - 1

// Puts the seven named fields in channel order, so that the loops below can compare them by index.
std::array<double, 7> valuesOf(const _HeadphonesSignalData& r) {
  return {r.Value1, r.Value2, r.Value3, r.Value4, r.Value5, r.Value6, r.Value7};
}
std::array<double, 7> valuesOf(const _HeadphonesResistData& r) {
  return {r.Value1, r.Value2, r.Value3, r.Value4, r.Value5, r.Value6, r.Value7};
}

// What first-generation headphones publish, collected from the worker's thread.
struct HeadphonesRecorder {
  using Protocol = TsDevice::Headphones::HeadphonesBLEProtocol;

  // The callbacks capture this and run on the worker's thread, so each takes the mutex before it
  // touches a vector and then wakes the waiting test. Subscribing comes last, when all three
  // callbacks exist.
  explicit HeadphonesRecorder(TsDevice::Headphones::IHeadphones& sensor) {
    mode = std::make_shared<Protocol::AmpStatusBus::Function>([this](TsDevice::DevAmpStatus value) {
      std::lock_guard lock(mutex);
      modes.push_back(static_cast<int>(value));
      changed.notify_all();
    });
    signal = std::make_shared<Protocol::SignalBus::Function>([this](const std::vector<_HeadphonesSignalData>& batch) {
      std::lock_guard lock(mutex);
      signals.insert(signals.end(), batch.begin(), batch.end());
      changed.notify_all();
    });
    resist = std::make_shared<Protocol::ResistBus::Function>([this](const std::vector<_HeadphonesResistData>& batch) {
      std::lock_guard lock(mutex);
      resists.insert(resists.end(), batch.begin(), batch.end());
      changed.notify_all();
    });
    sensor.ampModeBus().subscribe(mode);
    sensor.signalBus().subscribe(signal);
    sensor.resistBus().subscribe(resist);
  }
  // Ends the subscriptions before any member is destroyed, because the callbacks lock the mutex
  // and append to the vectors.
  ~HeadphonesRecorder() { lumaro::test::dropSubscriptions(mode, signal, resist); }
  // A copy would hold callbacks whose captured pointer still leads to the first recorder.
  HeadphonesRecorder(const HeadphonesRecorder&) = delete;
  HeadphonesRecorder& operator=(const HeadphonesRecorder&) = delete;

  // The predicate runs with the mutex held, so it may read the vectors directly but must not call
  // take(), which locks the same mutex. There is no time limit: the call returns only once the
  // predicate holds.
  template <class P>
  void waitUntil(P done) {
    std::unique_lock lock(mutex);
    changed.wait(lock, done);
  }
  // Looks at the latest mode only. If 3 was reported and then 4, waiting for 3 goes on until it is
  // reported again.
  void waitForMode(int value) {
    waitUntil([&] { return !modes.empty() && modes.back() == value; });
  }
  // Hands over the collected records and leaves the vector empty in one locked step, so nothing
  // delivered in between is lost and the next wait counts from zero. The argument must be one of
  // this recorder's own vectors, as only those are guarded by its mutex.
  template <class T>
  std::vector<T> take(std::vector<T>& values) {
    std::lock_guard lock(mutex);
    return std::exchange(values, {});
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> modes;
  std::vector<_HeadphonesSignalData> signals;
  std::vector<_HeadphonesResistData> resists;
  std::shared_ptr<Protocol::AmpStatusBus::Function> mode;
  std::shared_ptr<Protocol::SignalBus::Function> signal;
  std::shared_ptr<Protocol::ResistBus::Function> resist;
};

// Emulated headphones on the simulated radio, opened through the transport's
// scanner, with the sensor of their generation.
class HeadphonesRoadTest : public lumaro::test::HeadsetRadioTest {
 protected:
  // Runs before the base class is torn down, so the sensors can still reach the device. A test
  // that has already dropped them loses nothing, since resetting an empty pointer does nothing.
  ~HeadphonesRoadTest() override { dropSensors(); }

  // Destroys the sensors (each powers its headphones down first).
  void dropSensors() {
    // Destruction sends a command, so it goes through run() like the other calls that talk to the
    // device. The 0 is only there as a result for run() to hand back.
    run([&] {
      phones2.reset();
      phones.reset();
      return 0;
    });
  }

  // The second generation's sensor also takes the model that open() returns; the first
  // generation's needs the device alone.
  void makePhones2(const HeadsetConfig& config) {
    const auto model = open(config);
    phones2 = run([&] { return std::make_unique<Headphones2BLE>(device, model); });
  }
  void makePhones(const HeadsetConfig& config) {
    open(config);
    phones = run([&] { return std::make_unique<HeadphonesBLE>(device); });
  }

  template <class Sensor>
  TsDevice::OpResult exec(Sensor& sensor, SensorCommand command) {
    return run([&] { return sensor.execCommand(command); });
  }

  // The frames written since the last call.
  Frames newFrames() {
    // The emulator returns its whole history and seen_ marks how much of it was handed out. If
    // frames 3 and 4 were read before and 7 followed, only 7 comes back. The history must not be
    // shorter than it was at the previous call.
    const auto all = emulator->commands();
    Frames fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

  // The index becomes the last digit of the first UUID group, so 4 gives 7E400004 and only one
  // digit fits. In these tests 4 carries the signal and 5 the resistance. The callers use the
  // result without a null check, so the characteristic has to exist.
  std::shared_ptr<TsDevice::BLE::IBLEChannel> characteristic(int index) {
    return TsDevice::BLE::findChannel(
        device->channels(), TsDevice::Utility::UUID("7E400001-B534-F393-68A9-E50E24DCCA96"),
        TsDevice::Utility::UUID("7E40000" + std::to_string(index) + "-B534-F393-68A9-E50E24DCCA96"));
  }

  std::unique_ptr<Headphones2BLE> phones2;
  std::unique_ptr<HeadphonesBLE> phones;

 private:
  std::size_t seen_ = 0;
};

// The emulator's waveform in volts at the reference and gain factor given. A
// negative 24-bit count reads one step closer to 0 (the all-ones pattern is 0).
void expectWaveform(std::uint32_t sample, std::size_t channel, double value, double vref, double gain) {
  // Volts per count. With 2.4 and factor 6 this is about 4.77e-8; factor 3 doubles it.
  const double lsb = vref / (kFullScale * gain);
  // The expected count is computed from the packet number, not from the position in the received
  // list, so the check holds wherever in the stream a batch begins.
  const std::int32_t raw = HeadsetEmulator::signalRaw(channel, sample);
  // The tolerance is a millionth of one count: wide enough for rounding in double arithmetic,
  // while an error of a single count fails.
  EXPECT_NEAR(value, (raw < 0 ? raw + 1 : raw) * lsb, lsb * 1e-6) << "sample " << sample << " channel " << channel;
}

// Walks one sensor through signal, resistance, both together, idle, a new amplifier record and
// power-down. Each step relies on the mode and the settings the previous one left behind, so the
// blocks cannot be reordered.
TEST_F(HeadphonesRoadTest, SecondGenerationStreamsAndTakesItsAmplifierRecord) {
  auto config = headphonesConfig(HeadsetKind::Headphones2);
  makePhones2(config);
  HeadbandRecorder recorder(*phones2);
  const double vref = static_cast<double>(2.4f);
  // The default record went out once the worker ran.
  EXPECT_EQ(newFrames(), (Frames{{0x08, 1, 3, 1, 3, 1, 3, 1, 3, 1, 1, 1, 1, 1}}));
  // Starts at a value that neither read is expected to give, so a read that left it untouched
  // would be noticed.
  std::uint8_t code = 255;
  phones2->readSamplingFrequency(code);
  EXPECT_EQ(code, 4);
  phones2->readSamplingFrequencyResist(code);
  EXPECT_EQ(code, 0);

  ASSERT_TRUE(exec(*phones2, SensorCommandStartSignal).success);
  // Notifications are switched on only for the stream that was asked for; the resistance
  // characteristic stays quiet.
  EXPECT_TRUE(characteristic(4)->isNotifying());
  EXPECT_FALSE(characteristic(5)->isNotifying());
  recorder.waitForMode(3);
  stream(3);
  recorder.waitUntil([&] { return recorder.signals.size() >= 16; });
  for (const auto& record : recorder.copy(recorder.signals)) {
    ASSERT_EQ(record.Samples.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) expectWaveform(record.PackNum, c, record.Samples[c], vref, 6);
  }
  EXPECT_TRUE(recorder.copy(recorder.resists).empty());

  // Resistance, one channel out of limits.
  emulator->setResistances({5'000, 10'000, 4'000'001, 40'000});
  // Goes straight from signal to resistance without idling first. The notifications move from
  // characteristic 4 to 5 within this one command.
  ASSERT_TRUE(exec(*phones2, SensorCommandStartResist).success);
  EXPECT_FALSE(characteristic(4)->isNotifying());
  EXPECT_TRUE(characteristic(5)->isNotifying());
  recorder.waitForMode(4);
  stream(2);
  recorder.waitUntil([&] { return recorder.resists.size() >= 2; });
  for (const auto& record : recorder.copy(recorder.resists)) {
    EXPECT_EQ(record.Values, (std::vector<double>{5'000, 10'000, kInf, 40'000}));
  }

  ASSERT_TRUE(exec(*phones2, SensorCommandStartSignalAndResist).success);
  // Three mode changes cost exactly three frames of one byte, with no stop or idle frame between
  // them.
  EXPECT_EQ(newFrames(), (Frames{{3}, {4}, {7}}));
  recorder.waitForMode(5);
  // Both lists already hold records from the earlier modes, which would satisfy a plain count at
  // once. The wait therefore asks for growth beyond these sizes.
  const auto signalsBefore = recorder.copy(recorder.signals).size();
  const auto resistsBefore = recorder.copy(recorder.resists).size();
  stream(2);
  recorder.waitUntil(
      [&] { return recorder.signals.size() >= signalsBefore + 8 && recorder.resists.size() >= resistsBefore + 1; });

  // Idle stops both streams before it is sent; gain code 2 goes out as device
  // code 6 and, once acknowledged, decodes with the factor 3.
  ASSERT_TRUE(exec(*phones2, SensorCommandIdle).success);
  EXPECT_FALSE(characteristic(4)->isNotifying());
  EXPECT_FALSE(characteristic(5)->isNotifying());
  recorder.waitForMode(2);
  AmplifierParam param;
  // Starts from the stored record so that the signal and resistance flags keep their values and
  // only gain and current change.
  phones2->readAmplifierParam(param);
  for (auto& gain : param.gain) gain = 2;
  param.current = 4;
  ASSERT_TRUE(run([&] { return phones2->writeAmplifierParam(param); }).success);
  // The 2 is the idle command. In the record after it each gain byte is 6, for code 2, and the
  // current byte is 2, for code 4.
  EXPECT_EQ(newFrames(), (Frames{{2}, {0x08, 1, 6, 1, 6, 1, 6, 1, 6, 2, 1, 1, 1, 1}}));
  EXPECT_EQ(emulator->amplifierSettings(), (Bytes{0x08, 1, 6, 1, 6, 1, 6, 1, 6, 2, 1, 1, 1, 1}));

  // A refused and an unanswered record report it and change nothing.
  auto other = param;
  // Differs from the accepted record in this one gain, so the read further down shows whether a
  // failed write was stored: it must still give 2, not 6.
  other.gain[0] = 6;
  HeadsetFaults faults;
  faults.deviceError = 1;
  emulator->setFaults(faults);
  const auto refused = run([&] { return phones2->writeAmplifierParam(other); });
  EXPECT_FALSE(refused.success);
  // A refusal carries the device's own error number, here the 1 set as the fault above.
  EXPECT_EQ(refused.code, 1);
  // Clears the device error first, so that silence is the only fault when the next write is tried.
  // An unanswered write ends with code 513.
  faults = {};
  faults.silent = true;
  emulator->setFaults(faults);
  EXPECT_EQ(run([&] { return phones2->writeAmplifierParam(other); }).code, 513);
  emulator->setFaults({});
  AmplifierParam stored;
  phones2->readAmplifierParam(stored);
  EXPECT_EQ(stored.gain[0], 2);
  EXPECT_EQ(stored.current, 4);
  // Gain code 6 in the first channel is supported, so only this 7 can cause the refusal.
  other.gain[3] = 7;
  EXPECT_EQ(phones2->writeAmplifierParam(other).message, "The specified Gain value is not supported");
  // Back to the accepted record, so that the bad gain is gone and the current is the only
  // unsupported value.
  other = param;
  other.current = 5;
  EXPECT_EQ(phones2->writeAmplifierParam(other).message, "The specified Current value is not supported");
  newFrames();

  {
    // Records collected so far were decoded with factor 6 and would fail the check for factor 3
    // below. The lock is needed because the worker's thread appends to the same vector.
    std::lock_guard lock(recorder.mutex);
    recorder.signals.clear();
  }
  ASSERT_TRUE(exec(*phones2, SensorCommandStartSignal).success);
  stream(2);
  recorder.waitUntil([&] { return recorder.signals.size() >= 8; });
  for (const auto& record : recorder.copy(recorder.signals)) {
    for (std::size_t c = 0; c < 4; ++c) expectWaveform(record.PackNum, c, record.Samples[c], vref, 3);
  }

  ASSERT_TRUE(exec(*phones2, SensorCommandPowerDown).success);
  // Power-down is mode 1, and both sides must agree on it: the sensor's bus here and the emulator
  // below.
  recorder.waitForMode(1);
  EXPECT_EQ(emulator->mode(), 1);
}

// The same walk for seven channels, at reference 4.5 and with the first generation's own set of
// gain and current codes. Here the recorder is emptied after most checks, so the waits count from
// zero instead of from a remembered size.
TEST_F(HeadphonesRoadTest, FirstGenerationStreamsSevenChannelsAndTakesItsAmplifierRecord) {
  auto config = headphonesConfig(HeadsetKind::Headphones);
  makePhones(config);
  HeadphonesRecorder recorder(*phones);
  // The default 23-byte record: seven pairs 01 03, current 01, seven 01.
  EXPECT_EQ(newFrames(), (Frames{{0x08, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1}}));

  ASSERT_TRUE(exec(*phones, SensorCommandStartSignal).success);
  recorder.waitForMode(3);
  stream(3);
  recorder.waitUntil([&] { return recorder.signals.size() >= 16; });
  for (const auto& record : recorder.take(recorder.signals)) {
    const auto values = valuesOf(record);
    for (std::size_t c = 0; c < 7; ++c) expectWaveform(record.PackNum, c, values[c], 4.5, 6);
  }

  ASSERT_TRUE(exec(*phones, SensorCommandStartResist).success);
  recorder.waitForMode(4);
  stream(2);
  recorder.waitUntil([&] { return recorder.resists.size() >= 1; });
  for (const auto& record : recorder.take(recorder.resists)) {
    const auto values = valuesOf(record);
    // Resistances arrive as the exact configured numbers, so they are compared without a
    // tolerance.
    for (std::size_t c = 0; c < 7; ++c) EXPECT_EQ(values[c], config.ohms[c]) << c;
  }
  emulator->setResistances({5'000, 10'000, 4'500'000, 40'000, 60'000, 80'000, 100'000});
  stream(1);
  // Records with the old resistances may still arrive first, so this waits until the latest one
  // shows the third channel, now 4,500,000 ohms, above the limit. Emptiness is tested before
  // back(), which needs at least one element.
  recorder.waitUntil([&] { return !recorder.resists.empty() && recorder.resists.back().Value3 == kInf; });
  EXPECT_EQ(recorder.take(recorder.resists).back().Value2, 10'000);

  ASSERT_TRUE(exec(*phones, SensorCommandStartSignalAndResist).success);
  recorder.waitForMode(5);
  stream(2);
  recorder.waitUntil([&] { return recorder.signals.size() >= 8 && !recorder.resists.empty(); });

  // Gain code 2 and current code 3 are refused before anything is sent; gain
  // code 6 (device code 5, factor 12) and current code 5 (device code 3) go out.
  ASSERT_TRUE(exec(*phones, SensorCommandIdle).success);
  recorder.waitForMode(2);
  // Discards signals decoded with factor 6, since the last check of this test expects factor 12
  // from every record.
  recorder.take(recorder.signals);
  // Discards the mode frames sent so far, so that the later check for no frames covers only the
  // two refused records.
  newFrames();
  auto param = TsDevice::Headphones::HeadphonesBLEProtocol::defaultAmplifierParam();
  param.gain[5] = 2;
  // Called without run(), because the answer comes from the check of the codes and nothing is
  // exchanged with the device.
  const auto refused = phones->writeAmplifierParam(param);
  EXPECT_EQ(refused.code, 517);
  EXPECT_EQ(refused.message, "The specified Gain value is not supported");
  // The gain is made valid again before the current is made invalid, so each refusal has a single
  // cause.
  param.gain[5] = 6;
  param.current = 3;
  EXPECT_EQ(phones->writeAmplifierParam(param).message, "The specified Current value is not supported");
  EXPECT_EQ(newFrames(), Frames{});
  for (auto& gain : param.gain) gain = 6;
  param.current = 5;
  // The resistance flag of the last channel is the last byte of the frame, so the expected record
  // ends in 0.
  param.resistUse[6] = 0;
  ASSERT_TRUE(run([&] { return phones->writeAmplifierParam(param); }).success);
  const Bytes sent{0x08, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 3, 1, 1, 1, 1, 1, 1, 0};
  EXPECT_EQ(emulator->amplifierSettings(), sent);

  HeadsetFaults faults;
  faults.deviceError = 2;
  emulator->setFaults(faults);
  auto other = param;
  // Only this gain differs from the accepted record. After the refusal both the sensor's stored
  // record and the emulator's settings must still be the accepted ones.
  other.gain[0] = 0;
  EXPECT_EQ(run([&] { return phones->writeAmplifierParam(other); }).code, 2);
  emulator->setFaults({});
  HeadphonesAmplifierParam stored;
  phones->readAmplifierParam(stored);
  EXPECT_EQ(stored.gain[0], 6);
  EXPECT_EQ(stored.current, 5);
  EXPECT_EQ(emulator->amplifierSettings(), sent);

  ASSERT_TRUE(exec(*phones, SensorCommandStartSignal).success);
  stream(2);
  recorder.waitUntil([&] { return recorder.signals.size() >= 8; });
  for (const auto& record : recorder.take(recorder.signals)) {
    const auto values = valuesOf(record);
    for (std::size_t c = 0; c < 7; ++c) expectWaveform(record.PackNum, c, values[c], 4.5, 12);
  }
  ASSERT_TRUE(exec(*phones, SensorCommandStopSignal).success);
  // Stopping the only running stream leaves the device powered down, mode 1, and not idle, mode 2.
  EXPECT_EQ(emulator->mode(), 1);
}

// The generations refuse unknown commands differently: the second with code 514 and a message, the
// first with code 0 and no text. A caller must therefore look at the success flag and not at the
// code.
TEST_F(HeadphonesRoadTest, CommandTablesOfBothGenerations) {
  makePhones2(headphonesConfig(HeadsetKind::Headphones2));
  // Takes the default amplifier record out of the way, so that the check after the loop sees only
  // what refused commands might send.
  newFrames();
  for (const auto command :
       {SensorCommandStartMEMS, SensorCommandStopMEMS, SensorCommandStartFPG, SensorCommandStopFPG,
        static_cast<SensorCommand>(7), static_cast<SensorCommand>(27), static_cast<SensorCommand>(-1)}) {
    const auto result = exec(*phones2, command);
    EXPECT_FALSE(result.success) << command;
    EXPECT_EQ(result.code, 514) << command;
    EXPECT_EQ(result.message, "Unsupported command") << command;
  }
  EXPECT_EQ(newFrames(), Frames{});
  // The sensors send a power-down when they are destroyed, so they go while their emulator still
  // exists.
  dropSensors();

  emulator.reset();
  makePhones(headphonesConfig(HeadsetKind::Headphones));
  newFrames();
  for (const auto command : {SensorCommandStartMEMS, SensorCommandStartFPG, static_cast<SensorCommand>(7)}) {
    const auto result = exec(*phones, command);
    EXPECT_FALSE(result.success) << command;
    EXPECT_EQ(result.code, 0) << command;
    EXPECT_EQ(result.message, "") << command;
  }
  EXPECT_EQ(newFrames(), Frames{});
  // Already powered down: the stop commands send nothing.
  for (const auto command :
       {SensorCommandStopSignal, SensorCommandStopResist, SensorCommandPowerDown, SensorCommandStopSignalAndResist}) {
    // Stopping what is not running counts as success, although no frame is sent for it.
    EXPECT_TRUE(exec(*phones, command).success);
  }
  EXPECT_EQ(newFrames(), Frames{});
  // A mode command in its own mode sends nothing.
  EXPECT_TRUE(exec(*phones, SensorCommandStartSignal).success);
  // The second start succeeds as well but sends nothing, which is why the check below finds a
  // single frame 3.
  EXPECT_TRUE(exec(*phones, SensorCommandStartSignal).success);
  EXPECT_EQ(newFrames(), (Frames{{3}}));
  // Both variables start at a value other than the expected one, so the checks prove that the
  // reads wrote them.
  std::int32_t five = 0;
  std::uint8_t eight = 9;
  phones->readParameter5(five);
  phones->readParameter8(eight);
  EXPECT_EQ(five, 1);
  EXPECT_EQ(eight, 0);
}

// On this model the motion and PPG parameters are refused with 515 and their commands with 514,
// while signal and resistance work as usual.
TEST_F(HeadphonesRoadTest, ModelByteOneHasNoMotionOrPpg) {
  makePhones2(headphonesConfig(HeadsetKind::Headphones2));
  HeadbandRecorder recorder(*phones2);
  std::uint8_t code = 42;
  const auto result = phones2->readIrAmplitude(code);
  EXPECT_EQ(result.code, 515);
  EXPECT_EQ(result.message, "Unsupported parameter");
  // A refused read leaves the caller's variable alone, so 42 must survive both reads in this test.
  EXPECT_EQ(code, 42);
  EXPECT_EQ(phones2->writeGyroscopeSensitivity(1).code, 515);
  EXPECT_EQ(phones2->readSamplingFrequencyMEMS(code).code, 515);
  EXPECT_EQ(code, 42);

  // The motion and PPG subscriptions attach to the sensor's own buses and are never called.
  EXPECT_EQ(exec(*phones2, SensorCommandStartMEMS).code, 514);
  EXPECT_EQ(exec(*phones2, SensorCommandStartFPG).code, 514);
  ASSERT_TRUE(exec(*phones2, SensorCommandStartSignalAndResist).success);
  stream(3);
  // Waits until both ordinary streams have delivered. Only then do empty motion and PPG lists show
  // that nothing was sent there, and not merely that nothing had arrived yet.
  recorder.waitUntil([&] { return recorder.signals.size() >= 16 && recorder.resists.size() >= 2; });
  EXPECT_TRUE(recorder.copy(recorder.motions).empty());
  EXPECT_TRUE(recorder.copy(recorder.ppgs).empty());
}

// Uses the same sensor class as the test above with a different emulated device. The commands and
// the amplitude read refused there are accepted here, and both extra streams deliver.
TEST_F(HeadphonesRoadTest, ModelByteThreeStreamsMotionAndPpgThroughTheSmartBand) {
  auto config = headphonesConfig(HeadsetKind::SmartBand2);
  config.modelByte = 3;
  makePhones2(config);
  HeadbandRecorder recorder(*phones2);
  ASSERT_TRUE(exec(*phones2, SensorCommandStartMEMS).success);
  ASSERT_TRUE(exec(*phones2, SensorCommandStartFPG).success);
  std::uint8_t code = 0;
  EXPECT_TRUE(phones2->readIrAmplitude(code).success);
  stream(3);
  recorder.waitUntil([&] { return recorder.motions.size() >= 16 && recorder.ppgs.size() >= 16; });
  for (const auto& ppg : recorder.copy(recorder.ppgs)) {
    // The emulator computes the raw pair again from the packet number, so each record is checked
    // on its own, whichever packets were received. The PPG values are passed on unscaled.
    const auto [first, second] = HeadsetEmulator::ppgRaw(ppg.PackNum);
    EXPECT_EQ(ppg.Value1, first);
    EXPECT_EQ(ppg.Value2, second);
  }
  for (const auto& motion : recorder.copy(recorder.motions)) {
    const auto raw = HeadsetEmulator::motionRaw(motion.PackNum);
    // Full scale is 4.0 at 32767 counts, so one count is about 0.000122. The tolerance is slightly
    // more than that, which lets a reading off by one count pass.
    EXPECT_NEAR(motion.Accelerometer[0], raw[0] * 4.0 / 32767, 4.0 / 32767 * 1.001);
  }
  ASSERT_TRUE(exec(*phones2, SensorCommandStopMEMS).success);
  ASSERT_TRUE(exec(*phones2, SensorCommandStopFPG).success);
}

TEST_F(HeadphonesRoadTest, SupportedSetsOfTheHeadphonesProtocol) {
  // Motion and PPG commands are absent from this set. Both generations must report exactly the
  // same commands, features and parameters.
  const std::set<SensorCommand> commands = {SensorCommandStartSignal,
                                            SensorCommandStopSignal,
                                            SensorCommandStartResist,
                                            SensorCommandStopResist,
                                            SensorCommandIdle,
                                            SensorCommandPowerDown,
                                            SensorCommandStartSignalAndResist,
                                            SensorCommandStopSignalAndResist};
  const std::set<SensorFeature> features = {SensorFeatureSignal, SensorFeatureResist};
  const std::map<int, int> parameters = {{0, 0},  {1, 2},  {2, 0},  {3, 0},  {5, 0},  {6, 0}, {8, 0},
                                         {16, 0}, {20, 2}, {21, 0}, {22, 0}, {27, 0}, {30, 1}};
  // Takes the common sensor interface, so that one set of expectations serves both generations
  // although their classes differ.
  const auto check = [&](const TsDevice::Sensor::ISensor& sensor) {
    EXPECT_EQ(sensor.supportedCommands(), commands);
    EXPECT_EQ(sensor.supportedFeatures(), features);
    // Copies the pairs as plain integers, so that they can be compared with the table of numbers
    // above.
    std::map<int, int> listed;
    for (const auto& [parameter, access] : sensor.supportedParameters()) listed.emplace(parameter, access);
    EXPECT_EQ(listed, parameters);
    EXPECT_TRUE(sensor.isSupportedParameter(SensorParameterAmplifierSettings));
    // Gain is not a parameter of its own here; it is set through the amplifier settings.
    EXPECT_FALSE(sensor.isSupportedParameter(SensorParameterGain));
  };
  makePhones2(headphonesConfig(HeadsetKind::Headphones2));
  check(*phones2);
  dropSensors();
  emulator.reset();
  makePhones(headphonesConfig(HeadsetKind::Headphones));
  check(*phones);
}

// A revision is refused only when all three of its numbers are 0, so 0.0.1 and 0.2.0 are accepted
// despite their leading 0. The first row has valid revisions and fails on its model number alone,
// with the message about the family.
TEST_F(HeadphonesRoadTest, RevisionsCountWithAnyNumberAndModel73IsRequired) {
  struct Case {
    const char* modelNumber;
    const char* firmware;
    const char* hardware;
    const char* refusal;  // null: created
  };
  const Case cases[] = {
      {"80.1", "1.0.0", "1.0.0", "Device unsupported. Failed recognized the device Family"},
      {"73.1", "0.0.0", "1.0.0", "Device unsupported. Failed recognized the device version"},
      {"73.1", "1.0.0", "0.0.0", "Device unsupported. Failed recognized the device version"},
      {"73.1", "0.0.1", "0.2.0", nullptr},
  };
  std::uint64_t address = 0x00C0FFEE0200;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.modelNumber) + " " + c.firmware + " " + c.hardware);
    emulator.reset();
    auto config = headphonesConfig(HeadsetKind::Headphones2);
    // Counts up before use, so each row opens a device under an address of its own, the first one
    // ending in 0201.
    config.address = ++address;
    config.modelNumber = c.modelNumber;
    config.firmware = c.firmware;
    config.hardware = c.hardware;
    if (c.refusal == nullptr) {
      makePhones2(config);
      // The sensor has to be gone before a following row resets the emulator.
      dropSensors();
      continue;
    }
    try {
      makePhones2(config);
      // Records the failure without leaving the test, so the remaining rows still run. FAIL would
      // return here.
      ADD_FAILURE() << "created";
    } catch (const TsDevice::Utility::rt_exception& e) {
      EXPECT_STREQ(e.what(), c.refusal);
      EXPECT_EQ(e.code(), 0);
    }
    // The refusal reaches the caller as an exception and is also logged, with the same text and
    // code.
    EXPECT_TRUE(log_.Contains(std::string("Failed create Headphones BLE Protocol: [") + c.refusal + "] Code: [0]"));
  }
}

// A device that refuses the default amplifier record does not prevent creation: the refusal is
// logged and the sensor stays usable.
TEST_F(HeadphonesRoadTest, RefusedDefaultsStillCreateTheSensor) {
  auto config = headphonesConfig(HeadsetKind::Headphones);
  // Opening and creating are separate steps here because the fault must be in place between them.
  // Creation sends the default record, and makePhones() would leave no room to set the fault
  // first.
  open(config);
  HeadsetFaults faults;
  faults.deviceError = 1;
  emulator->setFaults(faults);
  phones = run([&] { return std::make_unique<HeadphonesBLE>(device); });
  EXPECT_TRUE(log_.Contains("The device did not take the default amplifier parameters: [1]"));
  HeadphonesAmplifierParam stored;
  phones->readAmplifierParam(stored);
  // The stored record still holds the defaults, gain code 4, although the device refused them.
  EXPECT_EQ(stored.gain[0], 4);
  emulator->setFaults({});
  EXPECT_TRUE(exec(*phones, SensorCommandStartResist).success);
  EXPECT_EQ(emulator->mode(), 4);
}

// Losing the link makes the next connect read the device information again, once. While the link
// stays up, a further connect succeeds without reading.
TEST_F(HeadphonesRoadTest, LinkLossMarksTheProtocolAndConnectRereadsOnce) {
  makePhones(headphonesConfig(HeadsetKind::Headphones));
  // Shared with the subscriber: a delivery may still run when the test ends.
  auto changes = std::make_shared<lumaro::test::WaitCounter>();
  // Captures the counter by value and so shares its ownership, which keeps it alive for as long as
  // the callback exists.
  auto onChange = std::make_shared<TsDevice::ConnectionStateBus::Function>([changes] { changes->add(); });
  phones->connectionStateSource().lock()->subscribe(onChange);
  emulator->dropLink();
  changes->waitFor(1);
  // Taken after the link was lost, so the difference counts only the reads caused by the connects
  // that follow.
  const auto readsBefore = emulator->infoReads();
  EXPECT_TRUE(run([&] { return phones->connect(); }));
  EXPECT_EQ(emulator->infoReads(), readsBefore + 1);
  EXPECT_TRUE(run([&] { return phones->connect(); }));
  EXPECT_EQ(emulator->infoReads(), readsBefore + 1);
  EXPECT_TRUE(run([&] { return phones->ping(5); }).success);
  // A ping is the byte 6 followed by the caller's value. Only the last frame is compared, because
  // the default amplifier record is also among the new ones.
  EXPECT_EQ(newFrames().back(), (Bytes{6, 5}));
}

}  // namespace
}  // namespace headphones_road_itest
