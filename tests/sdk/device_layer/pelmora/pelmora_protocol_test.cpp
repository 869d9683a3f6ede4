/*
 * Drives the Pelmora protocol against an emulated amplifier and checks three things: the bytes
 * written to the command and configuration channels, the mode the protocol then reports, and the
 * code and message of a refused operation. A typical test builds a bench of emulator, opened
 * device and protocol, then runs each operation through `drive`. The emulator is told beforehand
 * to hold its state, refuse reads or writes, or report records of unusual length. Its write log
 * accumulates over a test, so `commands` cuts out what one operation added. Time limits are
 * measured on the fixture's `clock_`, which a test can also advance by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "devices/protocols/rt_exception.h"
#include "sdk/device_layer/pelmora/pelmora_fixture.h"
#include "support/wait_counter.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace pelmora_protocol_test {
namespace {

using namespace TsDevice::Pelmora;
using TsDevice::DevAmpStatus;
using TsDevice::OpResult;
using Emulator = TsDevice::BLE::Sim::PelmoraEmulator;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

class PelmoraProtocolTest : public lumaro::test::PelmoraTest {
 protected:
  // The message a construction over this emulator fails with.
  std::string failure(Emulator::Options options, bool emptyInformation = false) {
    // The options are moved into the emulator, so each call gets a fresh amplifier and no fault
    // carries over from the previous case.
    auto amp = emulator(std::move(options));
    auto device = open(*amp);
    try {
      drive([&] {
        // An empty map stands for a missing information service; otherwise the channels are copied
        // from the opened device, as the constructor expects them.
        const auto info = emptyInformation ? TsDevice::BLE::ChannelMap{}
                                           : TsDevice::BLE::copyChannelMap(device->channels(),
                                                                           TsDevice::BLE::kDeviceInformationService);
        return std::make_unique<Protocol>(device, info);
      });
    } catch (const TsDevice::Utility::rt_exception& e) {
      // These failures all carry code 0, so only the message tells them apart.
      EXPECT_EQ(e.code(), 0);
      // Nothing stays on: battery notifications are off and nothing is subscribed.
      const auto battery =
          TsDevice::BLE::findChannel(device->channels(), TsDevice::Utility::UUID(Emulator::kBatteryService),
                                     TsDevice::Utility::UUID(Emulator::kBatteryLevel));
      // The case that omits the battery characteristic has no channel to inspect, so the check for
      // leftovers is skipped there.
      if (battery) {
        EXPECT_FALSE(battery->isNotifying());
        // A battery change after the failed construction would reach a notification left on; the
        // radio is settled before the subscribers are counted.
        amp->setBattery(50);
        radio_.settle();
        EXPECT_EQ(battery->eventBus().lock()->subscriberCount(), 0u);
      }
      return e.what();
    }
    // Reached only when no exception was thrown. Callers compare against this word to assert
    // success.
    return "constructed";
  }

  // An amplifier in idle with its protocol.
  struct Bench {
    // Members are destroyed in reverse order, so the protocol goes first, then the device, and the
    // emulator they talk to goes last. Keep this order when adding members.
    std::unique_ptr<Emulator> amp;
    std::shared_ptr<TsDevice::BLE::BLEDevice> device;
    std::unique_ptr<Protocol> protocol;
  };
  // Builds in dependency order: the device is opened on the emulator and the protocol is built on
  // the device. With default options the amplifier ends up in idle.
  Bench bench(Emulator::Options options = {}) {
    Bench b;
    b.amp = emulator(std::move(options));
    b.device = open(*b.amp);
    b.protocol = build(b.device);
    return b;
  }

  // Commands written by `operation`.
  std::vector<Bytes> commands(Bench& b, const std::function<OpResult()>& operation, OpResult* result = nullptr) {
    // The log also holds writes from earlier steps. Its length before the operation marks where
    // the new entries begin: with 4 entries before and 6 after, the last two are returned.
    const auto before = b.amp->writes(Emulator::kAcsCommand).size();
    const auto got = drive(operation);
    if (result != nullptr) *result = got;
    const auto all = b.amp->writes(Emulator::kAcsCommand);
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
};

// Each case departs from a working emulator in one respect, so the message names the check that
// stopped construction. The order of the rows follows the checks: versions, then family, then
// presence of channels, then their properties.
TEST_F(PelmoraProtocolTest, BindingFailuresInTheirOrder) {
  using Options = Emulator::Options;
  auto omit = [](const char* characteristic) {
    Options o;
    o.omitted = {characteristic};
    return o;
  };
  // Replaces the property bits of one characteristic, leaving it present but lacking something the
  // protocol needs, such as a status channel that notifies but cannot be read.
  auto props = [](const char* characteristic, std::uint32_t bits) {
    Options o;
    o.properties = {{characteristic, bits}};
    return o;
  };
  // The default hardware text is an acceptable one: model 101.0 with it gets past the version
  // check and fails on the family, while hardware "0" fails the version check itself.
  auto info = [](std::string model, std::string firmware, std::string hardware = "1.0.0") {
    Options o;
    o.model = std::move(model);
    o.firmware = std::move(firmware);
    o.hardware = std::move(hardware);
    return o;
  };
  using namespace TsDevice::BLE::Platform;
  EXPECT_EQ(failure({}, true), "DeviceInfo Service cannot be empty.");
  const std::pair<Options, std::string> cases[] = {
      {info("100.1", "0.9.1"), "Device unsupported. Failed recognized the device version"},
      {info("101.1", "0.9.1"), "Device unsupported. Failed recognized the device version"},
      {info("100.1", "2.5.11", "0"), "Device unsupported. Failed recognized the device version"},
      {info("101.0", "2.5.11"), "Device unsupported. Failed recognized the device Family"},
      {omit(Emulator::kBatteryLevel), "Battery Channel cannot be null."},
      {omit(Emulator::kAcsStatus), "ACS Status Channel cannot be null."},
      {omit(Emulator::kAcsConfig), "ACS Config Channel cannot be null."},
      {omit(Emulator::kAcsCommand), "ACS Command Channel cannot be null."},
      {omit(Emulator::kAcsData), "ACS Data Channel cannot be null."},
      {props(Emulator::kBatteryLevel, ReadBit), "Battery characteristic must have both read and notify properties"},
      {props(Emulator::kAcsStatus, NotifyBit), "ACS Status characteristic must have both read and notify properties"},
      {props(Emulator::kAcsConfig, ReadBit), "ACS Config characteristic must have both read and write properties"},
      {props(Emulator::kAcsCommand, ReadBit | NotifyBit), "ACS Command characteristic must have write property"},
      {props(Emulator::kAcsData, ReadBit), "ACS Data characteristic must have notify property"},
  };
  for (const auto& [options, message] : cases) EXPECT_EQ(failure(options), message);
  // One failure from the empty information service plus the 14 rows makes 15. The count has to be
  // taken over failed constructions only, so a new row changes it.
  EXPECT_EQ(log_.Count("error Failed create Pelmora BLE Protocol: ["), 15u);
  EXPECT_TRUE(log_.Contains("Failed create Pelmora BLE Protocol: [ACS Data Channel cannot be null.] Code: [0]"));

  // Without the file-system service the protocol still stands.
  Options noFiles;
  // All four file-system channels are left out together; unlike the battery and ACS channels,
  // their absence does not stop construction.
  noFiles.omitted = {Emulator::kFsStatus, Emulator::kFsRequest, Emulator::kFsReply, Emulator::kFsData};
  EXPECT_EQ(failure(noFiles), "constructed");
}

// Three failed reads of a characteristic use up the attempts and give the message for that value.
// Two failures leave the third attempt to succeed, which is the "constructed" row.
TEST_F(PelmoraProtocolTest, ReadsAreTriedThreeTimes) {
  struct Case {
    const char* characteristic;
    // How many reads of the characteristic the emulator fails before it answers normally again.
    int failures;
    std::string message;
  };
  const Case cases[] = {
      {Emulator::kAcsConfig, 3, "Can not read ADC configure"},
      {Emulator::kBatteryLevel, 3, "Can not read Battery power"},
      {Emulator::kAcsStatus, 3, "Can not read Status"},
      {Emulator::kFsStatus, 3, "Can not read Status"},
      {Emulator::kAcsConfig, 2, "constructed"},
      {Emulator::kSerialNumber, 3, "Can not read Serial number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.characteristic);
    auto amp = emulator();
    auto device = open(*amp);
    // Set after the device is opened and before the protocol is built, so the failures hit the
    // reads made by the constructor.
    amp->failReads(c.characteristic, c.failures);
    std::string got = "constructed";
    try {
      build(device);
    } catch (const TsDevice::Utility::rt_exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.message);
  }
}

TEST_F(PelmoraProtocolTest, ConstructionReadsIdentityConfigurationBatteryAndStatus) {
  auto b = bench();
  auto& p = *b.protocol;
  const auto info = p.deviceInfo();
  EXPECT_EQ(info.modelMajor, 100);
  EXPECT_EQ(info.modelMinor, 1);
  EXPECT_EQ(info.firmwareMajor, 2u);
  EXPECT_EQ(info.firmwarePatch, 11u);
  // The serial number is a character array, so exactly ten characters are taken for the comparison
  // instead of relying on a terminator.
  EXPECT_EQ(std::string(info.serialNumber, 10), "PLM-000123");
  EXPECT_EQ(p.ampMode(), DevAmpStatus::Idle);
  EXPECT_EQ(p.batteryLevel(), 87);
  EXPECT_EQ(p.amplifierParam().frequency, 5);
  EXPECT_EQ(p.amplifierParam().channelGains[23], 7);
  EXPECT_EQ(p.signalParams()->currentParam().channelModes[0], static_cast<std::uint8_t>(ChannelMode::Signal));
  EXPECT_EQ(p.loadFSStatus().mode, 1);  // the storage starts closed
  EXPECT_EQ(p.supportedCommands(), (std::set<std::int32_t>{0, 1, 2, 3, 21, 22, 25, 26, 31, 32, 33}));
  EXPECT_EQ(p.supportedFeatures(), (std::set<std::int32_t>{0, 4, 9}));
  EXPECT_EQ(p.supportedParameters().at(1), 2);
  EXPECT_EQ(p.supportedParameters().at(33), 1);
  EXPECT_EQ(p.supportedParameters().size(), 16u);

  // Battery notifications reach the worker, which publishes the capped value.
  // Shared with the subscriber: a delivery may still run when the test ends.
  struct Seen {
    lumaro::test::WaitCounter changes;
    std::atomic<int> last{0};
  };
  const auto seen = std::make_shared<Seen>();
  auto onBattery = std::make_shared<Protocol::BatteryBus::Function>([seen](int level) {
    // The value is stored before the counter is raised. The test thread waits on the counter, so
    // once it moves, `last` already holds the published level.
    seen->last = level;
    seen->changes.add();
  });
  p.batteryChanged().subscribe(onBattery);
  // A raw level of 250 is beyond a percentage and must be published as 100.
  b.amp->setBattery(250);
  radio_.settle();
  // Nothing wakes the worker for a battery change: its 50 ms round has to pass.
  while (seen->changes.value() == 0) {
    // Each pass moves the clock by one whole round and yields so that the worker can run; the loop
    // ends as soon as a change has been published.
    clock_.Advance(50ms);
    std::this_thread::yield();
  }
  EXPECT_EQ(seen->last, 100);
}

// The command bytes and the mode each operation leaves, from every mode.
TEST_F(PelmoraProtocolTest, TransitionTableAgainstTheWriteLog) {
  const Bytes off{0x05, 0x00};
  const Bytes simple{0x05, 0x01};
  // The four bytes after 0x03 are the start argument. They are zero here because this test never
  // writes one.
  const Bytes start{0x03, 0, 0, 0, 0};
  const Bytes powerDown{0x01};
  const Bytes idle{0x02};
  // Unscoped, so the operation can be streamed as a number into the trace message; the names hide
  // nothing the rows need, since modes are written with their `DevAmpStatus` prefix.
  enum Op { Signal, Resist, Both, Idle, PowerDown };
  struct Row {
    DevAmpStatus from;
    Op op;
    // Expected commands in the order they are written; an empty list means the operation must
    // succeed without writing anything.
    std::vector<Bytes> sent;
    DevAmpStatus to;
  };
  // Resistance needs a running signal, so from idle the start comes before 05 01, and leaving
  // resistance for idle or power down sends 05 00 first. Resist and SignalResist differ only in
  // what the protocol reports: moving between them sends nothing but still changes the mode.
  const Row rows[] = {
      {DevAmpStatus::Idle, Signal, {off, start}, DevAmpStatus::Signal},
      {DevAmpStatus::Idle, Resist, {start, simple}, DevAmpStatus::Resist},
      {DevAmpStatus::Idle, Both, {start, simple}, DevAmpStatus::SignalResist},
      {DevAmpStatus::Idle, Idle, {}, DevAmpStatus::Idle},
      {DevAmpStatus::Idle, PowerDown, {powerDown}, DevAmpStatus::PowerDown},
      {DevAmpStatus::PowerDown, Idle, {idle}, DevAmpStatus::Idle},
      {DevAmpStatus::PowerDown, PowerDown, {}, DevAmpStatus::PowerDown},
      {DevAmpStatus::PowerDown, Signal, {off, start}, DevAmpStatus::Signal},
      {DevAmpStatus::Signal, Signal, {}, DevAmpStatus::Signal},
      {DevAmpStatus::Signal, Resist, {simple}, DevAmpStatus::Resist},
      {DevAmpStatus::Signal, Both, {simple}, DevAmpStatus::SignalResist},
      {DevAmpStatus::Signal, Idle, {idle}, DevAmpStatus::Idle},
      {DevAmpStatus::Signal, PowerDown, {powerDown}, DevAmpStatus::PowerDown},
      {DevAmpStatus::Resist, Signal, {off}, DevAmpStatus::Signal},
      {DevAmpStatus::Resist, Resist, {}, DevAmpStatus::Resist},
      {DevAmpStatus::Resist, Both, {}, DevAmpStatus::SignalResist},
      {DevAmpStatus::Resist, Idle, {off, idle}, DevAmpStatus::Idle},
      {DevAmpStatus::SignalResist, Signal, {off}, DevAmpStatus::Signal},
      {DevAmpStatus::SignalResist, Resist, {}, DevAmpStatus::Resist},
      {DevAmpStatus::SignalResist, Both, {}, DevAmpStatus::SignalResist},
      {DevAmpStatus::SignalResist, PowerDown, {off, powerDown}, DevAmpStatus::PowerDown},
  };
  auto b = bench();
  auto& p = *b.protocol;
  // The return type is spelled out because every case returns a closure of a different type. The
  // closures refer to `p`, so they must not outlive the bench.
  auto operation = [&p](Op op) -> std::function<OpResult()> {
    switch (op) {
      case Signal: return [&p] { return p.startSignal(); };
      case Resist: return [&p] { return p.startResist(); };
      case Both: return [&p] { return p.startSignalResist(); };
      case Idle: return [&p] { return p.setIdleMode(); };
      default: return [&p] { return p.setPowerDownMode(); };
    }
  };
  // Goes through idle every time, so a row does not depend on where the previous one left the
  // amplifier. These writes happen before `commands` takes its mark and therefore never show up in
  // a row's list.
  auto reach = [&](DevAmpStatus mode) {
    drive([&] { return p.setIdleMode(); });
    switch (mode) {
      case DevAmpStatus::PowerDown: drive([&] { return p.setPowerDownMode(); }); break;
      case DevAmpStatus::Signal: drive([&] { return p.startSignal(); }); break;
      case DevAmpStatus::Resist: drive([&] { return p.startResist(); }); break;
      case DevAmpStatus::SignalResist: drive([&] { return p.startSignalResist(); }); break;
      default: break;
    }
    // Leaves only this lambda when it fails, not the test, which is why the lambda returns
    // nothing.
    ASSERT_EQ(p.ampMode(), mode);
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "from " << int(row.from) << " op " << row.op);
    reach(row.from);
    OpResult result;
    // The braces of the row are compared as a whole, so a missing, extra or reordered command
    // fails the row.
    EXPECT_EQ(commands(b, operation(row.op), &result), row.sent);
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(p.ampMode(), row.to);
  }
}

// Two kinds of failure are kept apart: commands that are accepted but whose mode never shows up,
// and command writes that are refused. Both end in code 513 with a message naming the step that
// gave up.
TEST_F(PelmoraProtocolTest, ModesNeverReachedAndWritesRefused) {
  auto b = bench();
  auto& p = *b.protocol;
  // From here on commands are still logged, but the emulator's reported state does not follow
  // them.
  b.amp->holdState(true);
  const auto begin = clock_.MonotonicNow();
  OpResult result;
  // The command is sent three times before giving up. The limits below allow 1500 to 1700 ms in
  // total, which is about 500 ms of waiting for each attempt.
  EXPECT_EQ(commands(
                b, [&] { return p.setPowerDownMode(); }, &result),
            std::vector<Bytes>(3, Bytes{0x01}));
  EXPECT_EQ(result.code, 513);
  EXPECT_EQ(result.message, "Failed set power down mode");
  EXPECT_GE(clock_.MonotonicNow() - begin, 1500ms);
  EXPECT_LT(clock_.MonotonicNow() - begin, 1700ms);
  commands(
      b, [&] { return p.setIdleMode(); }, &result);  // already idle
  EXPECT_TRUE(result.success);

  // A start that is never reported fails after 2 s.
  commands(
      b, [&] { return p.startSignal(); }, &result);
  EXPECT_EQ(result.message, "Failed changed amp. mode");
  // The mode follows what the amplifier reports, so a start that was written but never confirmed
  // leaves it at idle.
  EXPECT_EQ(p.ampMode(), DevAmpStatus::Idle);
  b.amp->holdState(false);

  // Two refused writes are retried; three fail the step.
  b.amp->failWrites(Emulator::kAcsCommand, 2);
  // Refused writes are logged too: two refusals and the one that succeeds give three identical
  // entries.
  EXPECT_EQ(commands(
                b, [&] { return p.setPowerDownMode(); }, &result),
            std::vector<Bytes>(3, Bytes{0x01}));
  EXPECT_TRUE(result.success);
  // The amplifier is powered down now, so the first thing `startSignal` writes is 05 00. Three
  // refusals exhaust that step, and the message is about resistance although a signal was asked
  // for.
  b.amp->failWrites(Emulator::kAcsCommand, 3);
  commands(
      b, [&] { return p.startSignal(); }, &result);
  EXPECT_EQ(result.code, 513);
  EXPECT_EQ(result.message, "Failed off resist mode");
  b.amp->failWrites(Emulator::kAcsCommand, 3);
  commands(
      b, [&] { return p.startResist(); }, &result);  // from idle: the start comes first
  EXPECT_EQ(result.message, "Failed on sgnal mode");
  // More refusals than a single step's three tries, so repeating the idle command does not rescue
  // it.
  b.amp->failWrites(Emulator::kAcsCommand, 9);
  commands(
      b, [&] { return p.setIdleMode(); }, &result);
  EXPECT_EQ(result.message, "Failed set Idle mode");
}

TEST_F(PelmoraProtocolTest, ParametersOnlyWhileIdleOrPoweredDown) {
  auto b = bench();
  auto& p = *b.protocol;
  // Filter identity taken before any change; comparing it later shows whether the banks were
  // replaced.
  const auto filtersBefore = p.signalParams()->sinFilters[0]->id();

  auto bad = params(5, ChannelMode::Signal, 7);
  // A single channel with gain 2 is enough to have the whole set refused with 517, before anything
  // is written.
  bad.channelGains[3] = 2;
  auto result = drive([&] { return p.writeAmplifierParam(bad); });
  EXPECT_EQ(result.code, 517);
  EXPECT_TRUE(b.amp->writes(Emulator::kAcsConfig).empty());

  // All three tries of the configuration write fail. The old frequency and the old filters must
  // then remain, so new parameters are adopted only after the amplifier has taken them.
  b.amp->failWrites(Emulator::kAcsConfig, 3);
  result = drive([&] { return p.writeAmplifierParam(params(4, ChannelMode::Signal, 7)); });
  EXPECT_EQ(result.code, 513);
  EXPECT_EQ(result.message, "Failed set the parameters of the amplifier");
  EXPECT_EQ(p.amplifierParam().frequency, 5);
  EXPECT_EQ(p.signalParams()->sinFilters[0]->id(), filtersBefore);

  // A new rate reloads both banks with its text.
  result = drive([&] { return p.writeAmplifierParam(params(6, ChannelMode::SignalResist, 6)); });
  ASSERT_TRUE(result.success) << result.message;
  EXPECT_EQ(b.amp->writes(Emulator::kAcsConfig).back().size(), 80u);
  EXPECT_EQ(p.amplifierParam().frequency, 6);
  EXPECT_EQ(p.signalParams()->currentParam().channelGains[0], 6);
  // Casting to a reference throws if the filter is of another type, so a wrong kind of filter
  // fails the test instead of being read.
  const auto& filter = dynamic_cast<IIRCanonicalFilter&>(*p.signalParams()->cosFilters[7]);
  // An exact comparison of doubles: the coefficient has to be the very value this literal gives,
  // with no rounding on the way.
  EXPECT_EQ(filter.numerator()[1], 0.00188938368768030149659475913637152189);

  // Written while idle and sent only with the next start. The argument goes out low byte first, so
  // 0x12345678 becomes 78 56 34 12 after the 0x03.
  EXPECT_TRUE(drive([&] { return p.writeStartArgument(0x12345678); }).success);
  drive([&] { return p.startSignal(); });
  EXPECT_EQ(b.amp->writes(Emulator::kAcsCommand).back(), (Bytes{0x03, 0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(b.amp->startArgument(), 0x12345678u);

  // The signal is running now, so both setters refuse; note that they use different codes, 513 for
  // the parameters and 517 for the start argument.
  result = drive([&] { return p.writeAmplifierParam(params(5, ChannelMode::Signal, 7)); });
  EXPECT_EQ(result.code, 513);
  EXPECT_EQ(result.message, "The parameters of the amplifier are allowed to be set in modes PowerDown or Idle");
  result = drive([&] { return p.writeStartArgument(1); });
  EXPECT_EQ(result.code, 517);
  EXPECT_EQ(result.message, "Setting the parameter is allowed for modes: Idle or PowerDown");
}

TEST_F(PelmoraProtocolTest, PingsAndTheirMarkers) {
  auto b = bench();
  auto& p = *b.protocol;
  const Bytes none;
  EXPECT_TRUE(commands(b, [&] { return p.sendPing(5); }).empty());  // idle: nothing sent
  drive([&] { return p.startSignalResist(); });
  // Marker 0 is dropped even in a running mode, whereas 9 goes out as 06 09 while resistance is
  // simple.
  EXPECT_TRUE(commands(b, [&] { return p.sendPing(0); }).empty());
  EXPECT_EQ(commands(b, [&] { return p.sendPing(9); }), std::vector<Bytes>{(Bytes{0x06, 9})});

  // Complex resistance refuses the phase values 8-10.
  drive([&] { return p.setIdleMode(); });
  auto referent = params(5, ChannelMode::SignalResist, 7);
  // Selects the complex variant: the resistance command becomes 05 02 instead of 05 01, and
  // `resistActive` reports 2.
  referent.referentResist = 1;
  ASSERT_TRUE(drive([&] { return p.writeAmplifierParam(referent); }).success);
  EXPECT_EQ(commands(b, [&] { return p.startResist(); }).back(), (Bytes{0x05, 0x02}));
  EXPECT_EQ(p.resistActive(), 2);
  OpResult result;
  // The same marker 9 that was sent in simple mode is now refused before any write; 11, just above
  // the refused range, passes again.
  EXPECT_TRUE(commands(
                  b, [&] { return p.sendPing(9); }, &result)
                  .empty());
  EXPECT_EQ(result.code, 517);
  EXPECT_EQ(result.message, "Failed send ping. Wrong marker value in ResistMode = Complex");
  EXPECT_EQ(commands(b, [&] { return p.sendPing(11); }), std::vector<Bytes>{(Bytes{0x06, 11})});
  b.amp->failWrites(Emulator::kAcsCommand, 3);
  commands(
      b, [&] { return p.sendPing(12); }, &result);
  EXPECT_EQ(result.message, "Failed send ping.");
}

// Starting resistance from idle passes through signal mode first, so signal records may arrive at
// the beginning. The test lets that phase run out, clears what was collected, and only then
// demands that no more signal appears.
TEST_F(PelmoraProtocolTest, ResistanceModePublishesResistancesOnly) {
  auto b = bench();
  auto& p = *b.protocol;
  lumaro::test::Collected<TsDevice::Tindra::_SignalData> signal(p.signalData());
  lumaro::test::Collected<_PelmoraResistData> resist(p.resistData());
  // Guards the two counters, which the subscriber changes while the test thread may read them.
  std::mutex mutex;
  std::size_t pairs = 0;
  std::size_t pairsWithSignal = 0;
  auto onPair = std::make_shared<Protocol::SignalResistBus::Function>(
      [&](std::pair<Protocol::SignalRecords, Protocol::ResistRecords> pair) {
        std::lock_guard lock(mutex);
        ++pairs;
        if (!pair.first.empty()) ++pairsWithSignal;
      });
  ASSERT_TRUE(drive([&] { return p.startResist(); }).success);
  EXPECT_EQ(p.ampMode(), DevAmpStatus::Resist);
  // Waits until the resistance records have caught up with the emulator. Packet numbers start at
  // 0, so after 10 samples the last one to wait for is 9.
  auto resistUpTo = [&](std::uint64_t last) {
    resist.waitUntil([&](const std::vector<_PelmoraResistData>& r) { return !r.empty() && r.back().packNum >= last; });
  };
  run(*b.amp, 20ms);
  resistUpTo(b.amp->samplesSent() - 1);  // every later round sees the resistance mode
  // Has to follow the wait above: records from the transition could otherwise still come in after
  // the clearing and fail the check at the end.
  signal.clear();
  // Subscribed only now, so pairs published during the transition are not counted.
  p.signalResistData().subscribe(onPair);
  run(*b.amp, 200ms);
  resistUpTo(b.amp->samplesSent() - 1);
  EXPECT_TRUE(signal.records().empty());
  std::lock_guard lock(mutex);
  // Without this the next check would also hold if no pair had been published at all.
  EXPECT_GT(pairs, 0u);
  EXPECT_EQ(pairsWithSignal, 0u);
}

TEST_F(PelmoraProtocolTest, StatusRecordsOfOddLengths) {
  auto b = bench();
  auto& p = *b.protocol;
  // A complete status record is 20 bytes, so 40 bytes carry two.
  b.amp->setStatusLength(40);
  drive([&] { return p.startSignal(); });
  EXPECT_EQ(p.ampMode(), DevAmpStatus::Signal);  // the second record counts
  EXPECT_TRUE(log_.Contains("trace Recived more then one pack status: [2]"));
  drive([&] { return p.setIdleMode(); });
  // One complete record and 5 spare bytes: the record is still used, and the odd length only
  // causes a warning.
  b.amp->setStatusLength(25);
  drive([&] { return p.startSignal(); });
  EXPECT_EQ(p.ampMode(), DevAmpStatus::Signal);
  EXPECT_TRUE(log_.Contains("warning Error data length status. Device: [PLM-000123]"));
  b.amp->setStatusLength(10);  // no complete record: invalid
  // The disconnection makes the refresh read the status again. The refresh reports success even
  // though the 10 bytes it gets yield no valid mode.
  p.markDisconnected();
  EXPECT_TRUE(drive([&] { return p.refreshDeviceInfo(); }));
  EXPECT_EQ(p.ampMode(), DevAmpStatus::Invalid);
}

TEST_F(PelmoraProtocolTest, RefreshCutShortByASecondDropKeepsTheIdentity) {
  auto b = bench();
  auto& p = *b.protocol;
  // A copy from before the drops, to compare with what the protocol holds afterwards.
  const auto identity = p.deviceInfo();
  // These two guards keep the comparison meaningful: an identity that was blank from the start
  // would also match a wiped one.
  ASSERT_NE(identity.serialNumber[0], 0);
  ASSERT_NE(identity.firmwareMajor + identity.firmwareMinor + identity.firmwarePatch, 0u);
  // Compares field by field, so padding bytes in the record cannot affect the outcome.
  const auto same = [](const TsDevice::DeviceInfoRecord& a, const TsDevice::DeviceInfoRecord& b) {
    return std::memcmp(a.serialNumber, b.serialNumber, sizeof a.serialNumber) == 0 && a.modelMajor == b.modelMajor &&
           a.modelMinor == b.modelMinor && a.firmwareMajor == b.firmwareMajor && a.firmwareMinor == b.firmwareMinor &&
           a.firmwarePatch == b.firmwarePatch && a.hardwareMajor == b.hardwareMajor &&
           a.hardwareMinor == b.hardwareMinor && a.hardwarePatch == b.hardwarePatch;
  };
  auto& radio = *b.amp->peripheral();
  using TsDevice::BLE::Sim::Call;
  using TsDevice::BLE::Sim::Scripted;

  // The link comes back; the refresh's first read hangs while it drops again.
  p.markDisconnected();
  radio.script(Call::Read, {Scripted::hang()});
  // Runs on another thread because the refresh cannot finish while its read hangs, and this thread
  // has to cause the second drop and release the read.
  auto refresh = std::async(std::launch::async, [&] { return drive([&] { return p.refreshDeviceInfo(); }); });
  while (radio.hanging(Call::Read) == 0) std::this_thread::yield();
  // The order matters: the drop must be marked while the read is still hanging, or the refresh
  // would not be interrupted by it.
  p.markDisconnected();
  radio.release(Call::Read);
  // The interrupted refresh still returns true, so the unchanged identity is what shows that
  // nothing was half overwritten.
  EXPECT_TRUE(refresh.get());
  EXPECT_TRUE(same(p.deviceInfo(), identity));

  // The next refresh reads it all again.
  EXPECT_TRUE(drive([&] { return p.refreshDeviceInfo(); }));
  EXPECT_TRUE(same(p.deviceInfo(), identity));
}

TEST_F(PelmoraProtocolTest, FileSystemWaitOfZeroMeans65535Milliseconds) {
  auto b = bench();
  auto& p = *b.protocol;
  const auto begin = clock_.MonotonicNow();
  // The status passed in is the current one and nothing changes it, so the wait runs to its limit.
  // A zero limit becomes 65535 ms, the largest value of 16 bits.
  const auto result = drive([&] { return p.waitFSStatusChange(p.loadFSStatus(), 0ms); });
  EXPECT_EQ(result.code, 513);
  EXPECT_EQ(result.message, "Failed changed DSS mode");
  EXPECT_GE(clock_.MonotonicNow() - begin, 65535ms);
  EXPECT_LT(clock_.MonotonicNow() - begin, 65535ms + 100ms);
  auto other = p.loadFSStatus();
  // The storage is in mode 1, so a status with mode 3 already differs from it and the wait
  // succeeds.
  other.mode = 3;
  EXPECT_TRUE(drive([&] { return p.waitFSStatusChange(other, 100ms); }).success);
}

}  // namespace
}  // namespace pelmora_protocol_test
