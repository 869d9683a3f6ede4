/*
 * Drives emulated headsets through the sensor and protocol classes and checks the exact bytes they
 * write, the result codes they return and the text they log. A test opens a device from a config,
 * builds a sensor for the model that open returns, runs commands, and compares what the emulator
 * received through newFrames. That helper remembers how far it has read, so adding or removing a
 * call to it changes what later checks see. Faults are set on the emulator and replaced explicitly
 * between steps. Two table-driven suites at the end cover the supported sets per generation and
 * the configurations that creation refuses.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/device_info_strings.h"
#include "sdk/device_layer/headset_fixture.h"

namespace {

using namespace std::chrono_literals;
using TsDevice::BLE::Sim::Call;
using TsDevice::BLE::Sim::HeadsetFaults;
using TsDevice::BLE::Sim::HeadsetKind;
using Bytes = std::vector<std::uint8_t>;
using Frames = std::vector<Bytes>;

class HeadsetProtocolTest : public lumaro::test::HeadsetRadioTest {
 protected:
  // A test that needs another initial mode or an absent characteristic edits the config and passes
  // it in, because the device is opened from it before the sensor exists.
  void openHeadband(HeadsetConfig config = configFor(HeadsetKind::Headband, 1, "80.1")) { makeSensor(open(config)); }

  // The frames written since the last call.
  Frames newFrames() {
    // The emulator's list is cumulative, and seen_ marks where the previous call ended. With 12
    // commands listed and seen_ at 12 the range is empty, which is how the tests show that nothing
    // was sent. The list must not shrink between calls, or the start would lie past the end.
    const auto all = emulator->commands();
    Frames fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

  std::shared_ptr<TsDevice::BLE::IBLEChannel> signalCharacteristic() {
    return TsDevice::BLE::findChannel(device->channels(),
                                      TsDevice::Utility::UUID("7E400001-B534-F393-68A9-E50E24DCCA95"),
                                      TsDevice::Utility::UUID("7E400004-B534-F393-68A9-E50E24DCCA95"));
  }

 private:
  // Starts at 0, so the first newFrames call also returns anything written while the sensor was
  // being created.
  std::size_t seen_ = 0;
};

TEST_F(HeadsetProtocolTest, HeadbandFramesAndTheSensorCommandTable) {
  openHeadband();
  EXPECT_EQ(newFrames(), Frames{});
  // Already powered down: nothing is sent.
  EXPECT_TRUE(exec(SensorCommandPowerDown).success);
  EXPECT_TRUE(exec(SensorCommandStopSignal).success);
  EXPECT_EQ(newFrames(), Frames{});

  EXPECT_TRUE(exec(SensorCommandStartSignal).success);
  EXPECT_TRUE(signalCharacteristic()->isNotifying());
  // The repeated start succeeds without a frame of its own: the list below holds a single frame
  // that begins with 3.
  EXPECT_TRUE(exec(SensorCommandStartSignal).success);
  EXPECT_TRUE(exec(SensorCommandStopResist).success);  // mode 3 to 1 stops the signal notifications
  EXPECT_FALSE(signalCharacteristic()->isNotifying());
  EXPECT_TRUE(exec(SensorCommandStartResist).success);
  EXPECT_TRUE(exec(SensorCommandStopSignalAndResist).success);
  EXPECT_TRUE(exec(SensorCommandIdle).success);
  EXPECT_TRUE(exec(SensorCommandStartMEMS).success);
  EXPECT_TRUE(exec(SensorCommandStopMEMS).success);
  EXPECT_TRUE(exec(SensorCommandStartFPG).success);
  // A new IR amplitude while PPG runs is sent at once; a red one while it does not waits for the next start.
  EXPECT_TRUE(run([&] { return sensor->writeIrAmplitude(3); }).success);
  EXPECT_TRUE(exec(SensorCommandStopFPG).success);
  EXPECT_TRUE(run([&] { return sensor->writeRedAmplitude(2); }).success);
  EXPECT_TRUE(exec(SensorCommandStartFPG).success);
  EXPECT_TRUE(sensor->ping(7).success);
  // Motion and PPG frames carry the on state in the top bit: 0x89 starts motion and 0x09 stops it,
  // 0x9D runs PPG and 0x1D stops it. IR amplitude 3 turns 0xAD into 0x9D at once. Red amplitude 2
  // adds no frame between 0x1D and 0x9A, and shows up only in the low four bits of the later
  // start. The ping puts its argument 7 after the byte 6.
  EXPECT_EQ(newFrames(), (Frames{{3, 0, 0, 0, 0},
                                 {1},
                                 {4, 0x30, 0x30, 0x30, 0x30},
                                 {1},
                                 {2},
                                 {7, 0x89},
                                 {7, 0x09},
                                 {8, 0xAD},
                                 {8, 0x9D},
                                 {8, 0x1D},
                                 {8, 0x9A},
                                 {6, 7}}));

  // Commands the headband does not map send nothing.
  for (const int command : {25, 6, 13, 20, 27, 35, -1}) {
    // Code 0 with an empty message is the answer for a command with no mapping. It differs from
    // the 514 that a mapped command gets when the protocol refuses it.
    const auto result = exec(static_cast<SensorCommand>(command));
    EXPECT_FALSE(result.success) << command;
    EXPECT_EQ(result.code, 0) << command;
    EXPECT_TRUE(result.message.empty()) << command;
  }
  EXPECT_EQ(newFrames(), Frames{});

  // The refused value must not replace the stored one, so the read that follows still gives the 3
  // accepted earlier.
  const auto refused = sensor->writeIrAmplitude(255);
  EXPECT_EQ(refused.code, 515);
  EXPECT_EQ(refused.message, "Unsupported parameter [IrAmplitude]");
  std::uint8_t code = 0;
  sensor->readIrAmplitude(code);
  EXPECT_EQ(code, 3);
  std::int32_t parameter5 = 0;
  sensor->readParameter5(parameter5);
  EXPECT_EQ(parameter5, 1);
  // The keys are pointers to string literals, so the map orders them by address and not by text.
  // That does no harm here because the reads are independent of each other and the names serve
  // only as failure messages.
  const std::map<const char*,
                 std::pair<TsDevice::OpResult (TsDevice::Headband::HeadbandBLE::*)(std::uint8_t&) const, int>>
      reads = {{"gain", {&TsDevice::Headband::HeadbandBLE::readGain, 4}},
               {"rate", {&TsDevice::Headband::HeadbandBLE::readSamplingFrequency, 4}},
               {"resist rate", {&TsDevice::Headband::HeadbandBLE::readSamplingFrequencyResist, 255}},
               {"motion rate", {&TsDevice::Headband::HeadbandBLE::readSamplingFrequencyMEMS, 4}},
               {"ppg rate", {&TsDevice::Headband::HeadbandBLE::readSamplingFrequencyFPG, 2}},
               {"parameter 8", {&TsDevice::Headband::HeadbandBLE::readParameter8, 0}}};
  for (const auto& [name, read] : reads) {
    // No expected value is 99, so a reader that leaves its output untouched fails the comparison.
    std::uint8_t value = 99;
    EXPECT_TRUE(((*sensor).*read.first)(value).success);
    EXPECT_EQ(value, read.second) << name;
  }
  std::string serial;
  sensor->readSerialNumber(serial);
  EXPECT_EQ(serial, "HB-000042");
}

TEST_F(HeadsetProtocolTest, UnansweredCommandsFailWith513) {
  openHeadband();
  HeadsetFaults faults;
  // The write itself goes through here and only the answer is unusable, so the command runs into
  // its full wait of 3100 ms. The exact comparison works because time is read from the fixture's
  // clock.
  faults.wrongId = true;
  emulator->setFaults(faults);
  auto start = clock_.MonotonicNow();
  auto result = exec(SensorCommandIdle);
  EXPECT_EQ(result.code, 513);
  EXPECT_EQ(result.message, "Device error: [ERR_DATA_SEND]");
  EXPECT_EQ(clock_.MonotonicNow() - start, 3100ms);

  emulator->setFaults({});
  // Ten failures are more than the four attempts the command makes, so no attempt can succeed. The
  // command gives up after 750 ms, well before the 3100 ms spent waiting for an answer.
  emulator->failNextWrites(10);
  // The call counter is a running total that already includes the earlier command, hence the
  // difference taken below.
  const int writes = emulator->peripheral()->calls(Call::Write);
  start = clock_.MonotonicNow();
  result = exec(SensorCommandStartSignal);  // the device is idle since the unanswered command
  EXPECT_EQ(result.code, 513);
  EXPECT_EQ(emulator->peripheral()->calls(Call::Write) - writes, 4);
  EXPECT_EQ(clock_.MonotonicNow() - start, 750ms);
}

TEST_F(HeadsetProtocolTest, DeviceErrorsAndStatusShapes) {
  openHeadband();
  HeadsetFaults faults;
  // An error reported by the device becomes the result code unchanged, here 3, unlike the 513 used
  // when no valid answer arrives.
  faults.deviceError = 3;
  emulator->setFaults(faults);
  auto result = exec(SensorCommandIdle);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.code, 3);
  EXPECT_EQ(result.message, "Device error: [TDR_ERROR_BUSSY]");

  // Clearing the whole struct first removes the device error, so the status shape is the only
  // thing that differs from normal behaviour.
  faults = {};
  faults.status = HeadsetFaults::StatusShape::Double;
  emulator->setFaults(faults);
  result = exec(SensorCommandIdle);
  EXPECT_TRUE(result.success);
  EXPECT_TRUE(result.message.empty());
  std::uint8_t mode = 0;
  sensor->readAmpMode(mode);
  EXPECT_EQ(mode, 2);  // from the second of the two packs
  EXPECT_TRUE(log_.Contains("Recived more then one pack status: [2]"));

  // A status of the wrong length is logged but does not fail the command, since PowerDown still
  // reports success.
  faults.status = HeadsetFaults::StatusShape::Partial;
  emulator->setFaults(faults);
  EXPECT_TRUE(exec(SensorCommandPowerDown).success);
  EXPECT_TRUE(log_.Contains("Error data length status. Device: [HB-000042]"));
}

TEST_F(HeadsetProtocolTest, FirstStatusInSignalModeIsAnsweredWithPowerDown) {
  auto config = configFor(HeadsetKind::Headband, 1, "80.1");
  // The mode is set before opening so that the first status already reports it. The single {1}
  // frame then comes from creating the sensor, as the test runs no command.
  config.initialMode = 3;
  openHeadband(config);
  EXPECT_EQ(newFrames(), (Frames{{1}}));
  EXPECT_EQ(emulator->mode(), 1);
}

TEST_F(HeadsetProtocolTest, WithoutMotionCharacteristicMotionIsRefusedByTheProtocol) {
  auto config = configFor(HeadsetKind::Headband, 1, "80.1");
  // Entry 7 takes away the motion command, feature and sensitivity parameter together, while the
  // IR amplitude stays supported.
  config.missing = {7};
  openHeadband(config);
  EXPECT_FALSE(sensor->isSupportedCommand(SensorCommandStartMEMS));
  EXPECT_FALSE(sensor->isSupportedFeature(SensorFeatureMEMS));
  EXPECT_FALSE(sensor->isSupportedParameter(SensorParameterAccelerometerSensitivity));
  EXPECT_TRUE(sensor->isSupportedParameter(SensorParameterIrAmplitude));
  const auto result = exec(SensorCommandStartMEMS);
  EXPECT_EQ(result.code, 514);
  EXPECT_EQ(result.message, "StartMEMS");
  EXPECT_EQ(sensor->writeAccelerometerSensitivity(2).code, 515);
  // Starting from 0 shows that the read really stores 255, where a headband with motion gives 4 in
  // the first test.
  std::uint8_t rate = 0;
  sensor->readSamplingFrequencyMEMS(rate);
  EXPECT_EQ(rate, 255);
  EXPECT_EQ(newFrames(), Frames{});
}

TEST_F(HeadsetProtocolTest, SmartBandAmplifierSettings) {
  open(configFor(HeadsetKind::SmartBand2, 5, "80.2"));
  // The protocol is built directly, without a sensor, so that its amplifier parameters can be read
  // and written here.
  auto protocol = run([&] {
    return std::make_shared<TsDevice::Tindra::SmartBandBleProtocol2>(
        device, TsDevice::BLE::copyChannelMap(device->channels(), TsDevice::BLE::kDeviceInformationService));
  });
  // Discards the frames written during construction, so the later checks see only what
  // writeAmplifierParam sends.
  newFrames();
  TsDevice::AmplifierParam stored;
  protocol->readAmplifierParam(stored);
  // The two settings are compared through the command bytes they encode to, so equality means the
  // device would be sent the same frame.
  EXPECT_EQ(
      TsDevice::Tindra::SmartBandScheme::amplifierCommand(stored),
      TsDevice::Tindra::SmartBandScheme::amplifierCommand(TsDevice::Tindra::SmartBandScheme::defaultAmplifierParam()));

  auto param = TsDevice::Tindra::SmartBandScheme::defaultAmplifierParam();
  param.current = 5;
  EXPECT_EQ(protocol->writeAmplifierParam(param).message, "The specified Current value is not supported");
  // The current goes back to a supported value so that the gain check is what refuses the next
  // write. One bad entry, gain[2], is enough.
  param.current = 2;
  param.gain[2] = 7;
  const auto refusedGain = protocol->writeAmplifierParam(param);
  EXPECT_EQ(refusedGain.code, 517);
  EXPECT_EQ(refusedGain.message, "The specified Gain value is not supported");
  EXPECT_EQ(newFrames(), Frames{});

  // Overwrites the refused 7 as well. Gain 2 is sent as byte 6 in each of the four pairs after
  // 0x0A, and current 2 as the 2 that follows them.
  for (auto& gain : param.gain) gain = 2;
  EXPECT_TRUE(run([&] { return protocol->writeAmplifierParam(param); }).success);
  EXPECT_EQ(newFrames(), (Frames{{0x0A, 1, 6, 1, 6, 1, 6, 1, 6, 2, 1, 1, 1, 1}}));
  protocol->readAmplifierParam(stored);
  EXPECT_EQ(stored.gain[0], 2);
  EXPECT_EQ(stored.current, 2);

  // Refused and unanswered settings report it and change nothing.
  HeadsetFaults faults;
  faults.deviceError = 1;
  emulator->setFaults(faults);
  auto other = param;
  // Gain 6 passes the local check, as the results below are the device's 1 and the unanswered 513,
  // not 517. The stored gain[0] stays at 2 because neither write was confirmed.
  other.gain[0] = 6;
  EXPECT_EQ(run([&] { return protocol->writeAmplifierParam(other); }).code, 1);
  faults = {};
  faults.silent = true;
  emulator->setFaults(faults);
  EXPECT_EQ(run([&] { return protocol->writeAmplifierParam(other); }).code, 513);
  protocol->readAmplifierParam(stored);
  EXPECT_EQ(stored.gain[0], 2);
  // The pointer is captured by reference, so this releases the test's own protocol inside run,
  // where it was also built, and not at the end of the scope.
  run([&] {
    protocol.reset();
    return 0;
  });
}

TEST_F(HeadsetProtocolTest, SmartBandRefusingItsDefaultSettingsIsStillCreated) {
  auto config = configFor(HeadsetKind::SmartBand, 3, "71.0");
  const auto model = open(config);
  // The fault has to be set after open and before makeSensor, because creating the sensor is what
  // sends the default settings. The logged [1] is this device error.
  HeadsetFaults faults;
  faults.deviceError = 1;
  emulator->setFaults(faults);
  makeSensor(model);
  EXPECT_TRUE(log_.Contains("The device did not take the default amplifier parameters: [1]"));
  emulator->setFaults({});
  EXPECT_TRUE(exec(SensorCommandStartSignalAndResist).success);
  EXPECT_EQ(emulator->mode(), 5);
}

// The cases are initialised by position, so the field order must match the table below. The sets
// are compared for equality: an extra entry fails just as an absent one does.
struct SetsCase {
  HeadsetKind kind;
  std::uint8_t modelByte;
  const char* modelNumber;
  std::set<int> missing;
  std::set<SensorCommand> commands;
  std::set<SensorFeature> features;
  // Maps a parameter number to its access number.
  std::map<int, int> parameters;
};

class HeadsetSupportedSets : public HeadsetProtocolTest, public ::testing::WithParamInterface<SetsCase> {};

TEST_P(HeadsetSupportedSets, FollowTheGenerationAndItsCharacteristics) {
  auto config = configFor(GetParam().kind, GetParam().modelByte, GetParam().modelNumber);
  config.missing = GetParam().missing;
  makeSensor(open(config));
  EXPECT_EQ(sensor->supportedCommands(), GetParam().commands);
  EXPECT_EQ(sensor->supportedFeatures(), GetParam().features);
  std::map<int, int> parameters;
  // Both enums are stored as plain integers so that the result can be compared with the numeric
  // tables.
  for (const auto& [parameter, access] : sensor->supportedParameters()) parameters.emplace(parameter, access);
  EXPECT_EQ(parameters, GetParam().parameters);
}

// The twelve parameters shared by all three cases. With their additions the expected totals are 18
// for the headband, 13 for model byte 4 and 15 for model byte 255.
const std::map<int, int> kBaseParameters = {{0, 0}, {1, 2}, {2, 0},  {3, 0},  {5, 0},  {6, 0},
                                            {7, 0}, {8, 0}, {16, 0}, {20, 2}, {21, 0}, {22, 0}};

// The insert keeps the base entry when a key is already there, so a case can add parameters but
// cannot change the access of a shared one.
std::map<int, int> with(std::map<int, int> base, std::map<int, int> more) {
  base.insert(more.begin(), more.end());
  return base;
}

// The cast prints the model byte as a number; streamed directly, a std::uint8_t would come out as
// a character.
void PrintTo(const SetsCase& c, std::ostream* out) { *out << c.modelNumber << " model byte " << int(c.modelByte); }

INSTANTIATE_TEST_SUITE_P(
    Generations, HeadsetSupportedSets,
    ::testing::Values(SetsCase{HeadsetKind::Headband,
                               2,
                               "80.1",
                               {},
                               {SensorCommandStartSignal, SensorCommandStopSignal, SensorCommandStartResist,
                                SensorCommandStopResist, SensorCommandStartMEMS, SensorCommandStopMEMS,
                                SensorCommandIdle, SensorCommandPowerDown, SensorCommandStartFPG, SensorCommandStopFPG},
                               {SensorFeatureSignal, SensorFeatureMEMS, SensorFeatureResist, SensorFeatureFPG},
                               with(kBaseParameters, {{11, 1}, {12, 1}, {28, 0}, {23, 1}, {24, 1}, {29, 0}})},
                      SetsCase{HeadsetKind::SmartBand,
                               4,
                               "80.0",
                               {7, 8},
                               {SensorCommandStartSignal, SensorCommandStopSignal, SensorCommandStartResist,
                                SensorCommandStopResist, SensorCommandIdle, SensorCommandPowerDown,
                                SensorCommandStartSignalAndResist, SensorCommandStopSignalAndResist},
                               {SensorFeatureSignal, SensorFeatureResist},
                               with(kBaseParameters, {{27, 0}})},
                      SetsCase{
                          HeadsetKind::SmartBand2,
                          255,
                          "73.0",
                          {8},
                          {SensorCommandStartSignal, SensorCommandStopSignal, SensorCommandStartResist,
                           SensorCommandStopResist, SensorCommandStartMEMS, SensorCommandStopMEMS, SensorCommandIdle,
                           SensorCommandPowerDown, SensorCommandStartSignalAndResist, SensorCommandStopSignalAndResist},
                          {SensorFeatureSignal, SensorFeatureMEMS, SensorFeatureResist},
                          with(kBaseParameters, {{11, 1}, {12, 1}, {28, 0}})}),
    [](const auto& info) { return "ModelByte" + std::to_string(info.param.modelByte); });

// A null logged text means that the case expects the exception but checks no log line.
struct RefusalCase {
  HeadsetKind kind;
  std::uint8_t modelByte;
  const char* modelNumber;
  const char* firmware;
  std::set<int> missing;
  const char* text;
  const char* logged;
};

class HeadsetRefusals : public HeadsetProtocolTest, public ::testing::WithParamInterface<RefusalCase> {};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.text; }

// Names are picked by position, so kNames must stay in the order of the case list, and a new case
// needs its name at the same index. Index 0, for example, pairs HeadbandModel81 with model number
// 81.0.
std::string refusalName(const ::testing::TestParamInfo<RefusalCase>& info) {
  static const char* const kNames[] = {"HeadbandModel81",   "HeadbandFirmware0",
                                       "SmartBandModel73",  "SmartBandWithoutResistance",
                                       "SmartBand2Model74", "WithoutDeviceInformation"};
  return kNames[info.index];
}

TEST_P(HeadsetRefusals, AreThrownAndLoggedWithCode0) {
  auto config = configFor(GetParam().kind, GetParam().modelByte, GetParam().modelNumber);
  config.firmware = GetParam().firmware;
  config.missing = GetParam().missing;
  // Opening stays outside the try block, so only an exception from creating the sensor can satisfy
  // the test.
  const auto model = open(config);
  try {
    makeSensor(model);
    FAIL() << "created";
  } catch (const TsDevice::Utility::rt_exception& e) {
    EXPECT_STREQ(e.what(), GetParam().text);
    EXPECT_EQ(e.code(), 0);
  }
  // The expected line joins prefix, text and code, for example "Failed create Smart Band BLE
  // Protocol: [Device unsupported. Failed recognized the device Family] Code: [0]".
  if (GetParam().logged != nullptr) {
    EXPECT_TRUE(log_.Contains(std::string(GetParam().logged) + ": [" + GetParam().text + "] Code: [0]")) << log_.text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, HeadsetRefusals,
    ::testing::Values(
        RefusalCase{HeadsetKind::Headband,
                    1,
                    "81.0",
                    "1.0.0",
                    {},
                    "Device unsupported. Failed recognized the device Family",
                    "Failed create Headband Black BLE Protocol"},
        RefusalCase{HeadsetKind::Headband,
                    1,
                    "80.0",
                    "0.1.0",
                    {},
                    "Device unsupported. Failed recognized the device version",
                    "Failed create Headband Black BLE Protocol"},
        RefusalCase{HeadsetKind::SmartBand,
                    3,
                    "73.0",
                    "1.0.0",
                    {},
                    "Device unsupported. Failed recognized the device Family",
                    "Failed create Headband Black BLE Protocol"},
        RefusalCase{HeadsetKind::SmartBand,
                    3,
                    "71.0",
                    "1.0.0",
                    {5},
                    "Resist Channel cannot be null.",
                    "Failed create Headband Black BLE Protocol"},
        RefusalCase{HeadsetKind::SmartBand2,
                    6,
                    "74.0",
                    "1.0.0",
                    {},
                    "Device unsupported. Failed recognized the device Family",
                    "Failed create Smart Band BLE Protocol"},
        RefusalCase{HeadsetKind::Headband, 1, "80.0", "1.0.0", {0}, "DeviceInfo Service cannot be empty.", nullptr}),
    &refusalName);

}  // namespace
