/*
 * Checks the sensor object and the exported C functions, partly against an emulated amplifier and
 * partly with no device. The fixture builds emulator, device and sensor in that order and tears
 * them down in reverse. File calls go through a wrapped sensor handle, while offline decoding uses
 * a separately created parameter handle that the caller must remove. Across the exports, a return
 * of 1 means success and 0 means failure with details in the status, and size or count arguments
 * carry a limit in and a result out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/sensor/pelmora_ble.h"
#include "devices/sensor/pelmora_exports.h"
#include "devices/sensor/sensor_wrap.h"
#include "sdk/device_layer/pelmora/pelmora_fixture.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace pelmora_sensor_test {
namespace {

using namespace TsDevice::Pelmora;
using TsDevice::OpResult;
using TsDevice::Sensor::SensorWrap;
using Emulator = TsDevice::BLE::Sim::PelmoraEmulator;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

class PelmoraSensorTest : public lumaro::test::PelmoraTest {
 protected:
  void SetUp() override {
    amp_ = emulator();
    device_ = open(*amp_);
    sensor_ = drive([&] { return std::make_shared<PelmoraBLE>(device_, 7); });
  }
  // Releases the sensor while the rest of the fixture is still whole.
  void TearDown() override { sensor_.reset(); }

  OpResult command(SensorCommand c) {
    return drive([&] { return sensor_->execCommand(c); });
  }

  // Declaration order matters: members are destroyed in reverse, so the sensor goes before the
  // device and the device before the emulator.
  std::unique_ptr<Emulator> amp_;
  std::shared_ptr<TsDevice::BLE::BLEDevice> device_;
  std::shared_ptr<PelmoraBLE> sensor_;
};

TEST_F(PelmoraSensorTest, CommandTableAndReaders) {
  // Unsupported commands fail with code 0 and no text, unlike the refusals further down that carry
  // a code and a message.
  for (const int unsupported : {4, 5, 23, 24, 27, 28, 29, 30, 34, 35}) {
    const auto result = command(static_cast<SensorCommand>(unsupported));
    EXPECT_FALSE(result.success) << unsupported;
    EXPECT_EQ(result.code, 0) << unsupported;
    EXPECT_TRUE(result.message.empty()) << unsupported;
  }
  // Nothing was written to the command characteristic, neither by the refused commands nor by
  // building the sensor.
  EXPECT_TRUE(amp_->writes(Emulator::kAcsCommand).empty());

  std::int32_t value = 0;
  ASSERT_TRUE(sensor_->readParameter5(value).success);
  EXPECT_EQ(value, 1);
  std::uint8_t rate = 0;
  std::uint8_t resistRate = 0;
  ASSERT_TRUE(sensor_->readSamplingFrequency(rate).success);
  ASSERT_TRUE(sensor_->readSamplingFrequencyResist(resistRate).success);
  // Rate code 5 stands for 500 Hz; the resistance rate reports the same code.
  EXPECT_EQ(rate, 5);
  EXPECT_EQ(resistRate, rate);
  std::vector<TsDevice::EEGChannelInfo> channels;
  ASSERT_TRUE(sensor_->readChannels(channels).success);
  EXPECT_EQ(channels.size(), 24u);
  std::string serial;
  ASSERT_TRUE(sensor_->readSerialNumber(serial).success);
  EXPECT_EQ(serial, "PLM-000123");
  std::uint8_t model = 0;
  ASSERT_TRUE(sensor_->readModelNumber(model).success);
  EXPECT_EQ(model, 100);
  // Accepted because the amplifier is idle. The value comes back later as the argument of the
  // start command.
  ASSERT_TRUE(sensor_->writeParameter33(77).success);  // idle

  // Stop-resistance leaves the signal of signal-with-resistance running...
  ASSERT_TRUE(command(SensorCommandStartSignalAndResist).success);
  ASSERT_TRUE(command(SensorCommandStopResist).success);
  std::uint8_t mode = 0;
  ASSERT_TRUE(sensor_->readAmpMode(mode).success);
  EXPECT_EQ(mode, static_cast<std::uint8_t>(TsDevice::DevAmpStatus::Signal));
  EXPECT_EQ(amp_->state(), 2);
  EXPECT_EQ(amp_->resistMode(), 0);
  EXPECT_EQ(amp_->startArgument(), 77u);
  // Signal is still running, so the write is refused and the stored 77 must survive, as the read
  // after it shows.
  const auto refused = sensor_->writeParameter33(5);
  EXPECT_EQ(refused.code, 517);
  EXPECT_EQ(refused.message, "Setting the parameter is allowed for modes: Idle or PowerDown");
  ASSERT_TRUE(sensor_->readParameter33(value).success);
  EXPECT_EQ(value, 77);

  // ...and powers the amplifier down after resistance alone.
  ASSERT_TRUE(command(SensorCommandStartResist).success);
  ASSERT_TRUE(command(SensorCommandStopResist).success);
  ASSERT_TRUE(sensor_->readAmpMode(mode).success);
  EXPECT_EQ(mode, static_cast<std::uint8_t>(TsDevice::DevAmpStatus::PowerDown));
  EXPECT_EQ(amp_->state(), 0);

  std::array<std::uint64_t, 2> space{};
  // This test never started the file stream, and the storage query comes back as 519.
  const auto closed = sensor_->readStorageSpace(space);
  EXPECT_EQ(closed.code, 519);
  EXPECT_EQ(closed.message, "ERR_DISK_TROUBLE");
}

TEST_F(PelmoraSensorTest, DestructionSendsNoModeCommandAndALaterStateChangeDoesNothing) {
  ASSERT_TRUE(command(SensorCommandStartSignal).success);
  // Counted just before destruction, so that one additional mode command would show.
  const auto commands = amp_->writes(Emulator::kAcsCommand).size();
  sensor_.reset();
  EXPECT_EQ(amp_->writes(Emulator::kAcsCommand).size(), commands);
  // Destroying the sensor leaves the device disconnected even though no stop command was sent.
  EXPECT_EQ(device_->connectionState(), 1);
  EXPECT_TRUE(log_.Contains("trace [PelmoraBLE]:[deleted]"));
  // The device outlives the sensor; its state changes reach no sensor.
  drive([&] {
    // Connecting and dropping again produces state changes after the sensor is gone; a handler
    // still bound to it would run on a destroyed object.
    device_->connect();
    return 0;
  });
  amp_->dropLink();
  radio_.settle();
  EXPECT_EQ(device_->connectionState(), 1);
}

TEST_F(PelmoraSensorTest, FlatFileRecordsCarryTheFatFieldsAndTheCountIsClipped) {
  SensorWrap wrap(sensor_, SensorFamilyPelmora);
  ASSERT_TRUE(sensor_->execCommand(SensorCommandStartFileStream).success);
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) {
    // FAT packing. Date 0x5A21 is year 45 after 1980, month 1, day 1. Time is 13 << 11 for the
    // hour, 32 << 5 for the minute and 29 two-second units, which read back as 58 seconds.
    amp_->putFile(name, {Bytes(12, 1), 0x5A21, static_cast<std::uint16_t>((13 << 11) | (32 << 5) | 29), 0x21});
  }
  _OpStatus status{};
  _SensorFileInfo files[10]{};
  // A pattern no real entry here contains; with zeroed memory, an entry overwritten with zeros
  // could not be told from an untouched one.
  std::memset(files, 0x7F, sizeof(files));
  // The count goes in as the capacity of the array. Zero capacity is still a success that writes
  // nothing.
  uint32_t count = 0;
  ASSERT_EQ(readFileInfoAllPelmora(wrap.handle(), files, &count, &status), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(files[0].Size, 0x7F7F7F7Fu);  // nothing written
  count = 10;
  ASSERT_EQ(readFileInfoAllPelmora(wrap.handle(), files, &count, &status), 1);
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(files[2].Name, "C.DAT");
  EXPECT_EQ(files[2].Size, 12u);
  EXPECT_EQ(files[2].Year, 2025);
  EXPECT_EQ(files[2].Month, 1);
  EXPECT_EQ(files[2].Day, 1);
  EXPECT_EQ(files[2].Hour, 13);
  EXPECT_EQ(files[2].Minute, 32);
  EXPECT_EQ(files[2].Second, 58);
  EXPECT_EQ(files[2].Attribute, 0x21);
  // Three files fill entries 0 to 2; the entry after them keeps its pattern.
  EXPECT_EQ(files[3].Size, 0x7F7F7F7Fu);
  // Room for two of the three files: the list is cut short and the call still succeeds.
  count = 2;
  ASSERT_EQ(readFileInfoAllPelmora(wrap.handle(), files, &count, &status), 1);
  EXPECT_EQ(count, 2u);

  _SensorFileInfo one{};
  ASSERT_EQ(readFileInfoPelmora(wrap.handle(), "B.DAT", &one, &status), 1);
  EXPECT_STREQ(one.Name, "B.DAT");
  EXPECT_EQ(one.Second, 58);
  // The range ends at `size`, not at offset + size.
  Bytes buffer(4, 0);
  uint32_t size = 4;
  // End 4 lies before offset 8, so the range is refused and the size stays as passed.
  EXPECT_EQ(readFilePelmora(wrap.handle(), "B.DAT", buffer.data(), &size, 8, &status), 0);
  EXPECT_EQ(status.errorCode, 522u);
  EXPECT_EQ(size, 4u);
  size = 12;
  // Bytes 8 to 11 of the 12-byte file are read, so four bytes fit the buffer and the size comes
  // back as 4, not 12.
  ASSERT_EQ(readFilePelmora(wrap.handle(), "B.DAT", buffer.data(), &size, 8, &status), 1);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(buffer, Bytes(4, 1));
  EXPECT_EQ(readFilePelmora(wrap.handle(), "NONE.DAT", buffer.data(), &size, 0, &status), 0);
  EXPECT_EQ(status.errorCode, 136u);
  EXPECT_STREQ(status.message, "Device error: [[FR_NO_FILE][Could not find the file]]");
  EXPECT_EQ(size, 4u);
}

TEST(PelmoraExports, WrongFamilyAndMissingPointersAreRefusedWithoutTouchingAnything) {
  // The family is wrong and the sensor pointer is null, so the refusals below have to come before
  // any use of the sensor.
  SensorWrap headband(nullptr, SensorFamilyHeadband);
  _OpStatus status{};
  Bytes buffer(8, 9);
  uint32_t size = 5;
  EXPECT_EQ(readFilePelmora(headband.handle(), "A.DAT", buffer.data(), &size, 0, &status), 0);
  EXPECT_EQ(status.errorCode, 119u);
  EXPECT_STREQ(status.message, "Failed read the sensor parameter");
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(deleteFilePelmora(headband.handle(), "A.DAT", &status), 0);
  EXPECT_EQ(status.errorCode, 118u);
  EXPECT_STREQ(status.message, "Failed to execute the sensor command");
  EXPECT_EQ(writeFilePelmora(headband.handle(), "A.DAT", buffer.data(), 8, 0, &status), 0);
  EXPECT_EQ(status.errorCode, 120u);
  EXPECT_STREQ(status.message, "Failed write the sensor parameter");

  uint32_t crc = 0;
  _SensorFileInfo info{};
  void* handle = nullptr;
  // The text is the same for a missing pointer in the calls below; the code follows the kind of
  // call: 118 for commands, 119 for reads, 120 for writes, 116 for creating parameters.
  const auto expectRequired = [&](uint8_t returned, std::uint32_t code) {
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(status.errorCode, code);
    EXPECT_STREQ(status.message, "Required parameters must be specified");
  };
  expectRequired(deleteFilePelmora(nullptr, "A.DAT", &status), 118);
  // The handle is of the wrong family too, yet the missing pointer is what gets reported: pointers
  // are checked before the family.
  expectRequired(fileStreamReadPelmora(headband.handle(), nullptr, 1, 0, &status), 118);
  expectRequired(readFileCRC32Pelmora(headband.handle(), "A.DAT", 1, 0, nullptr, &status), 119);
  expectRequired(readFileInfoPelmora(headband.handle(), nullptr, &info, &status), 119);
  expectRequired(readFileInfoAllPelmora(headband.handle(), &info, nullptr, &status), 119);
  expectRequired(readFilePelmora(headband.handle(), "A.DAT", buffer.data(), nullptr, 0, &status), 119);
  expectRequired(writeFilePelmora(headband.handle(), "A.DAT", nullptr, 4, 0, &status), 120);
  expectRequired(createSignalProcessParamPelmora(nullptr, &handle, &status), 116);
  expectRequired(parseRawSignalPelmora(nullptr, &size, &crc, nullptr, nullptr, nullptr, nullptr, &status), 119);
  EXPECT_EQ(handle, nullptr);
  // Removing a null handle must simply return.
  removeSignalProcessParamPelmora(nullptr);
}

TEST(PelmoraExports, OfflineDecodingClipsToTheCallersCapacities) {
  auto param = lumaro::test::PelmoraTest::params(5, ChannelMode::Signal, 7);
  void* handle = nullptr;
  _OpStatus status{};
  ASSERT_EQ(createSignalProcessParamPelmora(reinterpret_cast<const uint8_t*>(&param), &handle, &status), 1);
  // Two packets of two samples each, every channel present; a partial third.
  Bytes raw;
  for (std::uint32_t packet = 0; packet < 2; ++packet) {
    const std::uint32_t first = packet * 2;
    // Twelve header bytes: number (low byte first), sample count 2, resistance mode 0, a 24-bit
    // channel mask with every bit set, three zeros. With two samples of 1 + 24 * 3 bytes, a packet
    // takes 158 bytes.
    raw.insert(raw.end(), {static_cast<std::uint8_t>(first), 0, 0, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0});
    for (int sample = 0; sample < 2; ++sample) {
      raw.push_back(static_cast<std::uint8_t>(sample == 1 ? 5 : 0));  // marker
      // Channel c holds the count c + 1, so decoded values are positive and cannot equal the -1.0
      // fill of the storage.
      for (int c = 0; c < 24; ++c) raw.insert(raw.end(), {static_cast<std::uint8_t>(c + 1), 0, 0});
    }
  }
  const auto whole = raw.size();
  raw.insert(raw.end(), {9, 0, 0, 0, 2, 0, 0xFF});

  std::vector<double> storage(3 * 24, -1.0);
  // The third field is the capacity of each sample array on entry and the number written on
  // return. The first record has room for only four channels.
  _SignalChannelsData signals[3] = {
      {0, 0, 4, storage.data()}, {0, 0, 24, storage.data() + 24}, {0, 0, 24, storage.data() + 48}};
  auto length = static_cast<uint32_t>(raw.size());
  uint32_t signalCount = 3;
  uint32_t skipped = 7;
  ASSERT_EQ(parseRawSignalPelmora(raw.data(), &length, handle, signals, &signalCount, nullptr, &skipped, &status), 1);
  // The length returns the bytes consumed: 316 of the 323 passed, leaving the 7-byte tail to the
  // caller.
  EXPECT_EQ(length, whole);
  EXPECT_EQ(signalCount, 3u);  // four records, room for three
  EXPECT_EQ(skipped, 7u);      // no array: untouched
  EXPECT_EQ(signals[0].SzSamples, 4u);
  EXPECT_EQ(storage[4], -1.0);  // nothing past the capacity
  EXPECT_EQ(signals[1].SzSamples, 24u);
  EXPECT_EQ(signals[1].Marker, 5);
  // The third record is the first sample of the second packet; the fourth record had no place.
  EXPECT_EQ(signals[2].PackNum, 2u);
  EXPECT_GT(storage[0], 0.0);
  removeSignalProcessParamPelmora(handle);
}

}  // namespace
}  // namespace pelmora_sensor_test
