/*
 * Checks the conversions from platform values to text: status codes to names, GUIDs to UUIDs,
 * UTF-16 to UTF-8, and raw names to a form fit for the log.
 */
#include <gtest/gtest.h>

#include <string>

#include "devices/transport/ble/ble_texts.h"
#include "devices/transport/sim/sim_radio.h"

namespace {

using namespace TsDevice::BLE;

TEST(BleTexts, GattStatusNamesAndCodes) {
  const struct {
    std::int32_t status;
    const char* text;
  } cases[] = {{0, "Success"},      {1, "Unreachable"}, {2, "ProtocolError"},
               {3, "AccessDenied"}, {7, "[code]: [7]"}, {-5, "[code]: [-5]"}};
  for (const auto& c : cases) EXPECT_EQ(gattStatusText(c.status), c.text) << c.status;
}

TEST(BleTexts, PairingStatusNamesAndUnsignedCodes) {
  const struct {
    std::int32_t status;
    const char* text;
  } cases[] = {{0, "Paired"},
               {1, "NotReadyToPair"},
               {7, "AuthenticationTimeout"},
               {11, "ProtectionLevelCouldNotBeMet"},
               {17, "RejectedByHandler"},
               {19, "Failed"},
               {20, "20"},
               {25, "25"},
               {-1, "4294967295"}};
  for (const auto& c : cases) EXPECT_EQ(pairingStatusText(c.status), c.text) << c.status;
}

TEST(BleTexts, GuidBytesFollowTheTextOrder) {
  Platform::Guid guid{0x0000180A, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
  const auto uuid = guidToUUID(guid);
  // The numeric fields come out high byte first, so 0x0000180A gives 00 00 18 0A. Copying the
  // struct's memory on a little-endian machine would reverse them.
  const TsDevice::Utility::UUID::Bytes expected{0x00, 0x00, 0x18, 0x0A, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  EXPECT_EQ(uuid.bytes(), expected);
  const char* text = "6E400001-B5A3-F393-E0A9-E50E24DCCA9E";
  EXPECT_EQ(guidToUUID(Sim::guidFromText(text)).toString(), text);
}

TEST(BleTexts, WideTextBecomesUtf8) {
  EXPECT_EQ(wideToUtf8(u""), "");
  EXPECT_EQ(wideToUtf8(u"Band \u00E9 \u4E2D"), "Band \xC3\xA9 \xE4\xB8\xAD");
}

TEST(BleTexts, LogTextEscapesControlBytes) {
  // The backslash is escaped as well, so a name containing a literal "\x0A" cannot pass for an
  // escaped line break. Bytes of multi-byte UTF-8 characters stay unchanged.
  EXPECT_EQ(escapeForLog("Band\n2\x1B[31m\\"), "Band\\x0A2\\x1B[31m\\x5C");
  EXPECT_EQ(escapeForLog("plain \xC3\xA9"), "plain \xC3\xA9");
}

}  // namespace
