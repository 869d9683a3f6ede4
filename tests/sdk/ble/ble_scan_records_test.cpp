/*
 * Checks how serial number, product code and pairing flag are read from the manufacturer data of a
 * DeviceInfo, and how the advertised parameters are turned into text. Most tests build raw
 * sections, wrap them with record() and call the advertised... readers, which return false when no
 * usable section is found. The expected results fix the layout of both section versions, the
 * checksum rule and the order in which sections are tried.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devices/transport/ble/ble_scan_records.h"

namespace {

using namespace TsDevice::BLE;
using Companies = DeviceParamManufacturerData::Companies;

// Read by offset: 0x08 counts the bytes that follow, 0x01 is the version, 39 30 00 the serial,
// 0x49 0x02 the product code, 0x01 the pairing flag and 0x42 the checksum.
const ByteSequence kReference{0x08, 0x01, 0x39, 0x30, 0x00, 0x49, 0x02, 0x01, 0x42};

// Only the manufacturer data varies between tests. The fixed rssi of -60 and flags of 6 are read
// back by the copy test at the end.
DeviceInfo record(Companies companies) {
  TsDevice::DeviceParamMap params{
      {"ServicesUUIDs", std::make_shared<DeviceParamServicesUUID>(std::vector<TsDevice::Utility::UUID>{})},
      {"DataSections", std::make_shared<DeviceParamDataSections>(std::vector<ByteSequence>{})},
      {"ManufacturerData", std::make_shared<DeviceParamManufacturerData>(std::move(companies))}};
  return DeviceInfo(std::make_shared<DeviceId>("01:02:03:04:05:06"), "Band", params, -60, std::chrono::nanoseconds(5),
                    6);
}

// A valid version-1 section with the given serial bytes, code and flag, checksum fixed.
ByteSequence section(std::uint8_t serial0, std::uint8_t family, std::uint8_t flag) {
  ByteSequence bytes{0x08, 0x01, serial0, 0x00, 0x00, family, 0x02, flag, 0x00};
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 8; ++i) sum += bytes[i];
  // The whole section must sum to zero modulo 256. For serial byte 1, 'A' and flag 0 the first
  // eight bytes give 0x4D, so the checksum is 0xB3.
  bytes[8] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  return bytes;
}

void expectDecoded(const DeviceInfo& info, const std::string& serial, std::uint8_t family, std::uint8_t model,
                   bool pairing) {
  std::string gotSerial;
  std::uint8_t gotFamily = 0, gotModel = 0;
  // Starts as the opposite of the expected flag, so a reader that returns true without writing its
  // output is caught.
  bool gotPairing = !pairing;
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_TRUE(advertisedSerialNumber(info, gotSerial));
  ASSERT_TRUE(advertisedProductCode(info, gotFamily, gotModel));
  ASSERT_TRUE(advertisedPairingFlag(info, gotPairing));
  EXPECT_EQ(gotSerial, serial);
  EXPECT_EQ(gotFamily, family);
  EXPECT_EQ(gotModel, model);
  EXPECT_EQ(gotPairing, pairing);
}

TEST(BleScanRecords, ReferenceSectionDecodes) {
  // The serial is little-endian: 39 30 00 is 0x003039, or 12345, padded to six digits.
  expectDecoded(record({{0xFFFF, {kReference}}}), "012345", 'I', 0x02, true);
}

TEST(BleScanRecords, InvalidSectionsAreSkipped) {
  auto badChecksum = kReference;
  badChecksum[8] = 0x43;
  auto version3 = section(1, 'A', 0);
  version3[1] = 3;
  // Raising the version by 2 and lowering the checksum by 2 keeps the sum valid, so the version is
  // the only reason to reject this section.
  version3[8] = static_cast<std::uint8_t>(version3[8] - 2);
  // The first byte announces nine following bytes, but there are eight.
  const ByteSequence lengthTooBig{0x09, 0x01, 0x39, 0x30, 0x00, 0x49, 0x02, 0x01, 0x42};
  for (const auto& bad : {badChecksum, version3, lengthTooBig, ByteSequence{}}) {
    std::uint8_t family = 0, model = 0;
    // On failure the output keeps its old value; the next call shows that a bad section does not
    // hide a valid one after it.
    EXPECT_FALSE(advertisedProductCode(record({{0xFFFF, {bad, bad}}}), family, model));
    EXPECT_EQ(family, 0);
    EXPECT_TRUE(advertisedProductCode(record({{0xFFFF, {bad, kReference}}}), family, model));
  }
}

TEST(BleScanRecords, CompanyAndListOrderDecideWhichSectionWins) {
  std::uint8_t family = 0, model = 0;
  ASSERT_TRUE(
      advertisedProductCode(record({{0xFFFE, {section(1, 'B', 0)}}, {0xFFFF, {section(1, 'A', 0)}}}), family, model));
  // Company 0xFFFF wins although 0xFFFE is given first. Within one company the first valid section
  // counts, and 0xFFFE is used when 0xFFFF is absent.
  EXPECT_EQ(family, 'A');
  ASSERT_TRUE(advertisedProductCode(record({{0xFFFF, {section(1, 'C', 0), section(1, 'D', 0)}}}), family, model));
  EXPECT_EQ(family, 'C');
  ASSERT_TRUE(advertisedProductCode(record({{0xFFFE, {section(1, 'E', 0)}}}), family, model));
  EXPECT_EQ(family, 'E');
}

TEST(BleScanRecords, SerialNumberFallsBackToASingleShortSection) {
  std::string serial = "untouched";
  EXPECT_TRUE(advertisedSerialNumber(record({{0xFFFF, {{0x39, 0x30, 0x00}}}}), serial));
  EXPECT_EQ(serial, "012345");
  serial = "untouched";
  // Two short sections are ambiguous, so neither is taken and the output stays as it was.
  EXPECT_FALSE(advertisedSerialNumber(record({{0xFFFF, {{0x39, 0x30, 0x00}, {0x01, 0x02, 0x03}}}}), serial));
  EXPECT_EQ(serial, "untouched");
  bool pairing = true;
  EXPECT_FALSE(advertisedPairingFlag(record({{0xFFFF, {{0x39, 0x30, 0x00}}}}), pairing));
}

TEST(BleScanRecords, VersionTwoCarriesAHexSerial) {
  // length byte 9, version 2, serial EF BE AD DE, code 'N' 7, flag byte 01, checksum
  ByteSequence bytes{0x09, 0x02, 0xEF, 0xBE, 0xAD, 0xDE, 'N', 0x07, 0x01, 0x00};
  std::uint32_t sum = 0;
  // Sums everything but the checksum byte: 0x399 here, whose low byte 0x99 gives the checksum
  // 0x67.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
  bytes.back() = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  // Version 2 prints its four little-endian serial bytes as hex, so EF BE AD DE becomes DEADBEEF.
  expectDecoded(record({{0xFFFF, {bytes}}}), "DEADBEEF", 'N', 7, true);
}

TEST(BleScanRecords, TextForms) {
  // The company number is decimal and each byte is written as a raw character; " <>  " separates
  // sections of one company, a line break separates companies.
  EXPECT_EQ(DeviceParamManufacturerData({{65535, {{0x41, 0x42}, {0x43}}}}).toString(), "[65535][A B <>  C]");
  EXPECT_EQ(DeviceParamManufacturerData({{1, {{0x41}}}, {2, {{0x42}}}}).toString(), "[1][A]\n[2][B]");
  EXPECT_EQ(DeviceParamDataSections({{0x41, 0x42}, {0x43}}).toString(), "A B\nC");
  EXPECT_EQ(DeviceParamServicesUUID({TsDevice::Utility::UUID("0000180a-0000-1000-8000-00805f9b34fb"),
                                     TsDevice::Utility::UUID("0000180F-0000-1000-8000-00805F9B34FB")})
                .toString(),
            "0000180A-0000-1000-8000-00805F9B34FB\n0000180F-0000-1000-8000-00805F9B34FB");
  EXPECT_EQ(DeviceParamServicesUUID({}).toString(), "");
}

TEST(BleScanRecords, CopiesShareIdentityAndParameters) {
  const auto original = record({});
  const DeviceInfo copy = original;
  // Both comparisons are between pointers: a copy refers to the same id and parameter objects
  // instead of cloning them.
  EXPECT_EQ(copy.id(), original.id());
  EXPECT_EQ(copy.params().at("DataSections"), original.params().at("DataSections"));
  EXPECT_EQ(copy.rssi(), -60);
  EXPECT_EQ(copy.advertisementFlags(), 6);
}

}  // namespace
