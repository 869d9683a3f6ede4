#pragma once

// A session queue on the manual clock, a four-channel 250 Hz device "dev1" and
// a spectral source for it that the derived fixture builds on the queue.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Source/Processors/psd_data_source.h"
#include "fake_eeg_source.h"
#include "support/event_queue_sync.h"
#include "support/queue_test_base.h"

namespace kestrel::core::test {

class PSDSourceTest : public lumaro::test::QueueTestBase {
 protected:
  static constexpr double kRate = 250.0;

  PSDSourceTest() : wallClock_(clock_), source_(kRate, {"O1", "O2", "T3", "T4"}) {
    session_ = StartWorker("SessionQueue");
  }
  ~PSDSourceTest() override { StopSession(); }

  // Stops the queue, then destroys the source (before anything it refers to).
  void StopSession() {
    session_->Stop();
    psd_.reset();
  }

  // Builds the source on the session queue.
  void Build(std::function<std::unique_ptr<PSDDataSource>()> make) {
    session_->Post([this, make = std::move(make)] {
      psd_ = make();
      psd_->SetSignalQualityParams(source_.GetSignalQualityParams());
    });
    ASSERT_TRUE(lumaro::test::Flush(*session_));
  }

  // Runs the job on the session queue and waits for it.
  void OnSession(std::function<void(PSDDataSource&)> job) {
    session_->Post([this, job = std::move(job)] { job(*psd_); });
    ASSERT_TRUE(lumaro::test::Flush(*session_));
  }

  static std::shared_ptr<const event::EEGTimeData> ToEvent(const std::string& deviceId,
                                                           kestrel::test::SineBlocks::Block block) {
    return std::make_shared<const event::EEGTimeData>(
        event::EEGTimeData{deviceId, std::move(block.samples), std::move(block.timePoints)});
  }

  // Per 100 ms of clock: one 0.1 s block of the 10 Hz sine from "dev1" and one
  // of a 20 Hz sine from "dev2", which the source must not take, handed over
  // as a device would, at the end of their 100 ms (after the steps due then).
  void Stream(int blocks) {
    using namespace std::chrono_literals;
    for (int i = 0; i < blocks; ++i) {
      clock_.Advance(100ms);
      bus_.FireEvent<event::Event::EEGData>(ToEvent("dev1", sine10_.Next(25)));
      bus_.FireEvent<event::Event::EEGData>(ToEvent("dev2", sine20_.Next(25)));
      ASSERT_TRUE(lumaro::test::FlushThroughBus(bus_, session_->GetThreadId()));
      ASSERT_TRUE(lumaro::test::Flush(*session_));
    }
    ASSERT_TRUE(lumaro::test::DrainThroughBus(bus_, Own()));
  }

  utils::ScopedClock wallClock_;
  kestrel::test::FakeEEGSource source_;
  kestrel::test::SineBlocks sine10_{kRate, 4, 10.0, 1e-5};
  kestrel::test::SineBlocks sine20_{kRate, 4, 20.0, 1e-5};
  std::shared_ptr<event::Queue> session_;
  std::unique_ptr<PSDDataSource> psd_;
};

}  // namespace kestrel::core::test
