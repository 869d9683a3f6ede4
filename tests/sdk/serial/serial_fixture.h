#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "Include/Core/queue_clock.h"
#include "devices/transport/serial/sp_device.h"
#include "support/pty_peer.h"
#include "support/wait_counter.h"

namespace lumaro::test {

// A serial port device on the slave of a pseudo-terminal whose master is a
// scripted peer. Time-outs run on a manual clock that the test moves.
class SerialDeviceTest : public testing::Test {
 protected:
  using SPDevice = TsDevice::SerialPortUSB::SPDevice;
  using DeviceId = TsDevice::SerialPortUSB::DeviceId;
  using SPChannel = TsDevice::SerialPortUSB::SPChannel;

  DeviceId id() const { return DeviceId(0x10C4, 0xEA60, peer_.slavePath(), "1-1.2"); }
  std::shared_ptr<SPChannel> channel() const {
    return std::static_pointer_cast<SPChannel>(device_->channels().front());
  }

  // Moves the manual clock on until `call` has returned; the product waits on
  // this clock, so each step lets a pending time-out expire.
  template <class T>
  T advanceUntilDone(std::future<T> call) {
    while (call.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      clock_.Advance(std::chrono::milliseconds(100));
      std::this_thread::yield();
    }
    return call.get();
  }

  kestrel::event::ManualQueueClock clock_;
  kestrel::event::ScopedQueueClock installed_{clock_};
  PtyPeer peer_;
  std::unique_ptr<SPDevice> device_ = std::make_unique<SPDevice>(id());
};

}  // namespace lumaro::test
