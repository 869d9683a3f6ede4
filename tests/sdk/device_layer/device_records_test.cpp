/*
 * Checks the value types that identify devices and channels on both transports: Bluetooth
 * addresses as text and as integers, serial port identities and parameters as text, and lookups in
 * nested channel maps. Each test builds its own values and compares results directly, so there is
 * no shared state and no order between tests. Address parsing is covered by two tables, one of
 * accepted texts with their normalised form and one of refused texts with the exact message.
 */
#include "devices/transport/device_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "devices/transport/ble_channel.h"
#include "support/fake_ble_channel.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace device_records_test {
namespace {

using namespace TsDevice;
using TsDevice::Utility::UUID;

// Each row goes from text to address and back, so the second column is the normalised form: upper
// case, two digits per octet. Missing octets read as 0, so 1:2:3 ends in three zero octets, and
// text after the sixth octet is ignored. An octet ends at its first character that is no hex
// digit, so 1G gives 01; leading blanks, a plus sign and 0x pass as std::stoul accepts them in
// base 16.
TEST(DeviceAddressText, ParsesTheAddressTable) {
  struct Case {
    const char* text;
    const char* address;
  };
  const Case cases[] = {
      {"0a:1b:2c:3d:4e:5f", "0A:1B:2C:3D:4E:5F"},
      {"0A:1B:2C:3D:4E:5F", "0A:1B:2C:3D:4E:5F"},
      {"1:2:3", "01:02:03:00:00:00"},
      {"A:B:C:D:E:F:12", "0A:0B:0C:0D:0E:0F"},
      {":::::", "00:00:00:00:00:00"},
      {"1G:00:00:00:00:00", "01:00:00:00:00:00"},
      {" f:+1:0x:00:00:00", "0F:01:00:00:00:00"},
      {"", "00:00:00:00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BLE::deviceAddressText(BLE::parseDeviceAddress(c.text)), c.address);
  }
  // The first octet of the text is the most significant byte: 0A lands in bits 40 to 47.
  EXPECT_EQ(BLE::deviceAddressToUInt64(BLE::parseDeviceAddress("0A:1B:2C:3D:4E:5F")), 0x0A1B2C3D4E5Full);
  // An address has 48 bits, so the upper 16 bits of the integer, here FFFF, are dropped.
  EXPECT_EQ(BLE::deviceAddressText(BLE::deviceAddressFromUInt64(0xFFFF0A1B2C3D4E5Full)), "0A:1B:2C:3D:4E:5F");
}

// The message tells which check refused the text. For -1 the length is fine and std::stoul accepts
// the sign; the value wraps to 4294967295 and fails the range check instead.
TEST(DeviceAddressText, ReportsWhyATextIsNoAddress) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"0A1B2C3D4E5F", "Unable to parse address string: Wrong octet string length: 0A1B2C"},
      {"0A:1B:2C:3D:4E:XY", "Unable to parse address string: invalid stoul argument"},
      {"0A:-1:2C:3D:4E:5F", "Unable to parse address string: Wrong octet value being parsed: 4294967295"},
      {"0A:1B:2C:3D:4E:5F0", "Unable to parse address string: Wrong octet string length: 5F0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      BLE::parseDeviceAddress(c.text);
      // FAIL records the failure and returns from the test without throwing, so the handler below
      // cannot swallow it.
      FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_THROW(BLE::DeviceId("0A:1B:2C:3D:4E:XY"), std::invalid_argument);
}

TEST(DeviceIdentity, TextsOfBothTransports) {
  const BLE::DeviceId ble("0a:1b:2c:3d:4e:5f");
  EXPECT_EQ(ble.toString(), "0A:1B:2C:3D:4E:5F");
  EXPECT_TRUE(ble == BLE::DeviceId(BLE::deviceAddressFromUInt64(0x0A1B2C3D4E5Full)));
  // Equal ids must also hash alike; otherwise the set would keep both and its size would be 2.
  std::unordered_set<BLE::DeviceId> ids{ble, BLE::DeviceId("0A:1B:2C:3D:4E:5F")};
  EXPECT_EQ(ids.size(), 1u);

  // The two numbers print as four upper-case hex digits padded with zeros, so 0x00AB becomes 00AB,
  // while the port name keeps its case.
  EXPECT_EQ(SerialPortUSB::DeviceId(0x10C4, 0xEA60, "COM7", "X").toString(), "10C4::EA60::COM7::X");
  EXPECT_EQ(SerialPortUSB::DeviceId(0x00AB, 0x0001, "ttyUSB0", "").toString(), "00AB::0001::ttyUSB0::");
}

TEST(DeviceIdentity, SerialDeviceInfoSharesItsIdentity) {
  const SerialPortUSB::DeviceId id(0x10C4, 0xEA60, "COM7", "X");
  const SerialPortUSB::DeviceInfo info(id, "Ombrel",
                                       {{"BaudRate", std::make_shared<SerialPortUSB::DeviceParamBaudRate>(921600)}});
  EXPECT_EQ(info.id(), info.id());
  EXPECT_EQ(info.id()->toString(), "10C4::EA60::COM7::X");
  EXPECT_EQ(info.name(), "Ombrel");
  EXPECT_EQ(info.params().at("BaudRate")->toString(), "921600");
}

TEST(DeviceIdentity, SerialParameterTexts) {
  using namespace SerialPortUSB;
  struct Case {
    std::shared_ptr<IDeviceParam> param;
    const char* text;
  };
  // A code with no name of its own, such as 3 for flow control or -1 for stop bits, gives Unknown
  // instead of an exception.
  const Case cases[] = {
      {std::make_shared<DeviceParamBaudRate>(921600), "921600"},
      {std::make_shared<DeviceParamCharacterSize>(8), "8"},
      {std::make_shared<DeviceParamFlowControl>(0), "None"},
      {std::make_shared<DeviceParamFlowControl>(1), "Software"},
      {std::make_shared<DeviceParamFlowControl>(2), "Hardware"},
      {std::make_shared<DeviceParamFlowControl>(3), "Unknown"},
      {std::make_shared<DeviceParamParity>(1), "Odd"},
      {std::make_shared<DeviceParamParity>(2), "Even"},
      {std::make_shared<DeviceParamParity>(5), "Unknown"},
      {std::make_shared<DeviceParamStopBits>(0), "One"},
      {std::make_shared<DeviceParamStopBits>(1), "OnePointFive"},
      {std::make_shared<DeviceParamStopBits>(2), "Two"},
      {std::make_shared<DeviceParamStopBits>(-1), "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.param->toString(), c.text);
}

TEST(ChannelRecords, ModesAndIdentity) {
  const UUID service("0000180A-0000-1000-8000-00805F9B34FB");
  const UUID characteristic("00002a25-0000-1000-8000-00805f9b34fb");
  const BLE::RawChannelInfo writeOnly(service, characteristic, {ChannelMode::Write});
  EXPECT_FALSE(writeOnly.hasMode(ChannelMode::Notify));
  EXPECT_TRUE(writeOnly.hasMode(ChannelMode::Write));
  // The id is the characteristic's text in upper case, although it was given in lower case.
  EXPECT_EQ(writeOnly.id(), "00002A25-0000-1000-8000-00805F9B34FB");
  EXPECT_EQ(writeOnly.characteristicUuid(), characteristic);
  EXPECT_FALSE(BLE::RawChannelInfo(service, characteristic, {}).hasMode(ChannelMode::Read));

  const SerialPortUSB::RawChannelInfo serial("10C4::EA60::COM7::X",
                                             {ChannelMode::Read, ChannelMode::Write, ChannelMode::Notify});
  EXPECT_EQ(serial.modes(), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_TRUE(serial.hasMode(ChannelMode::Notify));
}

TEST(ChannelMaps, FindAndCopyReportAbsenceByTheirResult) {
  const UUID service("0000180A-0000-1000-8000-00805F9B34FB");
  const UUID other("0000180F-0000-1000-8000-00805F9B34FB");
  const UUID characteristic("00002A25-0000-1000-8000-00805F9B34FB");
  const UUID missing("00002A26-0000-1000-8000-00805F9B34FB");
  auto channel = std::make_shared<lumaro::test::FakeBLEChannel>(characteristic);
  const BLE::ServiceMap services{{service, {{characteristic, channel}}}};

  EXPECT_EQ(BLE::findChannel(services, service, characteristic), channel);
  // An unknown service and an unknown characteristic both give null, so a caller cannot tell from
  // the result which one was absent.
  EXPECT_EQ(BLE::findChannel(services, other, characteristic), nullptr);
  EXPECT_EQ(BLE::findChannel(services, service, missing), nullptr);
  EXPECT_EQ(BLE::copyChannelMap(services, service).size(), 1u);
  EXPECT_TRUE(BLE::copyChannelMap(services, other).empty());
}

}  // namespace
}  // namespace device_records_test
