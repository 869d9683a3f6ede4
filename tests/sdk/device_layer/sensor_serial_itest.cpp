// The serial family through the flat functions: the scanner probes Ombrel
// adapters (a pty behind a fake USB tree) only through the transport's
// exclusive open, skips busy ports without touching them, and releases each
// probe's port before the next; the factory matches the record again.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/protocols/rt_exception.h"
#include "devices/sensor/sensor_callbacks.h"
#include "devices/sensor/sensor_scanner.h"
#include "devices/sensor/sensor_wrap.h"
#include "sdk/session/log_capture.h"
#include "support/fake_amplifier_sensors.h"
#include "support/fake_processes.h"
#include "support/fake_sysfs.h"
#include "support/pty_peer.h"

namespace {

using lumaro::test::FakeOmbrelSensor;
using lumaro::test::FakeSysfs;
using lumaro::test::PtyPeer;
using lumaro::test::ScopedOmbrelMaker;

// Gives each test three ptys behind a fake USB tree, two with ids 10C4:EA60 and one with
// 0403:6001. The ptys are declared before the tree and so exist when the constructor body asks for
// their slave paths; keep that order if members are added.
class SensorSerial : public ::testing::Test {
 protected:
  SensorSerial() {
    // The tty name is what the scanner reports in an address, while the slave path is what gets
    // opened. The test can therefore watch through a_ whatever reaches ttyUSB0.
    tree_.addDevice("1-1", 0x10C4, 0xEA60, {{0, "ttyUSB0", false, a_.slavePath()}});
    tree_.addDevice("1-2", 0x10C4, 0xEA60, {{0, "ttyUSB1", false, b_.slavePath()}});
    // The ids differ from the other two, and the scans below that expect exactly two records also
    // prove that this port is left out.
    tree_.addDevice("1-3", 0x0403, 0x6001, {{0, "ttyUSB2", false, other_.slavePath()}});
  }

  _SensorScanner* makeScanner() {
    const uint8_t families[] = {SensorFamilyOmbrel};
    _OpStatus status{};
    // The fake roots replace the machine's own USB tree, so real adapters cannot change the number
    // of records. The caller ends the scanner's life with freeScanner.
    auto* scanner = TsDevice::Sensor::makeSensorScanner(
        families, 1, &status, TsDevice::SerialPortUSB::UsbSysfs(tree_.sysRoot(), tree_.devFolder()));
    EXPECT_NE(scanner, nullptr) << status.message;
    return scanner;
  }

  std::vector<_SensorInfo> found(_SensorScanner* scanner) {
    std::vector<_SensorInfo> records(8);
    // The count goes in as the capacity of the array and comes back as the number of records
    // written, which the resize below then cuts the vector to.
    int32_t count = 8;
    _OpStatus status{};
    EXPECT_EQ(sensorsScanner(scanner, records.data(), &count, &status), 1) << status.message;
    records.resize(static_cast<std::size_t>(count));
    return records;
  }

  lumaro::test::ScopedDefaultLogCapture log_;
  PtyPeer a_, b_, other_;
  FakeSysfs tree_;
};

TEST_F(SensorSerial, ProbesTakePortsOneAtATimeAndSkipBusyOnes) {
  bool overlapped = false;
  // The hook runs when a fake amplifier is made. A count other than zero at that moment means an
  // earlier probe is still alive, and the "or" keeps that finding through later calls.
  ScopedOmbrelMaker maker({.serial = "1001"}, [&] { overlapped = overlapped || FakeOmbrelSensor::liveCount() != 0; });
  auto* scanner = makeScanner();

  auto records = found(scanner);
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record.family, SensorFamilyOmbrel);
    EXPECT_EQ(record.model, 2);
    EXPECT_STREQ(record.name, "Fake Ombrel");
    EXPECT_STREQ(record.serialNumber, "1001");
    EXPECT_NE(std::strstr(record.address, "10C4::EA60::"), nullptr) << record.address;
  }
  EXPECT_FALSE(overlapped) << "a probe's port was still taken when the next was opened";
  EXPECT_EQ(FakeOmbrelSensor::liveCount(), 0);

  // A port another program holds is skipped, and nothing reaches it.
  const int held = ::open(a_.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  // A flock lock belongs to the open file description, so this one conflicts with a second open of
  // the port even though the scanner runs in the same process. Closing the descriptor releases it.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // The first scan has already talked to this port, so its bytes are dropped to let the emptiness
  // check cover the second scan alone.
  a_.clearReceived();
  records = found(scanner);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(std::strstr(records[0].address, "ttyUSB1"), nullptr) << records[0].address;
  EXPECT_TRUE(a_.received().empty());
  ::close(held);

  // A port held by a live sensor of ours is skipped the same way: the factory
  // finds no free match for the same record again.
  records = found(scanner);
  // Both ports are back, which shows that a skipped port is only left out of that one scan.
  ASSERT_EQ(records.size(), 2u);
  _OpStatus status{};
  _Sensor* sensor = createSensor(scanner, &records[1], &status);
  ASSERT_NE(sensor, nullptr) << status.message;
  EXPECT_EQ(getFamilySensor(sensor), SensorFamilyOmbrel);
  EXPECT_EQ(createSensor(scanner, &records[1], &status), nullptr);
  EXPECT_EQ(status.errorCode, 109u);
  // The sensor created from records[1] still holds its port, so only the other adapter is listed.
  EXPECT_EQ(found(scanner).size(), 1u);
  freeSensor(sensor);

  // A record whose serial number changed no longer matches.
  _SensorInfo changed = records[0];
  // The port of records[0] is free at this point, so the refusal with 109 can come only from the
  // serial number.
  std::strcpy(changed.serialNumber, "9999");
  EXPECT_EQ(createSensor(scanner, &changed, &status), nullptr);
  EXPECT_EQ(status.errorCode, 109u);
  EXPECT_STREQ(status.message, "Sensor unsupported");
  freeScanner(scanner);
}

// The line speed of a terminal, read or set through a descriptor of our own.
speed_t LineSpeed(const std::string& path, std::optional<speed_t> set = std::nullopt) {
  // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process, and
  // O_NONBLOCK keeps the open from waiting for a carrier.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios tio{};
  ::tcgetattr(fd, &tio);
  // With a speed given, the function returns the speed it asked for, not one read back; a second
  // call without a speed does the reading.
  if (set) {
    ::cfsetspeed(&tio, *set);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  ::close(fd);
  return ::cfgetospeed(&tio);
}

// With a process that cannot be inspected, the scan cannot tell whether a port is in use. It must
// then list the port by its USB ids alone, with no serial number, and leave identification to
// createSensor.
TEST_F(SensorSerial, APortWhoseHolderCannotBeRuledOutIsOfferedUntouchedAndIdentifiedWhenOpened) {
  int made = 0;
  ScopedOmbrelMaker maker({.serial = "1001"}, [&] { ++made; });
  lumaro::test::ScopedFakeProcesses processes;
  processes.unlisted(4242);  // another user's service, say
  // The speed is planted as a marker: a scan that set up the port for a probe would leave another
  // value behind.
  LineSpeed(a_.slavePath(), B115200);
  LineSpeed(b_.slavePath(), B115200);
  auto* scanner = makeScanner();

  auto records = found(scanner);
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record.family, SensorFamilyOmbrel);
    EXPECT_STREQ(record.serialNumber, "");
    EXPECT_NE(std::strstr(record.address, "10C4::EA60::"), nullptr) << record.address;
  }
  EXPECT_EQ(made, 0) << "an amplifier was identified during the scan";
  EXPECT_EQ(LineSpeed(a_.slavePath()), B115200);
  EXPECT_EQ(LineSpeed(b_.slavePath()), B115200);
  EXPECT_TRUE(a_.received().empty());

  // Opening the record is the user's choice: now the port is set up and identified.
  _OpStatus status{};
  _Sensor* sensor = createSensor(scanner, &records[0], &status);
  ASSERT_NE(sensor, nullptr) << status.message;
  EXPECT_EQ(getFamilySensor(sensor), SensorFamilyOmbrel);
  EXPECT_EQ(made, 1);
  // The order of the records is not assumed. The address tells which pty was opened, and the
  // marker is checked on the other one.
  const bool firstIsA = std::strstr(records[0].address, "ttyUSB0") != nullptr;
  EXPECT_EQ(LineSpeed(firstIsA ? b_.slavePath() : a_.slavePath()), B115200) << "the other port stays as it was";
  freeSensor(sensor);
  freeScanner(scanner);
}

// Both ports answer here, but with type code 16, so the scan has to drop them after identification
// and not for want of a reply.
TEST_F(SensorSerial, AnAmplifierOfAnotherTypeIsNeverReported) {
  ScopedOmbrelMaker maker({.typeCode = 16});
  auto* scanner = makeScanner();
  EXPECT_TRUE(found(scanner).empty());
  freeScanner(scanner);
}

// Collects what the signal callback delivers. The user pointer carries the inbox into the static
// function, and the mutex guards both fields; calls is counted apart from records because a
// delivery may hold no records.
struct BrisellaInbox {
  std::mutex mutex;
  std::vector<_BrisellaSignalData> records;
  int calls = 0;
  static void onSignal(_Sensor*, _BrisellaSignalData* data, int32_t count, void* user) {
    auto* inbox = static_cast<BrisellaInbox*>(user);
    std::lock_guard lock(inbox->mutex);
    ++inbox->calls;
    inbox->records.insert(inbox->records.end(), data, data + count);
  }
};

TEST_F(SensorSerial, OmbrelCallbacksMapElectrodesAndRefuseWhatTheFamilyLacks) {
  FakeOmbrelSensor::Identity identity;
  // The last number of each channel is its electrode position counted from one: P3 with 3 lands in
  // Electrodes[2], C3 with 5 in Electrodes[4].
  identity.channels = {{"P3", 0, 0, 3}, {"C3", 1, 0, 5}};
  ScopedOmbrelMaker maker(identity);
  auto* scanner = makeScanner();
  auto records = found(scanner);
  ASSERT_FALSE(records.empty());
  _OpStatus status{};
  _Sensor* sensor = createSensor(scanner, &records[0], &status);
  ASSERT_NE(sensor, nullptr) << status.message;
  EXPECT_EQ(getChannelsCountSensor(sensor), 2);

  BrisellaInbox inbox;
  void* handle = nullptr;
  ASSERT_EQ(addSignalDataCallbackBrisella(sensor, &BrisellaInbox::onSignal, &handle, &inbox, &status), 1);
  void* refused = nullptr;
  EXPECT_EQ(addBatteryCallback(sensor, nullptr, &refused, nullptr, &status), 0);
  EXPECT_EQ(status.errorCode, 124u);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(pingTindra(sensor, 1, &status), 0);
  EXPECT_EQ(status.errorCode, 118u);
  EXPECT_STREQ(status.message, "Failed to execute the sensor command");

  // The reference does not keep the fake alive. After freeSensor it stays usable only until the
  // callback is removed.
  auto& fake = dynamic_cast<FakeOmbrelSensor&>(*TsDevice::Sensor::SensorWrap::fromHandle(sensor)->sensor());
  fake.signalBus().notify({{7, 1, {10.0, 20.0}}});
  fake.signalBus().notify({});
  // Freed with the callback registered: a later delivery still finds what it holds.
  freeSensor(sensor);
  fake.signalBus().notify({{8, 0, {30.0}}});
  {
    std::lock_guard lock(inbox.mutex);
    // Three notifications give three calls but two records, since the empty one still reaches the
    // handler with a count of zero.
    ASSERT_EQ(inbox.calls, 3);
    ASSERT_EQ(inbox.records.size(), 2u);
    const auto& first = inbox.records[0];
    EXPECT_EQ(first.PackNum, 7u);
    EXPECT_EQ(first.Marker, 1);
    for (int e = 0; e < 24; ++e) {
      // Electrodes without a channel hold infinity, so a caller can tell them from a measured 0.0.
      const double expected = e == 2 ? 10.0 : e == 4 ? 20.0 : std::numeric_limits<double>::infinity();
      EXPECT_EQ(first.Electrodes[e], expected) << e;
    }
    EXPECT_EQ(inbox.records[1].Electrodes[2], 30.0);
    // The second packet carries one value for two channels, so the electrode of the missing value
    // is infinity too.
    EXPECT_TRUE(std::isinf(inbox.records[1].Electrodes[4]));
  }
  // The registration was the last thing holding the amplifier, which is why the live count falls
  // to zero only after this call.
  removeSignalDataCallbackBrisella(handle);
  EXPECT_EQ(FakeOmbrelSensor::liveCount(), 0);
  freeScanner(scanner);
}

}  // namespace

namespace {

// An amplifier found by a scan whose sensor can no longer be built (it now reports no
// serial channel): creating it says why, with the construction's code.
TEST_F(SensorSerial, AnAmplifierWhoseSensorCannotBeBuiltIsRefusedWith107) {
  ScopedOmbrelMaker maker({});
  auto* scanner = makeScanner();
  const auto records = found(scanner);
  ASSERT_FALSE(records.empty());

  // The copy keeps the other makers as they are and replaces just the Ombrel one, after the scan
  // has already produced its record.
  auto failing = TsDevice::Sensor::amplifierSensorMakers();
  failing.ombrel = [](const std::shared_ptr<TsDevice::SerialPortUSB::ISPDevice>&)
      -> std::shared_ptr<TsDevice::Ombrel::IOmbrelDevice> {
    throw TsDevice::Utility::rt_exception("the amplifier reports no serial channel");
  };
  const auto previous = TsDevice::Sensor::setAmplifierSensorMakers(failing);
  _SensorInfo chosen = records[0];
  _OpStatus status{};
  EXPECT_EQ(createSensor(scanner, &chosen, &status), nullptr);
  // The record still matches, so the code is 107 and not the 109 of a record without a match, and
  // the text of the exception reaches the caller.
  EXPECT_EQ(status.errorCode, 107u);
  EXPECT_STREQ(status.message, "the amplifier reports no serial channel");
  // The makers are shared by the whole process, so the earlier set goes back before the test ends.
  TsDevice::Sensor::setAmplifierSensorMakers(previous);
  freeScanner(scanner);
}

}  // namespace
