#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "Include/Core/queue_clock.h"
#include "devices/protocols/ombrel/ombrel_serial_port_protocol.h"
#include "devices/transport/serial/sp_device.h"
#include "support/ombrel_emulator.h"
#include "support/pty_peer.h"
#include "support/wait_counter.h"

namespace lumaro::test {

// The Ombrel protocol over the real serial port device on a pseudo-terminal,
// with the emulated amplifier on the other end. The device is built before the
// manual clock is installed, so line time-outs stay real; the protocol's own
// waits and the emulator's record making run on the manual clock.
class OmbrelTest : public testing::Test {
 protected:
  using Protocol = TsDevice::Ombrel::OmbrelSerialPortProtocol;
  using Config = OmbrelEmulator::Config;
  using Fault = OmbrelEmulator::Fault;
  using SignalRecords = std::vector<TsDevice::Ombrel::_OmbrelSignalData>;
  using ResistRecords = std::vector<TsDevice::Ombrel::_OmbrelResistData>;

  OmbrelTest() { device_->setBaudRate(921600); }
  ~OmbrelTest() override {
    if (protocol_) advancing([this] { protocol_.reset(); });
  }

  // Starts the emulator as `config`; `build` also makes the protocol.
  void start(Config config = {}, bool build = true) {
    emulator_ = std::make_unique<OmbrelEmulator>(peer_, config, clock_);
    if (build) protocol_ = makeProtocol();
  }

  std::shared_ptr<Protocol> makeProtocol() {
    auto channel = device_->channels().front();
    return advancing([channel] { return std::make_shared<Protocol>(channel); });
  }

  // Runs `fn` on another thread, moving the clock on until it returns.
  template <class F>
  std::invoke_result_t<F> advancing(F fn) {
    auto call = std::async(std::launch::async, std::move(fn));
    while (call.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      clock_.Advance(std::chrono::milliseconds(10));
    }
    return call.get();
  }

  // Moves the clock one poll period at a time, each step waiting for the data
  // read it causes, until `done` holds; `settle` runs before each look at `done`.
  // False when the reads stop coming or `settle` fails.
  bool pollUntil(
      const std::function<bool()>& done, const std::function<bool()>& settle = [] { return true; }) {
    for (int step = 0; step < 5000; ++step) {
      if (!settle()) return false;
      if (done()) return true;
      const auto before = emulator_->countOf(0x28);
      clock_.Advance(std::chrono::milliseconds(20));
      if (!emulator_->waitForCount(0x28, before + 1)) return false;
    }
    return settle() && done();
  }

  // Waits (real time, at most ten seconds) until the signal deliveries hold every
  // record the emulator has handed out, that is until the callback worker has
  // caught up with the reads the clock caused. False when it does not.
  bool awaitSignalCaughtUp() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const auto served = emulator_->servedEnd();
      {
        std::unique_lock lock(mutex_);
        const bool caughtUp = delivered_.wait_until(lock, deadline, [&] {
          return served == 0 || (!signal_.empty() && signal_.back().packNum + std::uint64_t{1} >= served);
        });
        if (!caughtUp) return false;
      }
      // A worker still behind the clock reads on without it: wait until it stops.
      if (emulator_->servedEnd() == served) return true;
    }
  }

  // As pollUntil, but before each step the signal deliveries catch up with the
  // reads, so the reads never run ahead of a slowly scheduled callback worker by
  // more than one step (its ring would drop the oldest records).
  bool pollSignalUntil(const std::function<bool()>& done) {
    return pollUntil(done, [this] { return awaitSignalCaughtUp(); });
  }

  // Subscribes to the signal, resistance and mode buses, forgetting what came before.
  // Each call subscribes new functions and drops whatever reaches the earlier ones:
  // a worker of a protocol the test has let go (its stop wait runs on the manual
  // clock) may still hand over its last batch after this.
  void subscribe() {
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(mutex_);
      signal_.clear();
      resist_.clear();
      modes_.clear();
      generation = ++generation_;
    }
    onSignal_ = std::make_shared<Protocol::SignalBus::Function>([this, generation](const SignalRecords& records) {
      std::lock_guard lock(mutex_);
      if (generation != generation_) return;
      signal_.insert(signal_.end(), records.begin(), records.end());
      delivered_.notify_all();
    });
    onResist_ = std::make_shared<Protocol::ResistBus::Function>([this, generation](const ResistRecords& records) {
      std::lock_guard lock(mutex_);
      if (generation == generation_) resist_.insert(resist_.end(), records.begin(), records.end());
    });
    onMode_ = std::make_shared<Protocol::AmpModeBus::Function>([this, generation](TsDevice::DevAmpStatus mode) {
      std::lock_guard lock(mutex_);
      if (generation == generation_) modes_.push_back(static_cast<int>(mode));
    });
    protocol_->signalData()->subscribe(onSignal_);
    protocol_->resistData()->subscribe(onResist_);
    protocol_->ampModeChanged()->subscribe(onMode_);
  }
  SignalRecords signalRecords() {
    std::lock_guard lock(mutex_);
    return signal_;
  }
  ResistRecords resistRecords() {
    std::lock_guard lock(mutex_);
    return resist_;
  }
  std::vector<int> modes() {
    std::lock_guard lock(mutex_);
    return modes_;
  }

  PtyPeer peer_;
  std::shared_ptr<TsDevice::SerialPortUSB::SPDevice> device_ = std::make_shared<TsDevice::SerialPortUSB::SPDevice>(
      TsDevice::SerialPortUSB::DeviceId(0x10C4, 0xEA60, peer_.slavePath(), "1-1.2"));
  kestrel::event::ManualQueueClock clock_;
  kestrel::event::ScopedQueueClock installed_{clock_};
  std::unique_ptr<OmbrelEmulator> emulator_;
  std::shared_ptr<Protocol> protocol_;

 private:
  std::mutex mutex_;
  std::condition_variable delivered_;
  SignalRecords signal_;
  ResistRecords resist_;
  std::vector<int> modes_;
  std::uint64_t generation_ = 0;
  // Kept for the test's life: a bus may hold its subscribers weakly.
  std::shared_ptr<Protocol::SignalBus::Function> onSignal_;
  std::shared_ptr<Protocol::ResistBus::Function> onResist_;
  std::shared_ptr<Protocol::AmpModeBus::Function> onMode_;
};

}  // namespace lumaro::test
