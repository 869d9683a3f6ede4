// The Ombrel protocol end to end over the serial port device on a
// pseudo-terminal, against the emulated amplifier: identification, signal and
// lead-off acquisition, stimulation, calibration, stops and teardown.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "devices/protocols/rt_exception.h"
#include "sdk/serial/ombrel/ombrel_fixture.h"
#include "sdk/session/log_capture.h"

namespace lumaro::test {
namespace {

using TsDevice::Utility::rt_exception;
using StimulParam = TsDevice::Ombrel::OmbrelStimulationParam;

// Maps a type code to the channel count the emulated device reports. Types 17 and 48 share 16
// channels, and type 64 is the one that also changes the sampling rate. The default of 24 serves
// types 20 and 128, and also code 5 before the failure test turns it into an unsupported type.
// Fields not set here keep the emulator's defaults.
OmbrelEmulator::Config configOf(std::uint8_t type) {
  OmbrelEmulator::Config config;
  config.typeCode = type;
  switch (type) {
    case 16: config.channelCount = 8; break;
    case 17:
    case 48: config.channelCount = 16; break;
    case 64:
      config.channelCount = 4;
      config.samplingRate = 250;
      break;
    default: config.channelCount = 24; break;
  }
  return config;
}

// Adds nothing to the fixture: each test here calls start() itself with the type it needs, while
// OmbrelStimulation below starts one in its SetUp.
class OmbrelProtocol : public OmbrelTest {};

// Builds a protocol per type and compares what it reports with the emulator's configuration. All
// types share the fixture's members, so each pass must tear down both protocol and emulator before
// the next one starts.
TEST_F(OmbrelProtocol, IdentifiesEachEmulatedType) {
  struct Case {
    std::uint8_t type;
    std::uint32_t address;
    const char* name;
    std::size_t electrodes;
    std::uint8_t frequencyCode;
    std::uint8_t modelCode;
    std::uint8_t modelIndex;
    std::set<std::int32_t> commands;
  };
  // The two command sets differ by 27 to 30, 34 and 35, the start and stop commands of light,
  // sound and calibration. Types 48, 64 and 128 lack them.
  const std::set<std::int32_t> brisella{0, 1, 2, 3, 21, 27, 28, 29, 30, 34, 35};
  const std::set<std::int32_t> signalOnly{0, 1, 2, 3, 21};
  const Case cases[] = {
      {16, 0x00000010, "Brisella", 8, 5, 20, 3, brisella},
      // An address whose first byte is the frame marker.
      {17, 0xA0A01234, "Brisella", 16, 5, 20, 2, brisella},
      {20, 0x00A1B2C3, "Brisella", 24, 5, 20, 1, brisella},
      {48, 0x0000BEEF, "Pelmora", 16, 5, 0, 0, signalOnly},
      {64, 0x7FFFFFFF, "Sentrix", 4, 4, 0, 0, signalOnly},
      {128, 0xFFFFFFFE, "Emulator", 24, 5, 0, 0, signalOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    auto config = configOf(c.type);
    config.address = c.address;
    start(config);
    EXPECT_EQ(protocol_->typeCode(), c.type);
    std::string text;
    protocol_->readDeviceName(text);
    EXPECT_EQ(text, c.name);
    protocol_->readSerialNumber(text);
    EXPECT_EQ(text, std::to_string(c.address));
    std::vector<TsDevice::EEGChannelInfo> channels;
    protocol_->readChannels(channels);
    EXPECT_EQ(channels.size(), c.electrodes);
    std::uint8_t byte = 0;
    protocol_->readSamplingFrequency(byte);
    EXPECT_EQ(byte, c.frequencyCode);
    protocol_->readModelCode(byte);
    EXPECT_EQ(byte, c.modelCode);
    protocol_->readModelIndex(byte);
    EXPECT_EQ(byte, c.modelIndex);
    protocol_->readAmpMode(byte);
    EXPECT_EQ(byte, 2);
    std::int32_t number = 0;
    protocol_->readVersionByte(number);
    EXPECT_EQ(number, config.version);
    protocol_->readHardwareRevision(number);
    EXPECT_EQ(number, config.hardwareRevision);
    protocol_->readFirmwareMode(number);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(protocol_->supportedCommands(), c.commands);
    // Parameter 14 has to be offered exactly by the types that offer command 27, so the two counts
    // must agree, both 1 or both 0.
    EXPECT_EQ(protocol_->supportedParameters().count(14), c.commands.count(27));
    // The registers as read back, never more than the reply holds (type 64 reports 4 channels).
    const auto registers = protocol_->channelRegisters();
    EXPECT_EQ(registers.size(), c.type == 64 ? 2u : config.channelCount);
    const auto requests = emulator_->requests();
    // An assertion and not an expectation, because the loop below indexes six entries. The order
    // of those six is fixed; further requests may follow them.
    ASSERT_GE(requests.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_EQ(requests[i].payload[0], (Bytes{0x01, 0x10, 0x08, 0x11, 0x40, 0x22}[i]));
    // The protocol goes first, while the emulator can still answer whatever the teardown sends.
    // The clock has to be moved meanwhile, since the protocol's waits run on it.
    advancing([this] { protocol_.reset(); });
    emulator_.reset();
  }
}

// A device that first answers as type 3 is reset with command 0x04 and then asked for its identity
// once more, after which it counts as an ordinary type 20.
TEST_F(OmbrelProtocol, TypeThreeIsResetThenDiscoveredAgain) {
  auto config = configOf(20);
  config.type3UntilReset = true;
  start(config);
  EXPECT_EQ(protocol_->typeCode(), 20);
  const auto requests = emulator_->requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].payload[0], 0x01);
  EXPECT_EQ(requests[1].payload, (Bytes{0x04, 0}));
  EXPECT_EQ(requests[2].payload[0], 0x01);
  // The reset needs a pause before the next discovery. Just the lower bound is checked, since the
  // manual clock may have run on past 500 ms before the request went out.
  EXPECT_GE(requests[2].at - requests[1].at, std::chrono::milliseconds(500));
}

// Construction throws on failure, and the exception and the log line have to carry the same text
// and code. Passing false to start() leaves the protocol unbuilt, so that a fault can be set
// before the first request is sent.
TEST_F(OmbrelProtocol, ConstructionFailuresNameTheirCause) {
  ScopedDefaultLogCapture log;
  struct Case {
    const char* name;
    Config config;
    bool silent;
    std::int32_t code;
    std::string text;
  };
  auto addressOne = configOf(20);
  addressOne.address = 1;
  auto unknown = configOf(20);
  unknown.typeCode = 5;
  const Case cases[] = {
      {"silent device", configOf(20), true, 0x12FF,
       "[sendCommand] The size of the received data is not equal to [lenRx]"},
      // Address 1 is refused by every later exchange.
      {"address 1", addressOne, false, 0x12FF, "[sendCommand] The size of the received data is not equal to [lenRx]"},
      {"type without a description", unknown, false, 0, "Unsupported device type code [5]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.config, false);
    // Discovery is repeated when a reply is missing, so the silence covers 1000 requests; a single
    // lost reply would be recovered from and the constructor would succeed.
    if (c.silent) emulator_->inject(Fault::Silence, 0x01, 0, 1000);
    try {
      makeProtocol();
      ADD_FAILURE() << "constructed";
    } catch (const rt_exception& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(std::string(e.what()), c.text);
    }
    EXPECT_TRUE(log.Contains("error Failed create [Ombrel Serial Port Protocol]: [" + c.text + "] Code: [" +
                             std::to_string(c.code) + "]"));
    // The constructor threw, so there is no protocol to reset before the emulator.
    emulator_.reset();
  }
}

// A reply that comes only after its read gave up, once the next request is out:
// the identification asks again and goes on in step with the device.
TEST_F(OmbrelProtocol, IdentificationAsksAgainForAReplyThatCameTooLate) {
  // These commands stand first, second and sixth in the identification order checked above, so a
  // late reply is tried at its beginning and at its end.
  for (const std::uint8_t command : {0x01, 0x10, 0x22}) {
    SCOPED_TRACE(static_cast<int>(command));
    start(configOf(16), false);
    emulator_->inject(Fault::Late, command);
    ASSERT_NO_THROW(protocol_ = makeProtocol());
    EXPECT_EQ(protocol_->typeCode(), 16);
    std::int32_t number = 0;
    protocol_->readVersionByte(number);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(protocol_->channelRegisters().size(), 8u);
    // One request whose reply came too late and one repeat. A higher count would mean that the
    // late reply had put the following exchanges out of step too.
    EXPECT_EQ(emulator_->countOf(command), 2u);
    // Preset to a value the device does not report, so the zero below proves that the read stored
    // something. It also shows that an ordinary exchange still pairs with its own reply after the
    // late one.
    std::uint32_t status = 7;
    EXPECT_TRUE(protocol_->readStatus(status).success);
    EXPECT_EQ(status, 0u);
    advancing([this] { protocol_.reset(); });
    emulator_.reset();
  }
}

// A data read answered only after it gave up: its reply, and the second reply
// to the same position asked again, are never taken for a later position.
TEST_F(OmbrelProtocol, ALateDataReplyNeverStandsForALaterPosition) {
  start(configOf(16));
  subscribe();
  ASSERT_TRUE(advancing([this] { return protocol_->startSignal(); }).success);
  // Numbered without a gap from where the deliveries caught up with the start's burst.
  ASSERT_TRUE(awaitSignalCaughtUp());
  const std::size_t settled = signalRecords().size();
  // Index of the last record delivered when the worker had caught up, from which gaps count as
  // errors. With 40 records settled it is 39, and the first pair compared is 39 and 40. The test
  // for zero keeps the unsigned subtraction from wrapping.
  const std::size_t from = settled > 0 ? settled - 1 : 0;
  ASSERT_TRUE(pollSignalUntil([&] { return signalRecords().size() >= settled + 20; }));
  // The number the delayed read will have in the emulator's count. After 30 reads it is 31, and
  // the wait below lasts until read 35, so several reads follow the late one before the records
  // are examined.
  const auto late = emulator_->countOf(0x28) + 1;
  emulator_->inject(Fault::Late, 0x28);
  // The deliveries cannot catch up with the held reply, so only the reads pace this.
  ASSERT_TRUE(pollUntil([&] { return emulator_->countOf(0x28) >= late + 4; }));
  ASSERT_TRUE(pollSignalUntil([&] { return signalRecords().size() >= settled + 60; }));
  const auto records = signalRecords();
  const double lsb = emulator_->voltsPerCount();
  // Two checks work together here. The numbers must rise by one, and the samples must be those the
  // emulator generates for that very number. A stale reply filed under a later position could keep
  // the numbering whole but would carry the wrong point of the sine.
  for (std::size_t i = from + 1; i < records.size(); ++i) {
    ASSERT_EQ(records[i].packNum, records[i - 1].packNum + 1) << i;
    for (std::size_t c = 0; c < records[i].samples.size(); ++c) {
      ASSERT_NEAR(records[i].samples[c], emulator_->signalCounts(records[i].packNum, c) * lsb, lsb)
          << "record " << records[i].packNum << " channel " << c;
    }
  }
}

// Signal records are the emulator's samples within one count, numbered by the
// device's buffer position, `lost` records skipped where the device skipped them.
TEST_F(OmbrelProtocol, SignalValuesAreTheSamplesSent) {
  // Type 20 sends 24 channels at the default rate, type 64 sends 4 at 250, so the decoding is
  // tried with two record widths.
  for (const std::uint8_t type : {20, 64}) {
    SCOPED_TRACE(static_cast<int>(type));
    start(configOf(type));
    subscribe();
    ASSERT_TRUE(advancing([this] { return protocol_->startSignal(); }).success);
    // One start publishes one mode change. In these tests 3 stands for signal, 4 for resistance
    // and 2 for stopped.
    EXPECT_EQ(modes(), std::vector<int>{3});
    // The clock ran freely while the start was under way, so the worker may have
    // read a burst that overran the ring before the deliveries caught up with it;
    // the numbering is checked from the point where they have.
    ASSERT_TRUE(awaitSignalCaughtUp());
    const std::size_t settled = signalRecords().size();
    const std::size_t from = settled > 0 ? settled - 1 : 0;
    ASSERT_TRUE(pollSignalUntil([&] { return signalRecords().size() >= settled + 20; }));
    // The device runs ahead of the reads, then skips records of its buffer; reads
    // of what it ran ahead can still be arriving, so the wait is for the skip itself.
    const std::uint32_t skipped = 7;
    emulator_->loseRecords(skipped);
    clock_.Advance(std::chrono::milliseconds(100));
    // Counts the records from the first gap onward and gives 0 while there is none. If 50 records
    // have arrived and the jump lies at index 30, the result is 20. Gaps before the settled point
    // are not looked at.
    const auto recordsAfterSkip = [&] {
      const auto records = signalRecords();
      for (std::size_t i = from + 1; i < records.size(); ++i) {
        if (records[i].packNum != records[i - 1].packNum + 1) return records.size() - i;
      }
      return std::size_t{0};
    };
    ASSERT_TRUE(pollSignalUntil([&] { return recordsAfterSkip() >= 20; }));

    const auto records = signalRecords();
    const double lsb = emulator_->voltsPerCount();
    ASSERT_GT(records.size(), settled);
    std::uint32_t expected = records[from].packNum;
    int gaps = 0;
    // Samples and markers are checked for every record, including those from the start's burst,
    // but numbering only from the settled point. After a gap the expected number restarts from the
    // record just seen, so one skip counts once: after 100 and 101, 102 is expected, 109 is
    // accepted as 102 + 7, and the next must be 110.
    for (std::size_t i = 0; i < records.size(); ++i) {
      const auto& record = records[i];
      if (i >= from) {
        if (record.packNum != expected) {
          EXPECT_EQ(record.packNum, expected + skipped);
          ++gaps;
        }
        expected = record.packNum + 1;
      }
      ASSERT_EQ(record.samples.size(), emulator_->valuesPerRecord());
      EXPECT_EQ(record.marker, OmbrelEmulator::signalMarker(record.packNum));
      for (std::size_t c = 0; c < record.samples.size(); ++c) {
        EXPECT_NEAR(record.samples[c], emulator_->signalCounts(record.packNum, c) * lsb, lsb)
            << "record " << record.packNum << " channel " << c;
      }
    }
    // Exactly one gap, so the skip is neither hidden nor split into several. The lambda is called
    // at once, but gtest evaluates the streamed text only on failure; it then prints the whole
    // number sequence.
    EXPECT_EQ(gaps, 1) << [&] {
      std::string numbers;
      for (const auto& record : records) numbers += std::to_string(record.packNum) + " ";
      return numbers;
    }();
    std::uint8_t mode = 0;
    protocol_->readAmpMode(mode);
    EXPECT_EQ(mode, 3);
    protocol_->readGain(mode);
    EXPECT_EQ(mode, 4);
    // Signal channels at gain 6, normal input.
    const auto registers = emulator_->registers();
    EXPECT_EQ(registers[0], 0x30);
    advancing([this] { protocol_.reset(); });
    emulator_.reset();
    peer_.clearReceived();
  }
}

TEST_F(OmbrelProtocol, ResistanceFromLeadOffRuns) {
  struct Case {
    const char* name;
    std::uint8_t hardwareRevision;
    std::uint16_t seriesResistance;
    // The type used here has 8 columns, so 99 can never equal a column index and every column gets
    // the ordinary comparison.
    std::size_t saturatedColumn;  // 99: none
    // The expected result, while the emulator's own electrode resistance stays at its default.
    // With 4700 in series the correction cancels exactly: |2 x (2800 + 4700) - 9400| / 2 = 2800.
    double ohms;
  };
  const Case cases[] = {
      {"board below 7", 5, 4700, 99, 2800},
      {"board from 7", 7, 4700, 99, 2800},
      {"saturated channel", 5, 4700, 3, 2800},
      // Any series value other than 4700 counts as 1000: |2 x (2800 + 4699) - 2000| / 2.
      {"other series resistance", 5, 4699, 99, 6499},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = configOf(16);
    config.hardwareRevision = c.hardwareRevision;
    config.seriesResistance = c.seriesResistance;
    start(config);
    if (c.saturatedColumn != 99) emulator_->setSaturated(c.saturatedColumn, true);
    subscribe();
    ASSERT_TRUE(advancing([this] { return protocol_->startResist(); }).success);
    EXPECT_TRUE(emulator_->leadOff());
    EXPECT_EQ(emulator_->registers()[0], 0x10);  // gain 2
    ASSERT_TRUE(pollUntil([this] { return !resistRecords().empty(); }));
    // The first set can be used because resistance is started from the stopped state, so no signal
    // records come before its runs.
    const auto values = resistRecords().front().values;
    ASSERT_EQ(values.size(), 8u);
    for (std::size_t j = 0; j < values.size(); ++j) {
      if (j == c.saturatedColumn) {
        // Compared for equality because infinity equals itself, whereas a tolerance check would
        // subtract two infinities and get NaN.
        EXPECT_EQ(values[j], std::numeric_limits<double>::infinity());
      } else {
        EXPECT_NEAR(values[j], c.ohms, 0.5) << j;
      }
    }
    std::uint8_t mode = 0;
    protocol_->readAmpMode(mode);
    EXPECT_EQ(mode, 4);
    protocol_->readGain(mode);
    EXPECT_EQ(mode, 2);
    EXPECT_TRUE(advancing([this] { return protocol_->stop(); }).success);
    protocol_->readAmpMode(mode);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(modes(), (std::vector<int>{4, 2}));
    advancing([this] { protocol_.reset(); });
    emulator_.reset();
  }
}

// Repeating the current mode must be free of traffic and of notifications, while a real change
// between signal and resistance works without an explicit stop in between.
TEST_F(OmbrelProtocol, ModeSwitchesSendOnlyWhatIsNeeded) {
  start(configOf(16));
  subscribe();
  emulator_->clearLog();
  // Stopped: stop sends nothing.
  EXPECT_TRUE(protocol_->stop().success);
  EXPECT_TRUE(emulator_->requests().empty());
  ASSERT_TRUE(advancing([this] { return protocol_->startSignal(); }).success);
  // Counts the requests other than 0x28. The data worker keeps reading on its own schedule while
  // acquisition runs, so counting its reads would make the comparison below depend on timing.
  const auto commands = [this] {
    std::size_t count = 0;
    for (const auto& request : emulator_->requests()) count += request.payload[0] != 0x28;
    return count;
  };
  const auto afterStart = commands();
  // Signal already runs: nothing is sent, nothing published.
  EXPECT_TRUE(protocol_->startSignal().success);
  EXPECT_EQ(commands(), afterStart);
  ASSERT_TRUE(advancing([this] { return protocol_->startResist(); }).success);
  EXPECT_TRUE(emulator_->leadOff());
  // Called directly, without moving the clock, since a repeat has no reply to wait for. The mode
  // list below shows a single 4, so it published nothing either.
  EXPECT_TRUE(protocol_->startResist().success);
  ASSERT_TRUE(advancing([this] { return protocol_->startSignal(); }).success);
  EXPECT_EQ(modes(), (std::vector<int>{3, 4, 3}));
  // Flags: written, read back, kept.
  EXPECT_TRUE(protocol_->writeDeviceFlag2(1).success);
  // The first of the pair is flag 1 and the second flag 2. Flag 1 is already 1 before it is
  // written, and the later check of {0, 1} shows that writing one flag leaves the other as it was.
  EXPECT_EQ(emulator_->flags(), (std::pair<std::uint8_t, std::uint8_t>{1, 1}));
  std::uint8_t flag = 0;
  protocol_->readDeviceFlag2(flag);
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(protocol_->writeDeviceFlag1(0).success);
  EXPECT_EQ(emulator_->flags(), (std::pair<std::uint8_t, std::uint8_t>{0, 1}));
}

// One stop() has to end the acquisition, the lead-off mode and a running stimulation, sending the
// stimulator's stop command 0x44 only where something is playing.
TEST_F(OmbrelProtocol, StopEndsEachState) {
  enum class From { Signal, Resist, Stimulating };
  for (const From from : {From::Signal, From::Resist, From::Stimulating}) {
    SCOPED_TRACE(static_cast<int>(from));
    start(configOf(16));
    subscribe();
    if (from == From::Stimulating) {
      ASSERT_TRUE(advancing([this] { return protocol_->startSignal(); }).success);
      ASSERT_TRUE(advancing([this] { return protocol_->startPhotoStimul(); }).success);
      EXPECT_TRUE(emulator_->playing());
    } else {
      ASSERT_TRUE(advancing([this, from] {
                    return from == From::Signal ? protocol_->startSignal() : protocol_->startResist();
                  }).success);
    }
    // Three data reads show that the worker is really running; otherwise the check that the reads
    // cease would prove nothing.
    ASSERT_TRUE(pollUntil([this] { return emulator_->countOf(0x28) >= 3; }));
    emulator_->clearLog();
    EXPECT_TRUE(advancing([this] { return protocol_->stop(); }).success);
    // Taken after stop() has returned, so it includes reads made while the stop was under way
    // since the log was cleared. From here on the count must not grow.
    const auto readsBeforeStop = emulator_->countOf(0x28);
    EXPECT_FALSE(emulator_->acquiring());
    EXPECT_FALSE(emulator_->leadOff());
    EXPECT_FALSE(emulator_->playing());
    EXPECT_EQ(emulator_->payloadsOf(0x27).size(), 1u);
    EXPECT_EQ(emulator_->payloadsOf(0x21).size(), 1u);
    EXPECT_EQ(emulator_->payloadsOf(0x44).size(), from == From::Stimulating ? 1u : 0u);
    // The data worker has ended: time passes, no more reads.
    for (int i = 0; i < 10; ++i) clock_.Advance(std::chrono::milliseconds(20));
    std::uint32_t status = 0;
    // A full exchange on the same line. A data read sent before it would have reached the emulator
    // first, so the count below cannot miss one still in transit.
    protocol_->readStatus(status);
    EXPECT_EQ(emulator_->countOf(0x28), readsBeforeStop);
    EXPECT_EQ(modes().back(), 2);
    advancing([this] { protocol_.reset(); });
    emulator_.reset();
  }
}

TEST_F(OmbrelProtocol, DestructionWhileAcquiringStopsTheDevice) {
  const auto channel = device_->channels().front();
  // Taken before the protocol exists, so it covers the device's own owners and the local copy
  // above. Returning to this number proves that the protocol's share is gone.
  const auto owners = channel.use_count();
  start(configOf(20));
  subscribe();
  ASSERT_TRUE(advancing([this] { return protocol_->startSignal(); }).success);
  ASSERT_TRUE(pollUntil([this] { return !signalRecords().empty(); }));
  std::weak_ptr<Protocol> weak = protocol_;
  // Returns once the stop commands are answered and both workers have ended.
  advancing([this] { protocol_.reset(); });
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(emulator_->acquiring());
  // Both counts are taken once the destructor has returned. The worker's reads and the deliveries
  // must stay at these values although 200 ms pass on the clock.
  const auto reads = emulator_->countOf(0x28);
  const auto delivered = signalRecords().size();
  for (int i = 0; i < 10; ++i) clock_.Advance(std::chrono::milliseconds(20));
  EXPECT_EQ(emulator_->countOf(0x28), reads);
  EXPECT_EQ(signalRecords().size(), delivered);
  // Nothing keeps the protocol's state (and its channel) once the workers have returned.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (channel.use_count() > owners && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // The last reference may be dropped a moment after the destructor returns, hence the wait. It is
  // bounded by the steady clock, as the manual one stands still here.
  EXPECT_EQ(channel.use_count(), owners);
}

// ---- stimulation and calibration ----

class OmbrelStimulation : public OmbrelTest {
 protected:
  // Type 16 supports light, sound and calibration. The log is cleared after the identification, so
  // requests[0] in a test is the first request of the operation under test.
  void SetUp() override {
    start(configOf(16));
    emulator_->clearLog();
  }

  TsDevice::OpResult run(TsDevice::OpResult (Protocol::*operation)()) {
    // The raw pointer is needed because std::shared_ptr has no ->* operator. The clock moves
    // during the call, so that its waits can end.
    return advancing([this, operation] { return (protocol_.get()->*operation)(); });
  }

  // The samples of every 0x41 request in order, checking each offset.
  Bytes filledSamples() {
    Bytes samples;
    for (const auto& payload : emulator_->payloadsOf(0x41)) {
      // Each request has a six-byte header with the count in bytes 2 and 3 and the offset in bytes
      // 4 and 5, high byte first. The second part of 800 samples carries 0x01 0x20 for 288 and
      // 0x02 0x00 for 512, which must equal the number collected so far.
      const std::size_t count = (std::size_t{payload[2]} << 8) | payload[3];
      const std::size_t offset = (std::size_t{payload[4]} << 8) | payload[5];
      EXPECT_EQ(offset, samples.size());
      EXPECT_EQ(payload.size(), 6 + count);
      samples.insert(samples.end(), payload.begin() + 6, payload.end());
    }
    return samples;
  }

  std::vector<std::size_t> chunkSizes() {
    std::vector<std::size_t> sizes;
    for (const auto& payload : emulator_->payloadsOf(0x41)) sizes.push_back(payload.size() - 6);
    return sizes;
  }
};

// The initial parameters are read off the bytes sent, at 8000 samples per second: 800 samples are
// a 100 ms pulse, 0x0FA0 is a period of 4000 samples or 2 Hz, and 0x000A is ten repeats.
TEST_F(OmbrelStimulation, LightWithTheInitialParameters) {
  ASSERT_TRUE(run(&Protocol::startPhotoStimul).success);
  const auto requests = emulator_->requests();
  // Not playing: the stop before the start reads the status only.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].payload, (Bytes{0x40, 0}));
  EXPECT_EQ(requests[1].payload, (Bytes{0x42, 0, 0x00}));
  EXPECT_EQ(chunkSizes(), (std::vector<std::size_t>{512, 288}));
  EXPECT_EQ(filledSamples(), Bytes(800, 255));
  EXPECT_EQ(emulator_->payloadsOf(0x43), (std::vector<Bytes>{{0x43, 0, 0x01, 0x0F, 0xA0, 0x00, 0x0A}}));
  // Status bit 0 clear: acquisition is started after the stimulation.
  EXPECT_EQ(emulator_->requests().back().payload, (Bytes{0x20, 0}));
}

TEST_F(OmbrelStimulation, SoundAtOneKilohertz) {
  emulator_->setStatusBit0(true);
  ASSERT_TRUE(run(&Protocol::startAcousticStimul).success);
  EXPECT_EQ(emulator_->payloadsOf(0x42), (std::vector<Bytes>{{0x42, 0, 0x80}}));
  const auto samples = filledSamples();
  ASSERT_EQ(samples.size(), 800u);
  // One period of the tone takes 8000 / 1000 = 8 samples. The values fit 127 + 127 sin(k x 45
  // degrees) with k from 1, cut to whole numbers: k = 1 gives 216.8 and so 216. At k = 8 rounding
  // in the sine leaves the sum just under 127, which is cut to 126.
  EXPECT_EQ(Bytes(samples.begin(), samples.begin() + 8), (Bytes{216, 254, 216, 127, 37, 0, 37, 126}));
  EXPECT_EQ(emulator_->payloadsOf(0x43), (std::vector<Bytes>{{0x43, 0, 0x00, 0x0F, 0xA0, 0x00, 0x0A}}));
  // Status bit 0 set: no acquisition start follows.
  EXPECT_EQ(emulator_->countOf(0x20), 0u);
}

TEST_F(OmbrelStimulation, ParametersShapeLevelPeriodAndPulse) {
  StimulParam params;
  params.level = 50;
  params.frequency = 3.0;
  params.pulseMs = 101;
  params.repeatCount = 3;
  protocol_->writeStimulParams(params);
  StimulParam read;
  protocol_->readStimulParams(read);
  EXPECT_EQ(read.pulseMs, 101);
  ASSERT_TRUE(run(&Protocol::startPhotoStimul).success);
  // Half of 255 is 127.5, cut to 127. The pulse of 101 ms would be 808 samples but is cut to 800,
  // a multiple of 16 like the period below, while the parameter reads back as the 101 that was
  // written.
  EXPECT_EQ(filledSamples(), Bytes(800, 127));
  // Period 2666 rounded down to 2656 = 0x0A60.
  EXPECT_EQ(emulator_->payloadsOf(0x43), (std::vector<Bytes>{{0x43, 0, 0x01, 0x0A, 0x60, 0x00, 0x03}}));
}

// Writing parameters does not check them; the start does, before its first status read. Each
// change is applied to fresh defaults, so a refusal comes from the fields the case sets.
TEST_F(OmbrelStimulation, ParametersTheStimulatorCannotPlayAreRefusedBeforeAnythingIsSent) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    bool sound;
    std::function<void(StimulParam&)> change;
    const char* reason;  // nullptr: played
  };
  // The limits follow from 8000 samples per second and a two-byte length. A frequency of 0.1 Hz
  // would need 80000 samples, more than 65535; 501 Hz leaves 15, less than the 16 that 500 Hz
  // gives; a pulse of 8194 ms would be 65552. A tone may reach half the sample rate, so 4000 Hz
  // plays and 4001 does not.
  const Case cases[] = {
      {false, [](auto& p) { p.level = 101; }, "level 101 is above 100 percent"},
      {false, [](auto& p) { p.level = 200; }, "level 200 is above 100 percent"},
      {true, [](auto& p) { p.level = 255; }, "level 255 is above 100 percent"},
      {true, [](auto& p) { p.toneHz = kNaN; }, "tone nan Hz"},
      {true, [](auto& p) { p.toneHz = -kInf; }, "tone -inf Hz"},
      {true, [](auto& p) { p.toneHz = 0; }, "tone 0 Hz"},
      {true, [](auto& p) { p.toneHz = 4001; }, "tone 4001 Hz"},
      {false, [](auto& p) { p.frequency = 0.1; }, "frequency 0.1 Hz gives no period"},
      {false, [](auto& p) { p.frequency = 501; }, "frequency 501 Hz gives no period"},
      {false, [](auto& p) { p.frequency = kNaN; }, "frequency nan Hz gives no period"},
      {false, [](auto& p) { p.pulseMs = -5; }, "pulse of -5 ms"},
      {false, [](auto& p) { p.pulseMs = 8194; }, "pulse of 8194 ms"},
      {false,
       [](auto& p) {
         p.frequency = 2;
         p.pulseMs = 501;
       },
       "pulse of 501 ms is longer than the period of 500 ms at 2 Hz"},
      {false,
       [](auto& p) {
         p.frequency = 2;
         p.pulseMs = 500;
       },
       nullptr},
      // The edges that can be played, and a tone that light does not use.
      {true,
       [](auto& p) {
         p.level = 100;
         p.toneHz = 4000;
         p.frequency = 500;
         p.pulseMs = 2;  // the whole period of 16 samples
       },
       nullptr},
      {false,
       [](auto& p) {
         p.toneHz = kNaN;
         // The lowest frequency whose period still fits: 8000 divided by it gives 65535 samples.
         p.frequency = 8000.0 / 65535;
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason ? c.reason : "played");
    StimulParam params;
    c.change(params);
    protocol_->writeStimulParams(params);
    emulator_->clearLog();
    const auto result = run(c.sound ? &Protocol::startAcousticStimul : &Protocol::startPhotoStimul);
    if (c.reason == nullptr) {
      EXPECT_TRUE(result.success) << result.message;
      // Ends the stimulation just started, so that the next case begins with an idle stimulator.
      ASSERT_TRUE(run(&Protocol::stopStimul).success);
      continue;
    }
    EXPECT_FALSE(result.success);
    EXPECT_THAT(result.message, ::testing::StartsWith("Failed [startStimul]. Wrong stimulation parameters: "));
    EXPECT_THAT(result.message, ::testing::HasSubstr(c.reason));
    EXPECT_TRUE(emulator_->requests().empty());
  }
}

// A pulse of 0 selects a fixed test pattern instead of being refused. Even when sound is asked
// for, it goes to the output used for light, as a falling ramp of 240 samples with a period of
// 0x0320, which is 800 samples or 100 ms.
TEST_F(OmbrelStimulation, ZeroPulseRunsTheTestStimulation) {
  StimulParam params;
  params.pulseMs = 0;
  protocol_->writeStimulParams(params);
  ASSERT_TRUE(run(&Protocol::startAcousticStimul).success);
  EXPECT_EQ(emulator_->payloadsOf(0x42), (std::vector<Bytes>{{0x42, 0, 0x00}}));
  Bytes ramp;
  for (int v = 239; v >= 0; --v) ramp.push_back(static_cast<std::uint8_t>(v));
  EXPECT_EQ(filledSamples(), ramp);
  EXPECT_EQ(emulator_->payloadsOf(0x43), (std::vector<Bytes>{{0x43, 0, 0x01, 0x03, 0x20, 0x00, 0x0A}}));
  // No acquisition start follows, unlike the ordinary light start, which sends one when status bit
  // 0 is clear.
  EXPECT_EQ(emulator_->countOf(0x20), 0u);
}

// The period sent, 0x0400, equals the 1024 samples uploaded, so the waveform repeats without a
// pause, and the repeat count is the largest its two bytes hold.
TEST_F(OmbrelStimulation, CalibrationSignal) {
  ASSERT_TRUE(run(&Protocol::startCalibrateSignal).success);
  EXPECT_EQ(emulator_->payloadsOf(0x42), (std::vector<Bytes>{{0x42, 0, 0x80}}));
  EXPECT_EQ(chunkSizes(), (std::vector<std::size_t>{512, 512}));
  const auto samples = filledSamples();
  ASSERT_EQ(samples.size(), 1024u);
  // The quarter points of one sine cycle around 127 with an amplitude of 105: middle, 127 + 105,
  // middle, 127 - 105.
  EXPECT_EQ((Bytes{samples[0], samples[256], samples[512], samples[768]}), (Bytes{127, 232, 127, 22}));
  EXPECT_EQ(emulator_->payloadsOf(0x43), (std::vector<Bytes>{{0x43, 0, 0x00, 0x04, 0x00, 0xFF, 0xFF}}));
  EXPECT_TRUE(emulator_->playing());

  emulator_->clearLog();
  ASSERT_TRUE(run(&Protocol::stopCalibrateSignal).success);
  EXPECT_FALSE(emulator_->playing());
  // One stop command, then status polls until bit 1 clears (two polls still show it).
  EXPECT_EQ(emulator_->countOf(0x44), 1u);
  // One status read before the stop command, two polls that still show it playing, and the one
  // that finds the bit clear.
  EXPECT_EQ(emulator_->countOf(0x40), 4u);
}

TEST_F(OmbrelStimulation, StartWhilePlayingStopsFirst) {
  ASSERT_TRUE(run(&Protocol::startPhotoStimul).success);
  emulator_->clearLog();
  ASSERT_TRUE(run(&Protocol::startAcousticStimul).success);
  const auto requests = emulator_->requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].payload[0], 0x40);
  EXPECT_EQ(requests[1].payload[0], 0x44);
  EXPECT_TRUE(emulator_->playing());
  emulator_->clearLog();
  ASSERT_TRUE(run(&Protocol::stopStimul).success);
  EXPECT_FALSE(emulator_->playing());
}

// Status reads that get no reply (the one before the stop command, then the
// first poll) do not count as a stopped stimulator.
TEST_F(OmbrelStimulation, AFailedStatusReadIsNotTakenForStopped) {
  ASSERT_TRUE(run(&Protocol::startPhotoStimul).success);
  // Set after the start has finished, so the start's own status read does not use up one of the
  // two silences.
  emulator_->inject(Fault::Silence, 0x40, 0, 2);
  emulator_->clearLog();
  const auto result = run(&Protocol::stopStimul);
  EXPECT_TRUE(result.success) << result.message;
  EXPECT_FALSE(emulator_->playing());
  // The polls are repeated after a lost reply, but the stop command is not.
  EXPECT_EQ(emulator_->countOf(0x44), 1u);
}

TEST_F(OmbrelStimulation, StimulationThatKeepsPlayingTimesOut) {
  ASSERT_TRUE(run(&Protocol::startPhotoStimul).success);
  // Far more polls than the protocol is willing to make, so it gives up while the emulator still
  // reports playing.
  emulator_->setStopPolls(1000);
  emulator_->clearLog();
  const auto result = run(&Protocol::stopStimul);
  EXPECT_EQ(result.code, 0x12FF);
  EXPECT_EQ(result.message, "Failed [stopStimul]. [Timeout]");
  // The first status read, then 99 polls after the stop command.
  EXPECT_EQ(emulator_->countOf(0x44), 1u);
  EXPECT_EQ(emulator_->countOf(0x40), 100u);
  // A start stops first, so it fails the same way.
  EXPECT_EQ(run(&Protocol::startAcousticStimul).message, "Failed [stopStimul]. [Timeout]");
}

TEST_F(OmbrelStimulation, MissingCapabilitiesAreRefusedBeforeSending) {
  // SetUp has already built a type 16 protocol. It is replaced by type 48, which offers signal
  // acquisition but neither stimulation nor calibration.
  advancing([this] { protocol_.reset(); });
  emulator_.reset();
  start(configOf(48));
  emulator_->clearLog();
  struct Case {
    TsDevice::OpResult (Protocol::*operation)();
    const char* message;
  };
  const Case cases[] = {
      {&Protocol::startPhotoStimul, "Failed [startStimul]. Device has no feature [PhotoStimul]"},
      {&Protocol::startAcousticStimul, "Failed [startStimul]. Device has no feature [AcousticStimul]"},
      {&Protocol::stopStimul, "Failed [stopStimul]. Device has no feature [AcousticStimul] and [PhotoStimul]"},
      {&Protocol::startCalibrateSignal,
       "Failed [startCalibrateSignal]. Device unsupported command [StartCalibrateSignal]"},
      {&Protocol::stopCalibrateSignal,
       "Failed [stopCalibrateSignal]. Device unsupported command [StopCalibrateSignal]"},
  };
  // Stops are refused like starts, with the same code 506. The log is checked once after the loop,
  // so it covers all five operations.
  for (const auto& c : cases) {
    const auto result = run(c.operation);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.code, 506);
    EXPECT_EQ(result.message, c.message);
  }
  EXPECT_TRUE(emulator_->requests().empty());
}

TEST_F(OmbrelStimulation, UnplayableParametersAreRefused) {
  StimulParam params;
  // Zero has no finite period, so the start must refuse it before computing or sending a length.
  params.frequency = 0;
  protocol_->writeStimulParams(params);
  const auto result = run(&Protocol::startPhotoStimul);
  EXPECT_EQ(result.code, 0x12FF);
  EXPECT_TRUE(emulator_->requests().empty());
}

}  // namespace
}  // namespace lumaro::test
