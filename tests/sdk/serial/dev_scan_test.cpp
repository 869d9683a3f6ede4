/*
 * Exercises the search for USB serial adapters on a made-up sysfs tree whose ports are mostly
 * pseudo-terminals. UsbSysfs turns the tree into device ids and port names, DevScan filters those
 * entries and probes the ports that remain, and the holder checks tell a port in use by another
 * process from a free one. The tree is read at the time of the call, so a test adds its devices,
 * line settings and foreign openers first and scans afterwards.
 */
#include "devices/transport/serial/dev_scan.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/transport/serial/port_holders.h"
#include "devices/transport/serial/usb_sysfs.h"
#include "sdk/session/log_capture.h"
#include "support/fake_processes.h"
#include "support/fake_sysfs.h"
#include "support/foreign_opener.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

namespace {

using lumaro::test::FakeSysfs;
using lumaro::test::PtyPeer;
using TsDevice::SerialPortUSB::DeviceId;
using TsDevice::SerialPortUSB::DevScan;
using TsDevice::SerialPortUSB::equalsIgnoreCase;
using TsDevice::SerialPortUSB::UsbDeviceFilter;
using TsDevice::SerialPortUSB::UsbError;
using TsDevice::SerialPortUSB::UsbSysfs;

TEST(EqualsIgnoreCase, ComparesLengthAndUpperCasedCharacters) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  // The prefix pair is tried both ways round, so a comparison that runs over the length of just
  // one argument fails one of the two rows. '-' and '_' have no upper-case form and must stay
  // different.
  for (const auto& c : std::vector<Case>{{"10C4::EA60::/dev/ttyUSB0::1-1.2", "10c4::ea60::/DEV/TTYUSB0::1-1.2", true},
                                         {"", "", true},
                                         {"abc", "abcd", false},
                                         {"abcd", "abc", false},
                                         {"ab-c", "ab_c", false}}) {
    EXPECT_EQ(equalsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

class UsbSysfsTest : public testing::Test {
 protected:
  // usb_ is built from paths that tree_ hands out, and members are constructed in declaration
  // order, so tree_ has to stay first.
  FakeSysfs tree_;
  UsbSysfs usb_{tree_.sysRoot(), tree_.devFolder()};
};

TEST_F(UsbSysfsTest, ListsDevicesWithIdsAndFindsTheirTtyPerInterface) {
  // Added in the reverse of the expected order: the checks below want 1-1.2 before 1-1.4, so the
  // result has to be ordered by id and not by insertion.
  tree_.addDevice("1-1.4", 0x0403, 0x6001, {{0, "ttyUSB1", false, ""}});
  tree_.addDevice("1-1.2", 0x10C4, 0xEA60,
                  {{0, "", false, ""}, {1, "", false, ""}, {3, "ttyACM0", /*modem=*/true, ""}});
  // An entry named like an interface sits beside the devices in the listing. The count of two
  // below shows that it is skipped.
  tree_.addNonDevice("1-1.2:1.0");
  const auto devices = usb_.devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].osId, "1-1.2");
  EXPECT_EQ(devices[0].vendorId, 0x10C4);
  EXPECT_EQ(devices[0].productId, 0xEA60);
  EXPECT_EQ(devices[1].osId, "1-1.4");
  // Interface 0 exists but has no tty, and interface 2 does not exist at all. Both give an empty
  // name and no error.
  EXPECT_EQ(usb_.serialPortName(devices[0], 0), "");
  EXPECT_EQ(usb_.serialPortName(devices[0], 2), "");
  EXPECT_EQ(usb_.serialPortName(devices[0], 3), tree_.portName("ttyACM0"));
  EXPECT_EQ(usb_.serialPortName(devices[1], 0), tree_.portName("ttyUSB1"));
}

TEST_F(UsbSysfsTest, AListingThatCannotBeReadRaisesAStandardError) {
  UsbSysfs missing(tree_.sysRoot() / "absent", tree_.devFolder());
  EXPECT_THROW(missing.devices(), UsbError);
  tree_.addDevice("1-1", 0x10C4, 0xEA60, {});
  // The file stays in place but holds no digits, which must raise an error and not yield a vendor
  // id of zero. The message has to name the file, so that the failing attribute can be found.
  std::filesystem::resize_file(tree_.sysRoot() / "bus/usb/devices/1-1/idVendor", 0);
  try {
    usb_.devices();
    FAIL() << "an unreadable id was accepted";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("idVendor"), std::string::npos);
  }
}

// One adapter per vendor/product pair, each on a pty of its own.
TEST(DevScanFilter, KeepsWhatAnEntryAccepts) {
  FakeSysfs tree;
  // The scan opens the ports it keeps, so each adapter needs a terminal that really exists for as
  // long as the scans run.
  PtyPeer a, b, c;
  tree.addDevice("1-1", 0x10C4, 0xEA60, {{0, "ttyUSB0", false, a.slavePath()}});
  tree.addDevice("1-2", 0x1234, 0xEA60, {{0, "ttyUSB1", false, b.slavePath()}});
  tree.addDevice("1-3", 0x10C4, 0x0001, {{0, "ttyUSB2", false, c.slavePath()}});
  struct Case {
    const char* name;
    std::vector<UsbDeviceFilter> filters;
    std::vector<std::string> found;
  };
  // A field that is set must be equal and a nullopt field is left open: {0x10C4, nullopt} takes
  // 1-1 and 1-3 but not 1-2, whose vendor is 0x1234. An empty list and a list holding one empty
  // entry are opposites, the first keeping everything and the second nothing.
  const std::vector<Case> cases = {
      {"no filter keeps all", {}, {"1-1", "1-2", "1-3"}},
      {"vendor and product", {{0x10C4, 0xEA60}}, {"1-1"}},
      {"vendor only", {{0x10C4, std::nullopt}}, {"1-1", "1-3"}},
      {"product only", {{std::nullopt, 0xEA60}}, {"1-1", "1-2"}},
      {"an empty entry matches nothing", {{std::nullopt, std::nullopt}}, {}},
      {"any entry may match", {{std::nullopt, std::nullopt}, {0x1234, std::nullopt}}, {"1-2"}},
  };
  for (const auto& c : cases) {
    DevScan scan(c.filters, UsbSysfs(tree.sysRoot(), tree.devFolder()));
    std::vector<std::string> found;
    for (const auto& info : scan.devices()) {
      found.push_back(std::static_pointer_cast<DeviceId>(info->id())->instanceId());
    }
    EXPECT_EQ(found, c.found) << c.name;
  }
}

TEST(DevScanCreate, OtherIdentitiesGiveNothing) {
  FakeSysfs tree;
  DevScan scan({{0x10C4, 0xEA60}}, UsbSysfs(tree.sysRoot() / "absent", tree.devFolder()));
  // Neither call may scan: the listing would raise.
  EXPECT_EQ(scan.createDevice(nullptr), nullptr);
  // A valid identity of another transport, so the refusal has to come from its type and not from a
  // null check.
  const auto ble = std::make_shared<TsDevice::BLE::DeviceId>("AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(scan.createDevice(ble), nullptr);
  EXPECT_THROW(scan.createDevice(std::make_shared<DeviceId>(0x10C4, 0xEA60, "/dev/ttyUSB9", "1-9")), UsbError);
}

// The line speed of a terminal, read through a descriptor of our own.
speed_t LineSpeed(const std::string& path) {
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal, and O_NONBLOCK
  // keeps the open from waiting for a carrier.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // Zeroed first, so that a failed read yields speed 0, which cannot pass for B115200.
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::close(fd);
  return ::cfgetospeed(&tio);
}

void SetLineSpeed(const std::string& path, speed_t speed) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // The current settings are read before the speed is changed, so the other flags go back as they
  // were. They belong to the terminal and not to this descriptor, and so outlast the close.
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfsetspeed(&tio, speed);
  ::tcsetattr(fd, TCSANOW, &tio);
  ::close(fd);
}

TEST(DevScanProbe, LeavesTheLineAsItIsAndSkipsPortsOtherProgramsHold) {
  lumaro::test::ScopedDefaultLogCapture log;
  FakeSysfs tree;
  PtyPeer free, held;
  tree.addDevice("1-1.2", 0x10C4, 0xEA60, {{0, "ttyUSB0", false, free.slavePath()}});
  tree.addDevice("1-1.3", 0x10C4, 0xEA60, {{0, "ttyUSB1", false, held.slavePath()}});
  SetLineSpeed(free.slavePath(), B115200);
  // Lives until the end of the test, so the second port is held throughout the scan.
  lumaro::test::ForeignOpener other(held.slavePath());

  DevScan scan({}, UsbSysfs(tree.sysRoot(), tree.devFolder()));
  const auto found = scan.devices();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->name(), tree.portName("ttyUSB0"));
  EXPECT_EQ(found[0]->params().at("BaudRate")->toString(), "115200");
  EXPECT_EQ(LineSpeed(free.slavePath()), B115200);
  // The held port is left out of the result but not silently: it accounts for the single warning,
  // and the free port adds none.
  EXPECT_EQ(log.Count("warning Can't get serial port device info. open: Device or resource busy"), 1u);
}

TEST(PortHolders, LiveUucpLockFilesOfOtherProcessesHoldThePort) {
  PtyPeer port, other;
  pid_t ended = 0;
  {
    lumaro::test::ForeignOpener gone(other.slavePath());
    // Kept beyond the scope of the opener, so that the number names a process that has ended by
    // the time the lock file is written.
    ended = gone.pid();
  }
  lumaro::test::TempDir locks;
  // The lock file is named after the last path component: /dev/pts/5 gives LCK..5.
  const auto name = std::filesystem::path(port.slavePath()).filename().string();
  // Both "held" rows name process 1, which runs as long as the system does. The binary row is the
  // integer 1 in little-endian order, and its explicit length of 4 keeps the zero bytes in the
  // string.
  struct Case {
    std::string content;
    bool held;
    const char* what;
  } cases[] = {
      {"         1\n", true, "a live process, ASCII"},
      {std::string("\x01\0\0\0", 4), true, "a live process, binary"},
      {std::to_string(ended) + "\n", false, "an ended process"},
      {std::to_string(::getpid()) + "\n", false, "this process"},
      {"no pid here", false, "no process"},
  };
  // With the lock folder still empty the port counts as free, so a later true can come only from
  // the file.
  EXPECT_FALSE(TsDevice::SerialPortUSB::heldByAnotherProgram(port.slavePath(), {locks.path()}));
  for (const auto& c : cases) {
    // Truncation removes the previous row's content. The temporary stream closes at the end of
    // this statement, so the content is on disk before the check reads it.
    std::ofstream(locks / ("LCK.." + name), std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(TsDevice::SerialPortUSB::heldByAnotherProgram(port.slavePath(), {locks.path()}), c.held) << c.what;
  }
}

TEST(PortHolders, AHolderIsUnknownOnlyWhileSomeProcessCannotBeListed) {
  using TsDevice::SerialPortUSB::PortHolder;
  PtyPeer port, other;
  lumaro::test::TempDir noLocks;
  struct Case {
    const char* what;
    std::function<void(lumaro::test::ScopedFakeProcesses&)> make;
    PortHolder expected;
  } cases[] = {
      {"every process listed, none holds it",
       [&](auto& p) {
         p.holding(100, other.slavePath());
         p.ended(101);
       },
       PortHolder::None},
      {"one process cannot be listed",
       [&](auto& p) {
         p.holding(100, other.slavePath());
         p.unlisted(102);
       },
       PortHolder::Unknown},
      {"a listed process holds it",
       [&](auto& p) {
         // The unlisted process is still there, yet a holder that was found outweighs the doubt it
         // causes.
         p.unlisted(102);
         p.holding(103, port.slavePath());
       },
       PortHolder::Another},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so the processes of one row do not leak into the next.
    lumaro::test::ScopedFakeProcesses processes;
    c.make(processes);
    EXPECT_EQ(TsDevice::SerialPortUSB::findPortHolder(port.slavePath(), {noLocks.path()}), c.expected) << c.what;
    // The yes/no form folds Unknown into "not held": only a holder actually found makes it true.
    EXPECT_EQ(TsDevice::SerialPortUSB::heldByAnotherProgram(port.slavePath(), {noLocks.path()}),
              c.expected == PortHolder::Another)
        << c.what;
  }
}

}  // namespace
