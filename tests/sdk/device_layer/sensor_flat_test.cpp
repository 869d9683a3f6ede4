// The flat sensor functions without a device: argument checks, codes, the
// check value of the CRC and the record conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "devices/sensor/amplifier_sensors.h"
#include "devices/sensor/sensor_callbacks.h"
#include "devices/sensor/sensor_scanner.h"
#include "devices/sensor/sensor_wrap.h"
#include "devices/transport/ble/ble_scan_records.h"
#include "sdk/ble/ble_fixture.h"

namespace {

// Code 100 covers a missing array or a count that isn't positive, while 101 is for a usable array
// whose contents are refused. Each case expects a null scanner as well as the code and text in the
// status.
TEST(SensorFlat, CreateScannerRefusesBadArguments) {
  struct Case {
    std::vector<uint8_t> families;
    int32_t count;
    bool nullArray;
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {{}, 0, true, 100, "Invalid scan parameters are specified"},
      {{11}, 0, false, 100, "Invalid scan parameters are specified"},
      {{11}, -3, false, 100, "Invalid scan parameters are specified"},
      {{7, 200}, 2, false, 101, "Invalid sensor types are specified for the search"},
  };
  for (const auto& c : cases) {
    // A fresh status for each case keeps an earlier refusal from satisfying a later check.
    _OpStatus status{};
    EXPECT_EQ(createScanner(c.nullArray ? nullptr : c.families.data(), c.count, &status), nullptr);
    EXPECT_EQ(status.success, 0);
    EXPECT_EQ(status.errorCode, c.code);
    EXPECT_STREQ(status.message, c.text);
  }
}

TEST(SensorFlat, FlatFunctionsReportNullArgumentsInsteadOfUsingThem) {
  // One status serves the whole test, so each refusal has to overwrite the code left by the call
  // before it.
  _OpStatus status{};
  EXPECT_EQ(sensorsScanner(nullptr, nullptr, nullptr, &status), 0);
  EXPECT_EQ(status.errorCode, 105u);
  EXPECT_EQ(startScanner(nullptr, &status, 0), 0);
  EXPECT_EQ(status.errorCode, 103u);
  EXPECT_EQ(stopScanner(nullptr, &status), 0);
  EXPECT_EQ(status.errorCode, 104u);
  void* handle = nullptr;
  EXPECT_EQ(addSensorsCallbackScanner(nullptr, nullptr, &handle, nullptr, &status), 0);
  EXPECT_STREQ(status.message, "scanner == nullptr");
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(createSensor(nullptr, nullptr, &status), nullptr);
  EXPECT_EQ(status.errorCode, 106u);
  EXPECT_EQ(connectSensor(nullptr, &status), 0);
  EXPECT_EQ(status.errorCode, 110u);
  EXPECT_EQ(disconnectSensor(nullptr, &status), 0);
  EXPECT_EQ(status.errorCode, 111u);
  EXPECT_EQ(execCommandSensor(nullptr, 0, &status), 0);
  EXPECT_EQ(status.errorCode, 118u);
  EXPECT_EQ(pingTindra(nullptr, 1, &status), 0);
  EXPECT_EQ(status.errorCode, 118u);
  // These two getters take no status, so a null sensor shows only in the returned value.
  EXPECT_EQ(getFamilySensor(nullptr), SensorFamilyUnknown);
  EXPECT_EQ(getChannelsCountSensor(nullptr), 0);
  int8_t out[4];
  int32_t count = 4;
  EXPECT_EQ(getCommandsSensor(nullptr, out, &count, &status), 0);
  EXPECT_EQ(status.errorCode, 114u);
  EXPECT_EQ(getFeaturesSensor(nullptr, out, &count, &status), 0);
  EXPECT_EQ(status.errorCode, 112u);
  EXPECT_EQ(getParametersSensor(nullptr, nullptr, &count, &status), 0);
  EXPECT_EQ(status.errorCode, 116u);
  EXPECT_EQ(addBatteryCallback(nullptr, nullptr, &handle, nullptr, &status), 0);
  EXPECT_EQ(status.errorCode, 123u);
  EXPECT_EQ(isSupportedCommandSensor(nullptr, 0), 0);
  // The remove and free functions return nothing to check; the test only requires that they accept
  // null and come back.
  removeBatteryCallback(nullptr);
  removeMEMSDataCallback(nullptr);
  removeSensorsCallbackScanner(nullptr);
  freeSensor(nullptr);
  freeScanner(nullptr);
}

// A record that fills every text to its last byte, as a caller's own buffer
// may: nothing past the record's end is read (the sanitizer pass shows it).
class SensorFlatRecords : public lumaro::test::BleRadioTest {};

TEST_F(SensorFlatRecords, CreateSensorReadsNoTextPastItsField) {
  for (const uint8_t family :
       {SensorFamilyHeadband, SensorFamilyHeadphones, SensorFamilyHeadphones2, SensorFamilyPelmora}) {
    SCOPED_TRACE(static_cast<int>(family));
    _OpStatus status{};
    _SensorScanner* scanner = drive([&] { return createScanner(&family, 1, &status); });
    ASSERT_NE(scanner, nullptr) << status.message;
    // A heap block of exactly one record, so a read past its last byte leaves the allocation,
    // where a sanitizer can notice it.
    auto info = std::make_unique<_SensorInfo>();
    // Leaves no terminator in any text field. The family is set afterwards because the fill
    // overwrites it too, and it has to match the one the scanner was created for.
    std::memset(info.get(), 'A', sizeof(_SensorInfo));
    info->family = family;
    EXPECT_EQ(drive([&] { return createSensor(scanner, info.get(), &status); }), nullptr);
    EXPECT_EQ(status.success, 0);
    EXPECT_EQ(status.errorCode, 107u) << status.message;  // not an address
    freeScanner(scanner);
  }
}

TEST(SensorFlat, Crc32GivesTheStandardCheckValue) {
  const char* check = "123456789";
  // Starts at a value that none of the expected results has, so a call that left the output
  // untouched would fail the check.
  uint32_t out = 1;
  EXPECT_EQ(calcCRC32(reinterpret_cast<const uint8_t*>(check), 9, &out), 0xCBF43926u);
  EXPECT_EQ(out, 0xCBF43926u);
  // A length of zero gives a CRC of 0, and the negative length below is treated the same way, with
  // 0 also written to the output.
  EXPECT_EQ(calcCRC32(reinterpret_cast<const uint8_t*>(check), 0, &out), 0u);
  EXPECT_EQ(out, 0u);
  out = 1;
  EXPECT_EQ(calcCRC32(reinterpret_cast<const uint8_t*>(check), -5, &out), 0u);
  EXPECT_EQ(out, 0u);
  // A null input gives 0 even with a positive length, and the output pointer may be null too.
  EXPECT_EQ(calcCRC32(nullptr, 9, nullptr), 0u);
}

// An advertisement record carrying the maker's data: family marker, model, flags.
std::shared_ptr<TsDevice::BLE::DeviceInfo> advertised(std::uint8_t type, std::uint8_t model, std::string name) {
  using namespace TsDevice::BLE;
  // Version 0, serial (3 bytes little-endian), type, model, flags, checksum making the sum 0.
  ByteSequence data{0x00, 0x2A, 0x00, 0x00, type, model, 0x00};
  std::uint8_t sum = 0;
  for (auto byte : data) sum = static_cast<std::uint8_t>(sum + byte);
  // Unsigned wraparound gives the byte that brings the total to 0 modulo 256. For type 'P' and
  // model 1 the sum is 0x2A + 0x50 + 0x01 = 0x7B, so 0x85 is appended and the total is 0x100,
  // which is 0 in a byte.
  data.push_back(static_cast<std::uint8_t>(-sum));
  TsDevice::DeviceParamMap params;
  params["ManufacturerData"] =
      std::make_shared<DeviceParamManufacturerData>(DeviceParamManufacturerData::Companies{{0xFFFF, {data}}});
  return std::make_shared<DeviceInfo>(std::make_shared<DeviceId>(std::string("00:C0:FF:EE:00:01")), std::move(name),
                                      std::move(params), -40, std::chrono::nanoseconds(0), 0x06);
}

// Converts built advertisements with toSensorInfo and checks the family chosen from the type
// letter, along with the address, name and serial number copied beside it.
TEST(SensorFlat, AdvertisementMarkersGiveTheFamily) {
  struct Case {
    char type;
    std::uint8_t model;
    std::uint8_t family;
  };
  // For 'I' the model takes part in the choice: 0 gives family 5 and 3 gives family 6. The letter
  // 'Z' gives 0, yet its other fields are still filled in.
  const Case cases[] = {{'I', 0, 5}, {'I', 3, 6}, {'P', 1, 11}, {'d', 2, 14}, {'C', 0, 7},
                        {'D', 0, 8}, {'E', 0, 9}, {'H', 0, 10}, {'Q', 0, 12}, {'Z', 0, 0}};
  for (const auto& c : cases) {
    const auto info = TsDevice::Sensor::toSensorInfo(*advertised(static_cast<std::uint8_t>(c.type), c.model, "Dev"));
    // The model is cast to int because a uint8_t would be printed as a character.
    EXPECT_EQ(info.family, c.family) << c.type << int(c.model);
    EXPECT_STREQ(info.address, "00:C0:FF:EE:00:01");
    EXPECT_STREQ(info.name, "Dev");
    // The serial bytes 2A 00 00 are read little-endian as 42 and padded with zeros to six digits.
    EXPECT_STREQ(info.serialNumber, "000042");
  }
  // A name of 300 characters is cut to 255 and still ends in a terminator, which strlen depends
  // on; the model still comes through.
  const auto headband = TsDevice::Sensor::toSensorInfo(*advertised('P', 1, std::string(300, 'n')));
  EXPECT_EQ(std::strlen(headband.name), 255u);
  EXPECT_EQ(headband.model, 1);
}

}  // namespace
