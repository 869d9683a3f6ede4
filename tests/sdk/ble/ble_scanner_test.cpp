/*
 * Feeds hand-made advertisements straight into a scanner on the simulated radio and checks which
 * devices it lists, when it publishes and when it forgets. The fixture's scan() creates and starts
 * a scanner whose lists land in lastList_ and published_. The manual clock drives expiry, so a
 * test decides exactly how long a device stays silent. Other cases cover the limit on remembered
 * devices, the adapter's states and a null id.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/ble/ble_scanner.h"
#include "sdk/ble/ble_fixture.h"
#include "support/wait_counter.h"

namespace {

using namespace TsDevice::BLE;
using lumaro::test::guid;
using Platform::Advertisement;
using DeviceList = std::vector<std::shared_ptr<DeviceInfo>>;

const std::vector<std::uint8_t> kReferenceSection{0x08, 0x01, 0x39, 0x30, 0x00, 0x49, 0x02, 0x01, 0x42};

// The address is set here because these advertisements go to radio_.hear() directly, with no
// peripheral to supply one. The default flags have bit 0x02 set, which the pairing check accepts.
Advertisement adv(std::uint64_t address, std::u16string name = u"", std::optional<std::uint32_t> flags = 0x06) {
  Advertisement a;
  a.address = address;
  a.rssi = -50;
  a.localName = std::move(name);
  a.flags = flags;
  return a;
}

class BleScannerTest : public lumaro::test::BleRadioTest {
 protected:
  // Subscribes after the start, which loses nothing here because the tests feed advertisements
  // only once this has returned. The callback is also stored in the fixture, so it outlives this
  // call.
  std::shared_ptr<DevScan> scan(_ScanParam param) {
    auto made = std::dynamic_pointer_cast<DevScan>(drive([&] { return createScan(param); }));
    made->start();
    auto subscriber = std::make_shared<DevicesBus::Function>([this](const DeviceList& list) {
      lastList_ = list;
      published_.add();
    });
    made->devicesBus().subscribe(subscriber);
    subscribers_.push_back(subscriber);
    return made;
  }

  // Sorted, so that comparisons do not depend on the order in which the scanner lists devices.
  static std::vector<std::string> names(const DeviceList& list) {
    std::vector<std::string> out;
    for (const auto& info : list) out.push_back(info->name());
    std::sort(out.begin(), out.end());
    return out;
  }

  lumaro::test::WaitCounter published_;
  DeviceList lastList_;
  std::vector<DevicesBus::Callback> subscribers_;
};

TEST_F(BleScannerTest, FilterCases) {
  auto paired = peripheral(0xA1);
  paired->setPairing(true, true);
  auto unpaired = peripheral(0xA2);
  Advertisement withCode = adv(0xB1, u"Amp");
  // This section carries product code 'I', 2, which the three product code cases below rely on:
  // one filter matches it, one asks for 'X', and one meets an advertisement without any code.
  withCode.manufacturerData.push_back({0xFFFF, kReferenceSection});

  // Each row gives the scan parameters, the advertisements heard in order and whether a device
  // must end up listed. An invalid pattern such as "(" falls back to comparing the exact name. The
  // two required-name rows show that a nameless device is held back until a later advertisement
  // names it. In the pairing rows flag 0x02 lets an unpaired device in while 0x04 does not, and a
  // paired device passes without flags.
  const struct {
    const char* what;
    _ScanParam param;
    std::vector<Advertisement> heard;
    bool published;
  } cases[] = {
      {"name pattern, case-insensitive search", {.filters = {{.namePattern = "band"}}}, {adv(1, u"Headband")}, true},
      {"name pattern, upper case", {.filters = {{.namePattern = "band"}}}, {adv(1, u"BAND 2")}, true},
      {"name pattern, no match", {.filters = {{.namePattern = "band"}}}, {adv(1, u"Bnd")}, false},
      {"invalid pattern, exact name", {.filters = {{.namePattern = "("}}}, {adv(1, u"(")}, true},
      {"invalid pattern, other name", {.filters = {{.namePattern = "("}}}, {adv(1, u"Band")}, false},
      {"invalid pattern, next filter tried",
       {.filters = {{.namePattern = "("}, {.namePattern = "Band"}}},
       {adv(1, u"Band")},
       true},
      {"product code matches", {.filters = {{.productCodeByte0 = 'I', .productCodeByte1 = 2}}}, {withCode}, true},
      {"wrong product code", {.filters = {{.productCodeByte0 = 'X'}}}, {withCode}, false},
      {"no product code", {.filters = {{.productCodeByte0 = 'I'}}}, {adv(1, u"Amp")}, false},
      {"address", {.filters = {{.address = DeviceId("00:00:00:00:00:07")}}}, {adv(7)}, true},
      {"other address", {.filters = {{.address = DeviceId("00:00:00:00:00:07")}}}, {adv(8)}, false},
      {"name required, never given", {.requireName = true}, {adv(1), adv(1)}, false},
      {"name required, later given", {.requireName = true}, {adv(1), adv(1, u"Late")}, true},
      {"manufacturer data required", {.requireManufacturerData = true}, {adv(1, u"A")}, false},
      {"service required", {.requireServiceUuids = true}, {adv(1, u"A")}, false},
      {"pairing check, discoverable", {.checkPairing = true}, {adv(0xA2, u"", 0x02)}, true},
      {"pairing check, paired", {.checkPairing = true}, {adv(0xA1, u"", std::nullopt)}, true},
      {"pairing check, not paired", {.checkPairing = true}, {adv(0xA2, u"", 0x04)}, false},
      {"pairing check, no device object", {.checkPairing = true}, {adv(0xC3, u"", 0)}, false},
  };
  for (const auto& c : cases) {
    const auto scanner = scan(c.param);
    for (const auto& one : c.heard) radio_.hear(one);
    // Looks at the scanner's own list, since published_ keeps counting across all rows.
    EXPECT_EQ(scanner->devices().size(), c.published ? 1u : 0u) << c.what;
  }
}

TEST_F(BleScannerTest, InvalidPatternIsReportedOnceAtConstruction) {
  const auto scanner = scan({.filters = {{.namePattern = "("}}});
  for (int i = 0; i < 3; ++i) radio_.hear(adv(1, u"Band"));
  // Three advertisements pass through the filter, yet the message appears once, so the pattern is
  // not reported again for each one heard.
  EXPECT_EQ(log_.Count("Invalid name pattern [(]"), 1u);
}

TEST_F(BleScannerTest, PublishesOnEntryOnlyAndHandsOutSnapshots) {
  const auto scanner = scan({});
  Advertisement first = adv(1, u"");
  first.sections.push_back({0x09, {'A'}});
  radio_.hear(first);
  ASSERT_EQ(published_.value(), 1);
  const auto before = scanner->devices();
  ASSERT_EQ(before.size(), 1u);

  Advertisement second = adv(1, u"Band\n2");
  second.sections.push_back({0x09, {'A'}});
  second.sections.push_back({0xFF, {'B'}});
  second.flags = 0;
  radio_.hear(second);
  // The second advertisement changes the record of a device already listed, which updates the list
  // without publishing it.
  EXPECT_EQ(published_.value(), 1);

  // The list fetched earlier still shows the old name and sections: devices() hands out records
  // that later advertisements do not alter.
  EXPECT_EQ(before[0]->name(), "");
  EXPECT_EQ(before[0]->params().at("DataSections")->toString(), "\t A");
  const auto after = scanner->devices();
  EXPECT_EQ(after[0]->name(), "Band\n2");
  // The repeated 0x09 section is not added twice; only the new 0xFF section joins the record. Each
  // section's text starts with its type byte, so 0x09 shows as a tab.
  EXPECT_EQ(after[0]->params().at("DataSections")->toString(), "\t A\n\xFF B");
  // The later flags value of 0 does not clear the 6 heard first.
  EXPECT_EQ(after[0]->advertisementFlags(), 6);
  EXPECT_EQ(after[0]->id(), before[0]->id());
  // The line break in the name is logged as \x0A, so a device name cannot split a log line.
  EXPECT_TRUE(log_.Contains("[BLE_ADV][Band\\x0A2][00:00:00:00:00:01]"));
}

TEST_F(BleScannerTest, SilentDeviceExpiresAndTheShorterListIsPublishedOnce) {
  const auto scanner = scan({.deviceTimeoutSeconds = 5});
  radio_.hear(adv(1, u"Quiet"));
  radio_.hear(adv(2, u"Loud"));
  // One list for each device that entered; the third can then only come from the expiry.
  published_.waitFor(2);
  for (int second = 0; second < 8; ++second) {
    clock_.Advance(std::chrono::seconds(1));
    // Hearing "Loud" after every second keeps it well inside the five-second limit, while "Quiet"
    // passes it.
    radio_.hear(adv(2, u"Loud"));
  }
  published_.waitFor(3);
  EXPECT_EQ(names(lastList_), (std::vector<std::string>{"Loud"}));
  EXPECT_EQ(published_.value(), 3);

  scanner->stop();
  clock_.Advance(std::chrono::seconds(60));
  // Once stopped, the scanner expires nothing: "Loud" stays listed after a further minute of
  // silence.
  EXPECT_EQ(scanner->devices().size(), 1u);
}

TEST_F(BleScannerTest, HugeTimeOutNeverExpires) {
  // The largest 64-bit count of seconds would overflow if converted to nanoseconds, and a wrapped
  // limit could expire devices at once. Both must survive 5000 hours.
  const auto scanner = scan({.deviceTimeoutSeconds = std::numeric_limits<std::uint64_t>::max()});
  radio_.hear(adv(1, u"A"));
  for (int i = 0; i < 5; ++i) clock_.Advance(std::chrono::hours(1000));
  radio_.hear(adv(2, u"B"));
  published_.waitFor(2);
  EXPECT_EQ(scanner->devices().size(), 2u);
}

TEST_F(BleScannerTest, HeardTableIsBoundedAndKeepsPublishedRecords) {
  const auto scanner = scan({.filters = {{.namePattern = "Wanted"}}});
  radio_.hear(adv(1, u"Wanted"));
  // Twice the cap in unwanted addresses, starting at 100 to stay clear of address 1. The table
  // must stop at the cap without pushing out the listed device.
  for (std::uint64_t address = 100; address < 100 + 2 * DevScan::kHeardCap; ++address) {
    radio_.hear(adv(address, u"Noise"));
  }
  EXPECT_EQ(scanner->heardCount(), DevScan::kHeardCap);
  EXPECT_EQ(names(scanner->devices()), (std::vector<std::string>{"Wanted"}));

  // Records outside the table that stay silent are forgotten at an expiry run.
  for (int i = 0; i < 12; ++i) {
    clock_.Advance(std::chrono::seconds(1));
    // Keeps the wanted device fresh while the noise records age.
    radio_.hear(adv(1, u"Wanted"));
  }
  radio_.hear(adv(1, u"Wanted"));
  // The cleanup may still be finishing after the last clock step. The loop is bounded, so a
  // failure shows up in the check below instead of as a hang.
  for (int spin = 0; scanner->heardCount() > 1 && spin < 1000000; ++spin) std::this_thread::yield();
  EXPECT_EQ(scanner->heardCount(), 1u);
}

TEST_F(BleScannerTest, AdapterStates) {
  using State = TsDevice::BLE::Sim::SimRadio::AdapterState;
  for (const auto state : {State::Absent, State::NoCentralRole, State::Off}) {
    radio_.setAdapterState(state);
    // Creating a scanner must work without a usable adapter; only start() throws.
    const auto scanner = drive([] { return createScan({}); });
    try {
      scanner->start();
      FAIL();
    } catch (const TsDevice::Utility::rt_exception& e) {
      EXPECT_STREQ(e.what(), "BLE adapter not found or disabled");
      EXPECT_EQ(e.code(), 0);
    }
    EXPECT_FALSE(scanner->isScanning());
  }
  radio_.setAdapterState(State::On);
  const auto scanner = scan({});
  EXPECT_TRUE(scanner->isScanning());
  radio_.setAdapterState(State::Off);
  // Lets the radio deliver the change of state before the scanner is asked about it.
  radio_.settle();
  EXPECT_FALSE(scanner->isScanning());
  EXPECT_TRUE(log_.Contains("BLE Scan stopped"));
}

TEST_F(BleScannerTest, NullIdentityOpensNothing) {
  const auto scanner = scan({});
  EXPECT_EQ(scanner->createDevice(nullptr), nullptr);
  EXPECT_EQ(scanner->createDevice(nullptr, PairingParam{true}), nullptr);
}

}  // namespace
