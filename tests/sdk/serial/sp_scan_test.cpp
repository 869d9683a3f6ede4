#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "devices/sensor/sensor_scanner.h"
#include "devices/transport/serial/usb_sysfs.h"
#include "support/fake_sysfs.h"
#include "support/pty_peer.h"

namespace {

using lumaro::test::FakeSysfs;
using lumaro::test::PtyPeer;
using TsDevice::Sensor::SPScan;
using TsDevice::SerialPortUSB::UsbSysfs;

// Runs `work` on another thread and waits for it a bounded time; a call that
// never returns cannot be freed, so the test ends the process instead of hanging.
template <class F>
void finishes(const char* what, F work) {
  auto call = std::async(std::launch::async, std::move(work));
  if (call.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "%s never returned\n", what);
    std::_Exit(1);
  }
  call.get();
}

// "Found it, stop": a listener stops the scan from inside the task's own
// publication; the call returns, and later stops and starts from outside work.
TEST(SPScanStop, StopFromInsideAPublicationReturnsAndTheScannerStaysUsable) {
  FakeSysfs sysfs;
  PtyPeer peer;
  sysfs.addDevice("1-1.2", 0x10C4, 0xEA60, {{0, "ttyUSB0", false, peer.slavePath()}});
  SPScan scan({{0x10C4, 0xEA60}}, UsbSysfs(sysfs.sysRoot(), sysfs.devFolder()));

  std::atomic<int> lists{0};
  std::promise<void> stopped;
  auto onList = std::make_shared<SPScan::ResultBus::Function>([&](const SPScan::DeviceInfoList& list) {
    EXPECT_EQ(list.size(), 1u);
    if (lists.fetch_add(1) == 0) {
      scan.stop();
      stopped.set_value();
    }
  });
  scan.resultBus().subscribe(onList);

  scan.start();
  auto done = stopped.get_future();
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "stop from inside the scan's publication never returned\n");
    std::_Exit(1);
  }
  EXPECT_FALSE(scan.isRunning());
  finishes("a later stop", [&] { scan.stop(); });

  // A new start begins a fresh task, which reports the adapter again.
  scan.start();
  while (lists.load() < 2) std::this_thread::yield();
  finishes("the stop of the second task", [&] { scan.stop(); });
  EXPECT_EQ(lists.load(), 2);
}

}  // namespace
