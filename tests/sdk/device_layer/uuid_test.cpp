/*
 * Checks the UUID value type from text to bytes and back: parsing accepts either case, keeps the
 * bytes in the order of the text, and throws on texts that do not give sixteen bytes. Equality and
 * the hash work on those bytes, so spelling does not matter when a UUID is a map key.
 */
#include "devices/sensor/uuid.h"

#include "devices/transport/device_info_strings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_map>

namespace {

using TsDevice::Utility::UUID;

TEST(DeviceUuid, ReadsEitherCaseAndWritesUpperCase) {
  const UUID lower("7e400001-b534-f393-68a9-e50e24dcca9e");
  const UUID upper("7E400001-B534-F393-68A9-E50E24DCCA9E");
  EXPECT_EQ(lower, upper);
  EXPECT_EQ(lower.toString(), "7E400001-B534-F393-68A9-E50E24DCCA9E");
  EXPECT_EQ(UUID(lower.toString()), lower);
}

TEST(DeviceUuid, KeepsTheBytesInTextOrder) {
  const UUID serial("00002A25-0000-1000-8000-00805F9B34FB");
  const UUID::Bytes expected = {0x00, 0x00, 0x2A, 0x25, 0x00, 0x00, 0x10, 0x00,
                                0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  EXPECT_EQ(serial.bytes(), expected);
}

TEST(DeviceUuid, BluetoothBaseIdentifiers) {
  EXPECT_EQ(TsDevice::BLE::kSerialNumberString, UUID("00002A25-0000-1000-8000-00805F9B34FB"));
  EXPECT_EQ(TsDevice::BLE::kDeviceInformationService.toString(), "0000180A-0000-1000-8000-00805F9B34FB");
  EXPECT_EQ(TsDevice::BLE::kFirmwareRevisionString.toString(), "00002A26-0000-1000-8000-00805F9B34FB");
}

TEST(DeviceUuid, RefusesTextsThatDoNotYieldSixteenBytes) {
  // The first text has all its digits but no hyphens, the second and third run out early, and the
  // last two hold characters that are not hexadecimal, at the end and at the start.
  for (const std::string text : {"7E400001B534F39368A9E50E24DCCA9E", "", "7E400001-B534-F393-68A9",
                                 "7E400001-B534-F393-68A9-E50E24DCCAXY", "XX400001-B534-F393-68A9-E50E24DCCA9E"}) {
    SCOPED_TRACE(text);
    try {
      UUID{text};
      FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "The UUID string is in an incorrect format");
    }
  }
  // Text after the sixteenth byte is ignored.
  EXPECT_EQ(UUID("7E400001-B534-F393-68A9-E50E24DCCA9E-and-more"), UUID("7E400001-B534-F393-68A9-E50E24DCCA9E"));
}

TEST(DeviceUuid, DiffersWhenAnyOneByteDiffers) {
  const UUID base("7E400001-B534-F393-68A9-E50E24DCCA9E");
  for (std::size_t i = 0; i < 16; ++i) {
    UUID::Bytes bytes = base.bytes();
    // Flipping just the lowest bit shows that the comparison looks at the whole of each byte.
    bytes[i] ^= 0x01;
    EXPECT_FALSE(UUID(bytes) == base) << "byte " << i;
  }
}

TEST(DeviceUuid, HashesBothHalvesThroughFnv1a) {
  // Reference computed by hand from the definition: halves 39190 and 42238, XOR 15848.
  EXPECT_EQ(std::hash<UUID>{}(UUID("7E400001-B534-F393-68A9-E50E24DCCA9E")), 0xa279c16567db85aeull);
  std::unordered_map<UUID, int> map;
  map[UUID("00002A25-0000-1000-8000-00805F9B34FB")] = 1;
  map[UUID("00002a26-0000-1000-8000-00805f9b34fb")] = 2;
  // The key was stored in upper case and is found in lower case; the two entries differ in their
  // fourth byte alone.
  EXPECT_EQ(map.at(UUID("00002a25-0000-1000-8000-00805f9b34fb")), 1);
  EXPECT_EQ(map.size(), 2u);
}

}  // namespace
