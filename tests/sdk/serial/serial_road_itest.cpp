// The serial road with the real transport: a fake USB sysfs tree whose
// adapter's port is a pseudo-terminal, with a scripted peer on the other end.
// Time-outs and the watcher run on the steady clock.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/serial/dev_scan.h"
#include "devices/transport/serial/sp_channel.h"
#include "devices/transport/serial/sp_device.h"
#include "sdk/session/log_capture.h"
#include "support/fake_sysfs.h"
#include "support/pty_peer.h"
#include "support/wait_counter.h"

namespace {

using lumaro::test::Bytes;
using lumaro::test::FakeSysfs;
using lumaro::test::PtyPeer;
using lumaro::test::WaitCounter;
using namespace TsDevice::SerialPortUSB;

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// What a streaming subscriber has seen, in arrival order.
class Collected {
 public:
  void add(const Bytes& chunk) {
    {
      std::lock_guard lock(mutex_);
      bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
    }
    count_.add(static_cast<int>(chunk.size()));
  }
  Bytes waitFor(std::size_t size) {
    count_.waitFor(static_cast<int>(size));
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  std::mutex mutex_;
  Bytes bytes_;
  WaitCounter count_;
};

TEST(SerialRoad, ScanOpenExchangeStreamReconnectAndClose) {
  lumaro::test::ScopedDefaultLogCapture log;
  FakeSysfs tree;
  PtyPeer adapter, otherVendor, composite;
  tree.addDevice("1-1.2", 0x10C4, 0xEA60, {{0, "ttyUSB0", false, adapter.slavePath()}});
  tree.addDevice("1-1.3", 0x0403, 0x6001, {{0, "ttyUSB1", false, otherVendor.slavePath()}});
  tree.addDevice(
      "1-1.4", 0x10C4, 0xEA60,
      {{0, "", false, ""}, {1, "", false, ""}, {2, "", false, ""}, {3, "ttyACM0", true, composite.slavePath()}});
  tree.addDevice("1-1.5", 0x10C4, 0xEA60, {{0, "", false, ""}});

  // The scan reports the line as it stands: the adapter's was left at 9600 baud.
  {
    const int fd = ::open(adapter.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfsetspeed(&tio, B9600);
    ::tcsetattr(fd, TCSANOW, &tio);
    ::close(fd);
  }

  // Scan: the adapter and the composite device's port on interface 3.
  DevScan scan({{0x10C4, 0xEA60}}, UsbSysfs(tree.sysRoot(), tree.devFolder()));
  auto found = scan.devices();
  ASSERT_EQ(found.size(), 2u);
  const auto adapterId = std::static_pointer_cast<DeviceId>(found[0]->id());
  EXPECT_EQ(adapterId->toString(), "10C4::EA60::" + tree.portName("ttyUSB0") + "::1-1.2");
  EXPECT_EQ(found[0]->name(), tree.portName("ttyUSB0"));
  EXPECT_EQ(found[1]->name(), tree.portName("ttyACM0"));
  const auto params = found[0]->params();
  ASSERT_EQ(params.size(), 5u);
  EXPECT_EQ(params.at("BaudRate")->toString(), "9600");
  EXPECT_EQ(params.at("FlowControl")->toString(), "None");
  EXPECT_EQ(params.at("Parity")->toString(), "None");
  EXPECT_EQ(params.at("StopBits")->toString(), "One");
  EXPECT_EQ(params.at("CharacterSize")->toString(), "8");

  // Open by an identity that differs only in letter case.
  const auto asked = std::make_shared<DeviceId>(0x10C4, 0xEA60, upper(adapterId->portName()), upper("1-1.2"));
  std::shared_ptr<ISPDevice> device = scan.createDevice(asked);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->connectionState(), 0);

  // The port is ours alone: a second device fails busy, a scan leaves it out.
  try {
    SPDevice second(*adapterId);
    FAIL() << "opened twice";
  } catch (const TsDevice::Utility::rt_exception& e) {
    EXPECT_EQ(e.code(), EBUSY);
    EXPECT_TRUE(std::string(e.what()).starts_with("Device connection failed: [16] - "));
  }
  found = scan.devices();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->name(), tree.portName("ttyACM0"));
  EXPECT_EQ(log.Count("warning Can't get serial port device info. open: "), 1u);

  // The line as the amplifier family sets it.
  EXPECT_TRUE(device->setBaudRate(921600));
  EXPECT_TRUE(device->setParity(0));
  EXPECT_TRUE(device->setCharacterSize(8));
  EXPECT_TRUE(device->setStopBits(0));
  EXPECT_EQ(device->baudRate(), 921600u);

  // Exchanges: 14-byte requests, 20-byte replies.
  Bytes reply(20);
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(0x40 + i);
  adapter.setScript(14, [&](const Bytes&) { return std::vector<Bytes>{reply}; });
  const auto channel = device->channels().front();
  const Bytes request(14, 0x5A);
  ASSERT_TRUE(channel->write(request, 1.0));
  Bytes out;
  ASSERT_TRUE(channel->read(out, 0, 12, 1.0));
  EXPECT_EQ(out, Bytes(reply.begin(), reply.begin() + 12));
  while (out.size() < reply.size()) ASSERT_TRUE(channel->read(out, out.size(), -1, 1.0));
  EXPECT_EQ(out, reply);
  ASSERT_TRUE(channel->write(request, 1.0));
  Bytes filled{1, 2, 3};
  ASSERT_TRUE(channel->read(filled, 0, 20, 1.0));
  EXPECT_EQ(Bytes(filled.begin(), filled.begin() + 20), reply);
  EXPECT_EQ(Bytes(filled.begin() + 20, filled.end()), (Bytes{1, 2, 3}));

  // Time-outs: silence, then a peer that stops reading.
  adapter.setScript(0, nullptr);
  Bytes nothing;
  EXPECT_FALSE(channel->read(nothing, 0, 4, 0.1));
  EXPECT_TRUE(nothing.empty());
  adapter.setStalled(true);
  EXPECT_FALSE(channel->write(Bytes(1 << 20, 0x33), 0.1));
  adapter.setStalled(false);

  // Streaming: a subscriber that raises once, then normal delivery in order.
  Collected collected;
  bool raised = false;
  const auto onData = std::make_shared<std::function<void(const Bytes&)>>([&](const Bytes& chunk) {
    collected.add(chunk);
    if (!raised && std::find(chunk.begin(), chunk.end(), 0xEE) != chunk.end()) {
      raised = true;
      throw std::runtime_error("subscriber refused");
    }
  });
  channel->eventBus().lock()->subscribe(onData);
  WaitCounter stateChanges;
  const auto onState = std::make_shared<std::function<void()>>([&] { stateChanges.add(); });
  device->connectionStateBus().lock()->subscribe(onState);
  Bytes first(3000);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i % 200);
  first.back() = 0xEE;
  channel->startNotify();
  adapter.send(first);
  EXPECT_EQ(collected.waitFor(first.size()), first);
  const Bytes second{0xA1, 0xA2, 0xA3};
  adapter.send(second);
  Bytes all = first;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(collected.waitFor(all.size()), all);
  EXPECT_TRUE(raised);
  EXPECT_EQ(log.Count("warning Error read serial data: subscriber refused"), 1u);

  // Disconnect while streaming: announced once.
  device->disconnect();
  stateChanges.waitFor(1);
  EXPECT_EQ(device->connectionState(), 1);

  // Connect again and exchange with streaming off.
  channel->stopNotify();
  device->connect();
  EXPECT_EQ(device->connectionState(), 0);
  adapter.setScript(14, [&](const Bytes&) { return std::vector<Bytes>{reply}; });
  ASSERT_TRUE(channel->write(request, 1.0));
  Bytes again;
  ASSERT_TRUE(channel->read(again, 0, 20, 1.0));
  EXPECT_EQ(again, reply);
  EXPECT_EQ(stateChanges.value(), 1);

  // Destruction while a read is blocked ends the read.
  adapter.setScript(0, nullptr);
  auto blocked = std::async(std::launch::async, [&] {
    Bytes none;
    return channel->read(none, 0, 4, 0);
  });
  device.reset();
  EXPECT_FALSE(blocked.get());
}

}  // namespace
