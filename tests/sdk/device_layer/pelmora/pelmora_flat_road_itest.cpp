// The Pelmora amplifier through the flat sensor functions on the simulated
// radio: scan, create, connect, command, receive, work with its files, decode
// its raw packets offline, reconnect and free.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "devices/sensor/amplifier_sensors.h"
#include "devices/sensor/pelmora_exports.h"
#include "devices/sensor/sensor_callbacks.h"
#include "devices/sensor/sensor_scanner.h"
#include "devices/sensor/sensor_wrap.h"
#include "sdk/device_layer/pelmora/pelmora_fixture.h"
#include "support/guarded_inbox.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace pelmora_flat_road_itest {
namespace {

using namespace TsDevice::Pelmora;
using Emulator = TsDevice::BLE::Sim::PelmoraEmulator;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// One signal record as the flat callback delivered it.
struct Sample {
  std::uint32_t packNum;
  std::uint8_t marker;
  // Copied from the callback's buffer, so the record stays usable after the callback has returned.
  std::vector<double> values;
};

// Gathers what the flat callbacks deliver. The functions are static because the flat interface
// takes plain function pointers; each finds its inbox through the user pointer given at
// subscription and makes its change inside record, while the test looks through read, waitFor or
// waitUntil, as callbacks may run on another thread.
struct Inbox : lumaro::test::GuardedInbox {
  std::vector<std::vector<_SensorInfo>> lists;
  std::vector<Sample> signals;
  std::vector<_ResistChannelsData> resists;  // Values not kept
  // Holds the values of the entry with the same index in resists, whose own Values pointer is not
  // to be followed after the callback.
  std::vector<std::vector<double>> resistValues;
  std::vector<int> modes;
  std::vector<int> states;
  Bytes raw;
  bool capturingRaw = false;
  Bytes streamed;
  std::vector<std::uint32_t> streamOffsets;

  static Inbox& of(void* user) { return *static_cast<Inbox*>(user); }
  static void onList(_SensorScanner*, _SensorInfo* sensors, int32_t count, void* user) {
    of(user).record([&] { of(user).lists.emplace_back(sensors, sensors + count); });
  }
  static void onSignal(_Sensor*, _SignalChannelsData* data, int32_t count, void* user) {
    of(user).record([&] {
      for (int32_t i = 0; i < count; ++i) {
        of(user).signals.push_back({data[i].PackNum, data[i].Marker,
                                    std::vector<double>(data[i].Samples, data[i].Samples + data[i].SzSamples)});
      }
    });
  }
  static void onResist(_Sensor*, _ResistChannelsData* data, int32_t count, void* user) {
    of(user).record([&] {
      for (int32_t i = 0; i < count; ++i) {
        of(user).resists.push_back(data[i]);
        of(user).resistValues.emplace_back(data[i].Values, data[i].Values + data[i].SzValues);
      }
    });
  }
  static void onRaw(_Sensor*, uint8_t* bytes, int32_t count, void* user) {
    of(user).record([&] {
      if (of(user).capturingRaw) of(user).raw.insert(of(user).raw.end(), bytes, bytes + count);
    });
  }
  static void onFile(_Sensor*, _SensorFileData* chunks, int32_t count, void* user) {
    of(user).record([&] {
      for (int32_t i = 0; i < count; ++i) {
        of(user).streamOffsets.push_back(chunks[i].Offset);
        of(user).streamed.insert(of(user).streamed.end(), chunks[i].Data, chunks[i].Data + chunks[i].SzData);
      }
    });
  }
  static void onMode(_Sensor*, SensorAmpMode mode, void* user) {
    of(user).record([&] { of(user).modes.push_back(mode); });
  }
  static void onState(_Sensor*, SensorState state, void* user) {
    of(user).record([&] { of(user).states.push_back(state); });
  }
};

class PelmoraFlatRoad : public lumaro::test::PelmoraTest {
 protected:
  // A flat call that may wait on the clock; its status must report success.
  template <class F>
  void ok(F&& call) {
    // Both answers are checked, the returned 1 and the status. The call runs inside drive because
    // it may wait for clock time that this thread would otherwise have to supply.
    _OpStatus status{};
    const auto success = drive([&] { return call(&status); });
    ASSERT_EQ(success, 1) << status.errorCode << " " << status.message;
    ASSERT_EQ(status.success, 1);
  }
  // A flat file call: its replies come without the clock moving.
  template <class F>
  void okNow(F&& call) {
    // Called straight from this thread, which is the one that moves the clock, so a call that
    // waits for clock time belongs in ok instead.
    _OpStatus status{};
    ASSERT_EQ(call(&status), 1) << status.errorCode << " " << status.message;
  }
  // The worker publishes a mode at one of its rounds on the clock; a round may
  // still be under way while the clock moves, so the clock moves on until the
  // mode is in (at most ten seconds of the amplifier's time).
  void waitMode(Emulator& amp, int mode) {
    // Looks at the latest mode, so an earlier report of the same mode does not count once another
    // has followed.
    const auto reached = [&] { return !inbox.modes.empty() && inbox.modes.back() == mode; };
    // 500 steps of 20 ms make the ten seconds. Each step also gives the worker up to 5 ms of real
    // time, because its callback may run after the clock has moved.
    for (int step = 0; step < 500; ++step) {
      run(amp, 20ms);
      if (inbox.waitFor(reached, 5ms)) return;
    }
    std::string seen;
    for (int m : inbox.read([&] { return inbox.modes; })) seen += std::to_string(m) + " ";
    // FAIL leaves this helper but not the test, so the callers wrap it in ASSERT_NO_FATAL_FAILURE.
    FAIL() << "the amplifier never reported mode " << mode << "; reported: " << seen;
  }
  // Callers pass samplesSent() - 1: numbers start at 0, so after 500 samples the last one is 499.
  // Once that record is in, the test can compare without racing the delivery.
  void signalUpTo(std::uint64_t last) {
    inbox.waitUntil([&] { return !inbox.signals.empty() && inbox.signals.back().packNum >= last; });
  }
  void resistUpTo(std::uint64_t last) {
    inbox.waitUntil([&] { return !inbox.resists.empty() && inbox.resists.back().PackNum >= last; });
  }

  Inbox inbox;
};

TEST_F(PelmoraFlatRoad, AProgramDrivesThePelmoraAmplifierAndItsFilesThroughTheFlatFunctions) {
  Emulator::Options options;
  options.modelByte = 3;
  auto amp = emulator(options);
  for (std::size_t c = 0; c < 24; ++c) amp->setChannelOhms(c, configuredOhms(c));

  // Scan for family 14: the amplifier with its model byte.
  _OpStatus status{};
  const uint8_t families[] = {SensorFamilyPelmora};
  _SensorScanner* scanner = drive([&] { return createScanner(families, 1, &status); });
  ASSERT_NE(scanner, nullptr) << status.message;
  void* listHandle = nullptr;
  // Subscribed before the scan starts, so the first list cannot be missed.
  ASSERT_EQ(addSensorsCallbackScanner(scanner, &Inbox::onList, &listHandle, &inbox, &status), 1);
  ok([&](_OpStatus* s) { return startScanner(scanner, s, 0); });
  radio_.advertise(amp->peripheral());
  radio_.settle();
  inbox.waitUntil([&] { return !inbox.lists.empty(); });
  _SensorInfo found[4]{};
  // Goes in as the room in found and comes out as the number of sensors written.
  int32_t count = 4;
  ASSERT_EQ(sensorsScanner(scanner, found, &count, &status), 1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(found[0].family, SensorFamilyPelmora);
  EXPECT_EQ(found[0].model, 3);
  EXPECT_STREQ(found[0].name, "Pelmora");
  ok([&](_OpStatus* s) { return stopScanner(scanner, s); });
  removeSensorsCallbackScanner(listHandle);

  // Create, subscribe, connect.
  _Sensor* sensor = drive([&] { return createSensor(scanner, &found[0], &status); });
  ASSERT_NE(sensor, nullptr) << status.errorCode << " " << status.message;
  EXPECT_EQ(getFamilySensor(sensor), SensorFamilyPelmora);
  EXPECT_EQ(getChannelsCountSensor(sensor), 24);
  EXPECT_EQ(getCommandsCountSensor(sensor), 11);
  void* handles[7]{};
  // All six subscriptions come before connecting, so that reports made during the connect can be
  // caught as well.
  ASSERT_EQ(addSignalCallbackPelmora(sensor, &Inbox::onSignal, &handles[0], &inbox, &status), 1);
  ASSERT_EQ(addResistCallbackPelmora(sensor, &Inbox::onResist, &handles[1], &inbox, &status), 1);
  ASSERT_EQ(addSignalRawCallbackPelmora(sensor, &Inbox::onRaw, &handles[2], &inbox, &status), 1);
  ASSERT_EQ(addFileStreamReadCallbackPelmora(sensor, &Inbox::onFile, &handles[3], &inbox, &status), 1);
  ASSERT_EQ(addAmpModeCallback(sensor, &Inbox::onMode, &handles[4], &inbox, &status), 1);
  ASSERT_EQ(addConnectionStateCallback(sensor, &Inbox::onState, &handles[5], &inbox, &status), 1);
  ok([&](_OpStatus* s) { return connectSensor(sensor, s); });
  // The amplifier parameters are written through the C++ interface behind the flat handle. They
  // set channels 0 to 7 to plain signal and 8 to 23 to signal with resistance, which the
  // resistance checks below rely on.
  auto* pelmora = dynamic_cast<IPelmora*>(TsDevice::Sensor::SensorWrap::fromHandle(sensor)->sensor().get());
  ASSERT_NE(pelmora, nullptr);
  ASSERT_TRUE(drive([&] { return pelmora->writeAmplifierParam(roadParams()); }).success);

  // Signal: every channel what the amplifier sent, within one step of the converter.
  {
    // Set under the inbox's lock because onRaw reads the flag, and before the start command so
    // that the first packets are in the raw stretch too.
    std::lock_guard lock(inbox.mutex);
    inbox.capturingRaw = true;
  }
  ok([&](_OpStatus* s) { return execCommandSensor(sensor, SensorCommandStartSignal, s); });
  ASSERT_NO_FATAL_FAILURE(waitMode(*amp, SensorAmpModeSignal));
  run(*amp, 1000ms);
  signalUpTo(amp->samplesSent() - 1);
  // Done after the last sample has arrived, and in one read: copying the records and ending the
  // raw capture belong to the same moment, so that both stretches end at the same sample.
  const auto signals = inbox.read([&] {
    inbox.capturingRaw = false;
    return inbox.signals;
  });
  ASSERT_GE(signals.size(), 450u);
  // One converter step: 9.0 / 24 = 0.375, divided by 2^24, is about 2.2e-8. Each record is
  // compared by its own number, so the expected value does not depend on where the records begin.
  const double lsb = 9.0 / 24 / 16777216;
  for (const auto& record : signals) {
    ASSERT_EQ(record.values.size(), 24u);
    for (std::size_t c = 0; c < 24; ++c) {
      ASSERT_NEAR(record.values[c], Emulator::sineVolts(c, record.packNum, 500), lsb) << record.packNum << " " << c;
    }
  }

  // The raw packets of that stretch decode offline to the same records.
  {
    const auto raw = inbox.read([&] { return inbox.raw; });
    ASSERT_FALSE(raw.empty());
    const auto params = roadParams();
    void* processing = nullptr;
    ASSERT_EQ(createSignalProcessParamPelmora(reinterpret_cast<const uint8_t*>(&params), &processing, &status), 1);
    // At most one record per 73 bytes (a status byte and 24 three-byte values).
    std::vector<_SignalChannelsData> decoded(raw.size() / 73 + 1);
    // Each decoded record points into a row of storage for its 24 values, so storage must keep its
    // size and stay alive while decoded is in use.
    std::vector<std::vector<double>> storage(decoded.size(), std::vector<double>(24));
    for (std::size_t i = 0; i < decoded.size(); ++i) decoded[i] = {0, 0, 24, storage[i].data()};
    // Both numbers go in as limits, bytes available and records allowed, and come back as bytes
    // used and records written. An unchanged length means that no partial packet was left over.
    auto length = static_cast<uint32_t>(raw.size());
    auto decodedCount = static_cast<uint32_t>(decoded.size());
    ASSERT_EQ(parseRawSignalPelmora(raw.data(), &length, processing, decoded.data(), &decodedCount, nullptr, nullptr,
                                    &status),
              1);
    EXPECT_EQ(length, raw.size());
    ASSERT_GE(decodedCount, signals.size());
    // Packets that came before the amplifier reported signal have no callback record.
    std::size_t first = 0;
    while (first < decodedCount && decoded[first].PackNum != signals.front().packNum) ++first;
    // After the leading extra records are skipped, the rest must match one to one. The values are
    // compared without a tolerance, as both ways decode the same bytes.
    ASSERT_EQ(decodedCount - first, signals.size());
    for (std::size_t i = 0; i < signals.size(); ++i) {
      const auto& record = decoded[first + i];
      ASSERT_EQ(record.PackNum, signals[i].packNum);
      ASSERT_EQ(record.SzSamples, 24u);
      for (std::size_t c = 0; c < 24; ++c) ASSERT_EQ(record.Samples[c], signals[i].values[c]) << i << " " << c;
    }
    removeSignalProcessParamPelmora(processing);
  }

  // Resistance, signal with resistance, back to signal, power down.
  ok([&](_OpStatus* s) { return execCommandSensor(sensor, SensorCommandStartResist, s); });
  ASSERT_NO_FATAL_FAILURE(waitMode(*amp, SensorAmpModeResist));
  run(*amp, 2000ms);
  resistUpTo(amp->samplesSent() - 1);
  const auto checkResistances = [&] {
    // Channels 8 to 23 must come within one percent, for example 9000 ohms plus or minus 90 on
    // channel 8. Channels 0 to 7 are set to plain signal, so their resistance stays infinite.
    const auto last = inbox.read([&] { return inbox.resistValues.back(); });
    ASSERT_EQ(last.size(), 24u);
    for (std::size_t c = 8; c < 24; ++c) EXPECT_NEAR(last[c], configuredOhms(c), configuredOhms(c) * 0.01) << c;
    for (std::size_t c = 0; c < 8; ++c) EXPECT_TRUE(std::isinf(last[c])) << c;
  };
  checkResistances();
  ok([&](_OpStatus* s) { return execCommandSensor(sensor, SensorCommandStartSignalAndResist, s); });
  ASSERT_NO_FATAL_FAILURE(waitMode(*amp, SensorAmpModeSignalResist));
  // Records from the first stretch are still in the inbox, so the count is taken to tell new ones
  // apart.
  const auto signalsBefore = inbox.read([&] { return inbox.signals.size(); });
  run(*amp, 500ms);
  resistUpTo(amp->samplesSent() - 1);
  signalUpTo(amp->samplesSent() - 1);
  EXPECT_GT(inbox.read([&] { return inbox.signals.size(); }), signalsBefore);
  checkResistances();
  // Stopping resistance from the combined mode returns to signal and not to power down; state 2
  // and resistance mode 0 confirm it on the amplifier.
  ok([&](_OpStatus* s) { return execCommandSensor(sensor, SensorCommandStopResist, s); });
  ASSERT_NO_FATAL_FAILURE(waitMode(*amp, SensorAmpModeSignal));
  EXPECT_EQ(amp->state(), 2);
  EXPECT_EQ(amp->resistMode(), 0);
  ok([&](_OpStatus* s) { return execCommandSensor(sensor, SensorCommandStopSignal, s); });
  ASSERT_NO_FATAL_FAILURE(waitMode(*amp, SensorAmpModePowerDown));
  EXPECT_EQ(amp->state(), 0);

  // The storage: open it, write, list, read, check, stream and delete a file.
  okNow([&](_OpStatus* s) { return execCommandSensor(sensor, SensorCommandStartFileStream, s); });
  EXPECT_EQ(amp->storageStatus()[0], 0);
  Bytes data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 1);
  okNow([&](_OpStatus* s) { return writeFilePelmora(sensor, "REC1.DAT", data.data(), 300, 0, s); });
  _SensorFileInfo files[4]{};
  uint32_t fileCount = 4;
  okNow([&](_OpStatus* s) { return readFileInfoAllPelmora(sensor, files, &fileCount, s); });
  ASSERT_EQ(fileCount, 1u);
  EXPECT_STREQ(files[0].Name, "REC1.DAT");
  EXPECT_EQ(files[0].Size, 300u);
  const std::uint32_t stamp = amp->storageStamp();
  // The new file carries the storage's stamp. Its fields unpack as in 0x5A216C1D: 0x5A21 >> 9 = 45
  // gives 2025, then month 1, day 1 and 13:32:58, seconds being stored in units of two.
  EXPECT_EQ(files[0].Year, (stamp >> 25) + 1980);
  EXPECT_EQ(files[0].Month, (stamp >> 21) & 0x0F);
  EXPECT_EQ(files[0].Day, (stamp >> 16) & 0x1F);
  EXPECT_EQ(files[0].Hour, (stamp >> 11) & 0x1F);
  EXPECT_EQ(files[0].Minute, (stamp >> 5) & 0x3F);
  EXPECT_EQ(files[0].Second, (stamp & 0x1F) * 2);
  Bytes back(300);
  // Goes in as 0 to ask for the file up to its end and comes out as the 300 bytes read, so back
  // must have room for the whole file.
  uint32_t size = 0;
  okNow([&](_OpStatus* s) { return readFilePelmora(sensor, "REC1.DAT", back.data(), &size, 0, s); });
  EXPECT_EQ(size, 300u);
  EXPECT_EQ(back, data);
  uint32_t crc = 0;
  okNow([&](_OpStatus* s) { return readFileCRC32Pelmora(sensor, "REC1.DAT", 300, 0, &crc, s); });
  EXPECT_EQ(crc, calcCRC32(data.data(), 300, nullptr));
  okNow([&](_OpStatus* s) { return fileStreamReadPelmora(sensor, "REC1.DAT", 300, 0, s); });
  inbox.waitUntil([&] { return inbox.streamed.size() >= 300; });
  EXPECT_EQ(inbox.read([&] { return inbox.streamed; }), data);
  EXPECT_EQ(inbox.read([&] { return inbox.streamOffsets.front(); }), 0u);
  okNow([&](_OpStatus* s) { return deleteFilePelmora(sensor, "REC1.DAT", s); });
  // Set again because the first listing overwrote the capacity with 1.
  fileCount = 4;
  okNow([&](_OpStatus* s) { return readFileInfoAllPelmora(sensor, files, &fileCount, s); });
  EXPECT_EQ(fileCount, 0u);

  // Closed storage refuses a write.
  okNow([&](_OpStatus* s) { return execCommandSensor(sensor, SensorCommandStopFileStream, s); });
  EXPECT_EQ(amp->storageStatus()[0], 1);
  EXPECT_EQ(writeFilePelmora(sensor, "REC2.DAT", data.data(), 10, 0, &status), 0);
  EXPECT_EQ(status.errorCode, 519u);
  EXPECT_STREQ(status.message, "ERR_DISK_TROUBLE");

  // A link drop; the next connect refreshes the protocol once.
  amp->dropLink();
  inbox.waitUntil([&] { return !inbox.states.empty() && inbox.states.back() == SensorStateNotConnected; });
  // A connect after a drop reads the configuration again, once; a connect on a link that is
  // already up must not add another read.
  const int configReads = amp->reads(Emulator::kAcsConfig);
  ok([&](_OpStatus* s) { return connectSensor(sensor, s); });
  EXPECT_EQ(amp->reads(Emulator::kAcsConfig), configReads + 1);
  ok([&](_OpStatus* s) { return connectSensor(sensor, s); });
  EXPECT_EQ(amp->reads(Emulator::kAcsConfig), configReads + 1);

  // Freeing sends no mode command: the device is only marked and disconnected.
  removeSignalCallbackPelmora(handles[0]);
  removeResistCallbackPelmora(handles[1]);
  removeSignalRawCallbackPelmora(handles[2]);
  removeFileStreamReadCallbackPelmora(handles[3]);
  removeAmpModeCallback(handles[4]);
  removeConnectionStateCallback(handles[5]);
  const auto commands = amp->writes(Emulator::kAcsCommand).size();
  freeSensor(sensor);
  // A notification still under way holds the sensor until it returns.
  EXPECT_TRUE(log_.WaitFor("trace [PelmoraBLE]:[deleted]", 10s));
  // Compared after the deletion was logged, so that a command sent during the teardown would have
  // been counted.
  EXPECT_EQ(amp->writes(Emulator::kAcsCommand).size(), commands);
  freeScanner(scanner);
}

}  // namespace
}  // namespace pelmora_flat_road_itest
