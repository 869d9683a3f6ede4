/*
 * Checks the path from raw characteristic bytes to a filled device record. The first tests cover
 * the pure conversions: code tables, integer decoding and the digit check. The later ones put fake
 * channels in a channel map, read strings from it, and let readDeviceInformation parse four of
 * them into a DeviceInfoRecord. They also fix what happens off the main path: which fields keep
 * their old value, which texts throw, how often a read is repeated and what the abort flag stops.
 */
#include "devices/protocols/device_information.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/device_info_strings.h"
#include "support/fake_ble_channel.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace device_information_test {
namespace {

using namespace TsDevice;
using lumaro::test::FakeBLEChannel;
using lumaro::test::FakeDeviceInformation;

// The serial field has no terminator when all its 16 characters are used, so the length is bounded
// by the field size.
std::string Serial(const DeviceInfoRecord& record) {
  return std::string(record.serialNumber, strnlen(record.serialNumber, sizeof record.serialNumber));
}

TEST(ValueMaps, CodeTables) {
  // In these tables the index is the code passed in and the entry is the expected result, compared
  // exactly. Gain code 6 gives 12, for example; the 11 entries cover codes 0 to 10, and code 11 is
  // the first that throws.
  const double gains[] = {1, 2, 3, 4, 6, 8, 12, 24, 5, 0.5, 0.25};
  // Unlike an unknown gain, an unknown rate or current code does not throw but gives 0. The
  // trailing zeros and the checks with 255 hold that.
  const double rates[] = {10, 20, 100, 125, 250, 500, 1000, 2000, 4000, 8000, 0, 0};
  const double currents[] = {0, 6e-09, 1.2e-08, 1.8e-08, 2.4e-08, 6e-06, 2.4e-05, 0, 0};
  // The device numbers its gains in another order: code 2, which is gain 3 in the table above,
  // becomes device code 6. Codes 7 and 8 have no device code of their own and give 0.
  const int gainCodes[] = {0, 1, 6, 2, 3, 4, 5, 0, 0};
  const int currentCodes[] = {0, 1, 2, 3, 4, 0, 0};
  const double accelerometer[] = {2, 4, 8, 16, 0};
  const double gyroscope[] = {250, 500, 1000, 2000, 0};
  for (std::uint8_t c = 0; c < std::size(gains); ++c) EXPECT_EQ(gainToValue(c), gains[c]) << int(c);
  for (std::uint8_t c = 0; c < std::size(rates); ++c) EXPECT_EQ(samplingFrequencyToHz(c), rates[c]) << int(c);
  for (std::uint8_t c = 0; c < std::size(currents); ++c) EXPECT_EQ(currentToValue(c), currents[c]) << int(c);
  for (std::uint8_t c = 0; c < std::size(gainCodes); ++c) EXPECT_EQ(gainToDeviceCode(c), gainCodes[c]) << int(c);
  for (std::uint8_t c = 0; c < std::size(currentCodes); ++c)
    EXPECT_EQ(currentToDeviceCode(c), currentCodes[c]) << int(c);
  for (std::uint8_t c = 0; c < std::size(accelerometer); ++c) {
    EXPECT_EQ(accelerometerSensitivityToValue(c), accelerometer[c]) << int(c);
    EXPECT_EQ(gyroscopeSensitivityToValue(c), gyroscope[c]) << int(c);
  }
  EXPECT_EQ(samplingFrequencyToHz(255), 0);
  EXPECT_EQ(currentToValue(255), 0);
  try {
    gainToValue(11);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unsupported gain value");
  }
  // The index is the sample width in bytes and the entry the largest signed value: 2 bytes give
  // 2^15 - 1 = 32767. Widths outside 1 to 4 give 1 rather than 0.
  const double widths[] = {1, 127, 32767, 8388607, 2147483647, 1};
  for (std::uint8_t w = 0; w < std::size(widths); ++w) EXPECT_EQ(maxSampleValue(w), widths[w]) << int(w);
  EXPECT_TRUE(byteToBool(2));
  EXPECT_FALSE(byteToBool(0));
}

TEST(ValueMaps, RawSampleBytes) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool littleEndian;
    std::int32_t value;
    std::uint32_t unsignedValue;
  };
  // For one to three bytes with the top bit set, the expected signed value is the raw one less the
  // all-ones value: 0x8000 gives 32768 - 65535 = -32767, and 0xFFFF gives 0. Four bytes are plain
  // two's complement, so all ones give -1. Lengths 0 and 5 give 0 from both readers.
  const Case cases[] = {
      {{0xFF, 0xFF}, true, 0, 0xFFFF},
      {{0x00, 0x80}, true, -32767, 0x8000},
      {{0x80, 0x00}, false, -32767, 0x8000},
      {{0x01, 0x00, 0x00, 0x80}, true, -2147483647, 0x80000001u},
      {{0xFF}, true, 0, 0xFF},
      {{0x80}, false, -127, 0x80},
      {{0x7F}, false, 127, 0x7F},
      {{0x12, 0x34, 0x56}, false, 0x123456, 0x123456},
      {{0x12, 0x34, 0x56}, true, 0x563412, 0x563412},
      {{0x00, 0x00, 0x80}, true, -8388607, 0x800000},
      {{0xFF, 0xFF, 0xFF, 0xFF}, false, -1, 0xFFFFFFFFu},
      {{1, 2, 3, 4, 5}, true, 0, 0},
      {{}, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // For the empty case data() may be null, so the readers must look at the length before they
    // touch a byte.
    EXPECT_EQ(readInt(c.bytes.data(), c.bytes.size(), c.littleEndian), c.value);
    EXPECT_EQ(readUInt(c.bytes.data(), c.bytes.size(), c.littleEndian), c.unsignedValue);
  }
}

// Only digits count: a leading zero is accepted, while a sign, a letter or an empty text is
// refused.
TEST(ValueMaps, DecimalNumbers) {
  EXPECT_TRUE(isDecimalNumber("0123"));
  EXPECT_FALSE(isDecimalNumber(""));
  EXPECT_FALSE(isDecimalNumber("12a"));
  EXPECT_FALSE(isDecimalNumber("-1"));
}

TEST(DeviceInformationStrings, CutAtTheFirstZeroByte) {
  auto firmware = std::make_shared<FakeBLEChannel>(BLE::kFirmwareRevisionString);
  const BLE::ChannelMap channels{{BLE::kFirmwareRevisionString, firmware}};
  std::string text = "before";
  // The text ends at the zero, so the last byte is dropped and "1.2" remains.
  firmware->setValue(std::vector<std::uint8_t>{0x31, 0x2E, 0x32, 0x00, 0x41});
  EXPECT_TRUE(readDeviceInfoString(channels, text));
  EXPECT_EQ(text, "1.2");
  firmware->setValue(std::string("2.5.11"));
  EXPECT_TRUE(readDeviceInfoString(channels, text));
  EXPECT_EQ(text, "2.5.11");
  // An empty value is reported as a failure, just like a failed read, and does not clear the text.
  firmware->setValue(std::vector<std::uint8_t>{});
  EXPECT_FALSE(readDeviceInfoString(channels, text));
  firmware->failReads();
  EXPECT_FALSE(readDeviceInfoString(channels, text));
  EXPECT_FALSE(readDeviceInfoString2(channels, text)) << "hardware revision is not in the map";
  EXPECT_FALSE(readDeviceInfoString3(channels, text));
  EXPECT_FALSE(readDeviceInfoString4(channels, text));
  // None of the five failed calls touched the caller's string, so it still holds the last good
  // value.
  EXPECT_EQ(text, "2.5.11");
}

TEST(DeviceInformation, FillsTheRecordFromTheFourStrings) {
  // The serial has 20 characters, four more than the record can hold.
  FakeDeviceInformation info("SN0123456789ABCDEFGH", "80.1", "3.2.1", "2.5.11");
  DeviceInfoRecord record;
  std::atomic<bool> abort{false};
  readDeviceInformation(info.channels(), record, abort);
  EXPECT_EQ(Serial(record), "SN0123456789ABCD") << "cut to 16 characters, no terminator";
  EXPECT_EQ(record.modelMajor, 80);
  EXPECT_EQ(record.modelMinor, 1);
  EXPECT_EQ(record.hardwareMajor, 3u);
  EXPECT_EQ(record.hardwareMinor, 2u);
  EXPECT_EQ(record.hardwarePatch, 1u);
  EXPECT_EQ(record.firmwareMajor, 2u);
  EXPECT_EQ(record.firmwareMinor, 5u);
  EXPECT_EQ(record.firmwarePatch, 11u);
}

TEST(DeviceInformation, ModelAndRevisionTexts) {
  struct Case {
    const char* model;
    const char* firmware;
    int modelMajor, modelMinor;
    unsigned firmwareMajor, firmwareMinor, firmwarePatch;
  };
  // The record starts at model 9.9 and firmware 9.9.9: fields a text does not set keep them.
  const Case cases[] = {
      {"80", "1.2.3", 80, 9, 1, 2, 3},    {"80.1", "7", 80, 1, 7, 9, 9},
      {"P80", "X", 9, 9, 9, 9, 9},        {"1-2", "4-5-6", 1, 9, 4, 9, 9},  // the scan needs the dots
      {"300.258", "1.2", 44, 2, 9, 9, 9},                                   // low 8 bits; two numbers are no revision
      {"123", "12 3", 123, 9, 9, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " / " + c.firmware);
    FakeDeviceInformation info("S", c.model, "1.0.0", c.firmware);
    DeviceInfoRecord record;
    record.modelMajor = record.modelMinor = 9;
    record.firmwareMajor = record.firmwareMinor = record.firmwarePatch = 9;
    std::atomic<bool> abort{false};
    // A text that does not fit is not an error here. "P80" leaves both model fields at 9, and
    // "300.258" is stored as 300 - 256 = 44 and 258 - 256 = 2.
    readDeviceInformation(info.channels(), record, abort);
    EXPECT_EQ(record.modelMajor, c.modelMajor);
    EXPECT_EQ(record.modelMinor, c.modelMinor);
    EXPECT_EQ(record.firmwareMajor, c.firmwareMajor);
    EXPECT_EQ(record.firmwareMinor, c.firmwareMinor);
    EXPECT_EQ(record.firmwarePatch, c.firmwarePatch);
  }
}

TEST(DeviceInformation, FailuresNameTheValue) {
  struct Case {
    const char* model;
    const char* hardware;
    const char* firmware;
    const char* message;
  };
  // One bad value per row, so the message shows which parse failed. A prefix throws here because
  // more numbers follow: "x1.2" throws, while "P80" in the test above was passed over.
  const Case cases[] = {
      {"1.0", "1.0.0", "v1.2.3", "Can not parse Firmware Revision"},
      {"1.0", "A1.2.3", "1.0.0", "Can not parse Hardware Revision"},
      {"x1.2", "1.0.0", "1.0.0", "Can not parse Model number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FakeDeviceInformation info("S", c.model, c.hardware, c.firmware);
    DeviceInfoRecord record;
    std::atomic<bool> abort{false};
    try {
      readDeviceInformation(info.channels(), record, abort);
      FAIL() << "no exception";
    } catch (const Utility::rt_exception& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.code(), 0);
    }
  }
}

TEST(DeviceInformation, TriesEachValueThreeTimes) {
  FakeDeviceInformation info("SN1", "1.0", "1.0.0", "1.0.0");
  // The first two reads fail and the third returns the stored "1.0", so success on the last
  // permitted try counts as success.
  info.model->scriptReads({std::nullopt, std::nullopt});
  DeviceInfoRecord record;
  std::atomic<bool> abort{false};
  readDeviceInformation(info.channels(), record, abort);
  EXPECT_EQ(info.model->readCount(), 3);
  EXPECT_EQ(record.modelMajor, 1);

  // Pointers to members let one loop break a different channel in each row.
  const struct {
    std::shared_ptr<FakeBLEChannel> FakeDeviceInformation::*channel;
    const char* message;
  } cases[] = {
      {&FakeDeviceInformation::serial, "Can not read Serial number"},
      {&FakeDeviceInformation::model, "Can not read Model number"},
      {&FakeDeviceInformation::hardware, "Can not read Hardware Revision"},
      {&FakeDeviceInformation::firmware, "Can not read Firmware Revision"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A new fake per row starts its read counts at zero and has just one failing channel, so the
    // count of 3 belongs to that value alone.
    FakeDeviceInformation failing("SN1", "1.0", "1.0.0", "1.0.0");
    (failing.*c.channel)->failReads();
    try {
      readDeviceInformation(failing.channels(), record, abort);
      FAIL() << "no exception";
    } catch (const Utility::rt_exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ((failing.*c.channel)->readCount(), 3);
  }
}

TEST(DeviceInformation, AbortFlagEndsTheReadWithoutError) {
  FakeDeviceInformation info("SN1", "1.0", "1.0.0", "1.0.0");
  DeviceInfoRecord record;
  // Copies three letters without a terminator. The comparison below gives "OLD" only because a new
  // record starts zeroed.
  std::memcpy(record.serialNumber, "OLD", 3);
  std::atomic<bool> abort{true};
  EXPECT_NO_THROW(readDeviceInformation(info.channels(), record, abort));
  // The flag is already set on entry, so not even the first value is read. The caller gets no
  // exception and must look at its own flag to tell an aborted read from a full one.
  EXPECT_EQ(info.serial->readCount(), 0);
  EXPECT_EQ(Serial(record), "OLD");
}

}  // namespace
}  // namespace device_information_test
