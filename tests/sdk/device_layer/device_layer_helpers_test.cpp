/*
 * Covers small helpers of the device layer one by one: an exception with a code, log shortcuts, a
 * worker thread that reports through a future, a record holder shared between threads, an
 * interruptible wait and printf-style formatting. The threaded tests join their thread or wait on
 * its future before they return, because the lambdas use local variables by reference.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "devices/protocols/detached_worker.h"
#include "devices/protocols/device_info_record.h"
#include "devices/protocols/format_c_string.h"
#include "devices/protocols/rt_exception.h"
#include "devices/sensor/cv_wait.h"
#include "sdk/session/log_capture.h"

namespace {

using TsDevice::DeviceInfoHolder;
using TsDevice::DeviceInfoRecord;
using TsDevice::Utility::rt_exception;

TEST(DeviceRuntimeError, CarriesMessageAndCode) {
  const rt_exception plain("Null channel");
  EXPECT_STREQ(plain.what(), "Null channel");
  EXPECT_EQ(plain.code(), 0);
  const rt_exception coded(std::string("CRC mismatch"), 525);
  const rt_exception copy(coded);
  EXPECT_STREQ(copy.what(), "CRC mismatch");
  EXPECT_EQ(copy.code(), 525);
  const std::exception& base = coded;
  EXPECT_STREQ(base.what(), "CRC mismatch");
}

TEST(DeviceRuntimeError, LogShortcutsWriteThroughTheDefaultLogger) {
  lumaro::test::ScopedDefaultLogCapture log;
  TsDevice::Utility::logRtException("Failed create Pelmora BLE Protocol: [{}] Code: [{}]", "Can not read Serial number",
                                    0);
  TsDevice::Utility::logTrace("[PelmoraBleProtocol]:[deleted]");
  EXPECT_TRUE(log.Contains("error Failed create Pelmora BLE Protocol: [Can not read Serial number] Code: [0]"));
  EXPECT_TRUE(log.Contains("trace [PelmoraBleProtocol]:[deleted]"));
}

TEST(DetachedWorker, RunsOnItsOwnThreadAndReportsThroughTheFuture) {
  std::thread::id ranOn;
  auto done = TsDevice::Utility::startDetachedWorker([&] { ranOn = std::this_thread::get_id(); });
  // Waits for the worker, so that its write to the local variable is complete before the
  // comparison. An exception in the worker comes out of this call too, as the second half shows.
  done.get();
  EXPECT_NE(ranOn, std::this_thread::get_id());

  auto failed = TsDevice::Utility::startDetachedWorker([] { throw rt_exception("worker failed", 7); });
  EXPECT_THROW(failed.get(), rt_exception);
}

TEST(DeviceInfoHolder, ReaderSeesTheOldOrTheNewRecordNeverAMix) {
  DeviceInfoRecord a;
  DeviceInfoRecord b;
  a.modelMajor = 1;
  a.firmwareMajor = a.firmwareMinor = a.firmwarePatch = a.hardwareMajor = 1;
  std::memset(a.serialNumber, 'A', sizeof a.serialNumber);
  b.modelMajor = 2;
  b.firmwareMajor = b.firmwareMinor = b.firmwarePatch = b.hardwareMajor = 2;
  std::memset(b.serialNumber, 'B', sizeof b.serialNumber);
  DeviceInfoHolder holder;
  EXPECT_EQ(holder.load().modelMajor, 0) << "starts all zero";
  // This store also prepares the loop below: a reader that still saw the zeroed record would
  // expect the mark 'B' and count it as a mix.
  EXPECT_EQ(holder.store(a).modelMajor, 1);

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) holder.store(i % 2 ? a : b);
    done = true;
  });
  int mixed = 0;
  while (!done) {
    const DeviceInfoRecord seen = holder.load();
    const char mark = seen.modelMajor == 1 ? 'A' : 'B';
    const std::uint32_t number = seen.modelMajor;
    // The two records differ in all the fields compared here, and the first and last serial bytes
    // lie 15 apart, so a copy torn between them shows up as a mismatch.
    if (seen.firmwareMajor != number || seen.firmwarePatch != number || seen.hardwareMajor != number ||
        seen.serialNumber[0] != mark || seen.serialNumber[15] != mark) {
      ++mixed;
    }
  }
  writer.join();
  EXPECT_EQ(mixed, 0);
}

TEST(WakeUp, ZeroTimeReturnsAtOnceAndNotifyWakesAWaiter) {
  TsDevice::Utility::CvWait wake;
  // Zero and negative times must return without a notification, since nobody sends one yet;
  // otherwise the test would hang here.
  wake.waitFor(0);
  wake.waitFor(-5);
  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    wake.waitFor(std::numeric_limits<std::int64_t>::max());  // counts as 10 days
    woken = true;
  });
  // A notification before the waiter waits is lost, so keep notifying until it returns.
  while (!woken) {
    wake.notify();
    std::this_thread::yield();
  }
  waiter.join();
}

TEST(FormatCString, FormatsOneText) {
  EXPECT_EQ(kestrel::utils::FormatCString("Device %s not found", "A1"), "Device A1 not found");
  // Width 5 pads "ab" with three spaces on the left, and the doubled percent sign prints one.
  EXPECT_EQ(kestrel::utils::FormatCString("[%5s] 100%%", "ab"), "[   ab] 100%");
  EXPECT_EQ(kestrel::utils::FormatCString("%.2s", "abcdef"), "ab");
  // A long argument must come through whole, so the result cannot be limited by a small fixed
  // buffer.
  EXPECT_EQ(kestrel::utils::FormatCString("%s", std::string(5000, 'z')).size(), 5000u);
}

}  // namespace
