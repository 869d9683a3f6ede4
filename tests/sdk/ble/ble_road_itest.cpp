/*
 * Takes one simulated amplifier through a whole session over a radio with latency and loss. The
 * scanner first merges advertisement and scan response into one published record; the test then
 * uses that record's id to open and pair the device. Notifications, a read and a write follow,
 * then a dropped link, a reconnect, a disconnect and finally expiry from the list. The stages run
 * in order and build on each other: the channels and subscriptions made after opening are the ones
 * checked after the reconnect.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/transport/ble/ble_scanner.h"
#include "devices/transport/device_info_strings.h"
#include "sdk/ble/ble_fixture.h"
#include "support/wait_counter.h"

namespace {

using namespace TsDevice::BLE;
using lumaro::test::guid;
using Bytes = std::vector<std::uint8_t>;
using DeviceList = std::vector<std::shared_ptr<DeviceInfo>>;
using TsDevice::Utility::UUID;

// The same texts go through guid() on the simulated side and UUID() on the device side, so a
// lookup succeeds only if both conversions agree.
const char* kService = "6E400001-B5A3-F393-E0A9-E50E24DCCA9E";
const char* kCommand = "6E400002-B5A3-F393-E0A9-E50E24DCCA9E";
const char* kData = "6E400003-B5A3-F393-E0A9-E50E24DCCA9E";
const char* kInfoService = "0000180A-0000-1000-8000-00805F9B34FB";
const char* kFirmware = "00002A26-0000-1000-8000-00805F9B34FB";

// A valid maker section: serial 012345, the given product code, pairing flag set.
Bytes makerSection(std::uint8_t family) {
  Bytes bytes{0x08, 0x01, 0x39, 0x30, 0x00, family, 0x02, 0x01, 0x00};
  unsigned sum = 0;
  for (std::size_t i = 0; i < 8; ++i) sum += bytes[i];
  // Makes all nine bytes add up to zero modulo 256. For 'I' the first eight sum to 0xBE, so the
  // last is 0x42; the cast turns 0x100 into 0 when the sum's low byte is already zero.
  bytes[8] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  return bytes;
}

// Leaves the address unset; the id checked later is the one given to peripheral().
Platform::Advertisement advertisement(std::u16string name, std::uint32_t flags, std::uint8_t family) {
  Platform::Advertisement adv;
  adv.rssi = -60;
  adv.localName = std::move(name);
  adv.flags = flags;
  adv.manufacturerData.push_back({0xFFFF, makerSection(family)});
  return adv;
}

class BleRoadTest : public lumaro::test::BleRadioTest {};

TEST_F(BleRoadTest, ScanOpenUseDropReconnectAndExpire) {
  radio_.setLatency(std::chrono::milliseconds(2));
  radio_.setLoss(0.3, 7);

  // The wanted amplifier: its name comes only in the scan response; it asks to be paired.
  auto amp = peripheral(0x00A0B0C0D0E1, u"Band 7");
  // With requireName set, this nameless advertisement cannot get the device listed by itself; the
  // record has to take its name from the scan response.
  amp->setAdvertisement(advertisement(u"", 0x06, 'I'));
  Platform::Advertisement response;
  response.localName = std::u16string(u"Band 7");
  amp->setScanResponse(response);
  amp->setPairing(true, false);
  amp->addCharacteristic(guid(kService), guid(kData), Platform::NotifyBit);
  amp->addCharacteristic(guid(kService), guid(kCommand), Platform::WriteBit);
  amp->addCharacteristic(guid(kInfoService), guid(kFirmware), Platform::ReadBit);
  // The zero byte ends the text for the reader: the expected string is "1.2", without the trailing
  // 'A'.
  amp->setValue(guid(kFirmware), {'1', '.', '2', 0x00, 'A'});
  // A wrong product code, and one that is neither discoverable nor paired.
  peripheral(0x00A0B0C0D0E2, u"Band X")->setAdvertisement(advertisement(u"Band X", 0x06, 'X'));
  // Name and product code both match here, so the pairing check alone must keep this one out.
  peripheral(0x00A0B0C0D0E3, u"Band 9")->setAdvertisement(advertisement(u"Band 9", 0x00, 'I'));

  _ScanParam param;
  param.scanMode = 0;
  param.requireName = true;
  param.checkPairing = true;
  param.deviceTimeoutSeconds = 5;
  // The lower-case pattern has to find "Band 7", so the match ignores case.
  param.filters = {{.namePattern = "band", .productCodeByte0 = 'I'}};
  const auto scanner = drive([&] { return createScan(param); });
  // What the subscribers saw, shared with them: a delivery may still run when the test ends.
  struct Seen {
    lumaro::test::WaitCounter published;
    DeviceList lastList;
    lumaro::test::WaitCounter values;
    Bytes lastValue;
  };
  const auto seen = std::make_shared<Seen>();
  auto& published = seen->published;
  auto& lastList = seen->lastList;
  auto onList = std::make_shared<DevicesBus::Function>([seen](const DeviceList& list) {
    seen->lastList = list;
    seen->published.add();
  });
  // Subscribed before the start, so the first published list cannot be missed.
  scanner->devicesBus().subscribe(onList);
  scanner->start();

  // The pairing query of the scanner waits out the radio's latency on the clock.
  const auto round = [&] {
    drive([&] {
      radio_.advertiseAll();
      radio_.settle();
      return 0;
    });
  };
  // Loss can swallow a round, so rounds repeat until the first list arrives, at most 50 times.
  for (int n = 0; n < 50 && published.value() == 0; ++n) round();
  // Five more rounds give the two unwanted peripherals further chances to be heard and repeat the
  // amplifier. The count must still be 1, because hearing a listed device again publishes nothing.
  for (int n = 0; n < 5; ++n) round();
  ASSERT_EQ(published.value(), 1);
  ASSERT_EQ(lastList.size(), 1u);
  EXPECT_EQ(lastList[0]->name(), "Band 7");
  EXPECT_EQ(lastList[0]->id()->toString(), "00:A0:B0:C0:D0:E1");

  // Open with pairing, discover, then use every kind of channel.
  const auto device = drive([&] { return scanner->createDevice(lastList[0]->id(), PairingParam{true}); });
  ASSERT_TRUE(device);
  EXPECT_TRUE(amp->isPaired());
  const auto data = findChannel(device->channels(), UUID(kService), UUID(kData));
  const auto command = findChannel(device->channels(), UUID(kService), UUID(kCommand));
  ASSERT_TRUE(data && command);

  auto& values = seen->values;
  auto& lastValue = seen->lastValue;
  auto onValue = std::make_shared<IBLEChannel::NotificationBus::Function>([seen](const Bytes& value) {
    seen->lastValue = value;
    seen->values.add();
  });
  // The subscriber is in place before notifications are switched on, so the first value has a
  // receiver.
  data->eventBus().lock()->subscribe(onValue);
  drive([&] {
    data->startNotify();
    return 0;
  });
  amp->notify(guid(kData), {1, 2, 3});
  values.waitFor(1);

  std::string firmware;
  EXPECT_TRUE(drive([&] {
    return TsDevice::readDeviceInfoString(copyChannelMap(device->channels(), UUID(kInfoService)), firmware);
  }));
  EXPECT_EQ(firmware, "1.2");
  EXPECT_TRUE(drive([&] { return command->write({0x5A}); }));
  EXPECT_EQ(amp->writes(guid(kCommand)), (std::vector<Bytes>{{0x5A}}));

  // The link drops: the device reports it, then reconnects into the same channels.
  auto changes = std::make_shared<lumaro::test::WaitCounter>();
  auto onChange = std::make_shared<TsDevice::ConnectionStateBus::Function>([changes] { changes->add(); });
  device->connectionStateBus().lock()->subscribe(onChange);
  amp->dropLink();
  changes->waitFor(1);
  EXPECT_EQ(device->connectionState(), 1);

  drive([&] {
    device->connect();
    return 0;
  });
  EXPECT_EQ(device->connectionState(), 0);
  // Equal pointers mean the reconnect kept the channel objects. Handles and subscriptions taken
  // before the drop therefore still work, and {4, 5} arrives without a second startNotify.
  EXPECT_EQ(findChannel(device->channels(), UUID(kService), UUID(kData)), data);
  EXPECT_EQ(findChannel(device->channels(), UUID(kService), UUID(kCommand)), command);
  amp->notify(guid(kData), {4, 5});
  values.waitFor(2);
  EXPECT_EQ(lastValue, (Bytes{4, 5}));

  drive([&] {
    device->disconnect();
    return 0;
  });
  EXPECT_EQ(device->connectionState(), 1);
  EXPECT_FALSE(amp->linkUp());

  // The amplifier falls silent: it leaves the list, which is published once more.
  for (int second = 0; second < 8; ++second) clock_.Advance(std::chrono::seconds(1));
  published.waitFor(2);
  EXPECT_TRUE(lastList.empty());
  EXPECT_TRUE(scanner->devices().empty());
  EXPECT_EQ(published.value(), 2);
}

}  // namespace
