#pragma once

// The whole road through the client classes: in-process server with the
// library's device manager and the simulated devices, on a manual clock.
#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "Include/Core/queue_clock.h"
#include "Source/Session/server.h"
#include "client/client.h"
#include "client/client_private.h"
#include "support/event_queue_sync.h"
#include "support/fake_upload.h"
#include "support/in_process_server.h"
#include "support/temp_dir.h"

namespace kestrel::client {

class ClientRoad : public ::testing::Test {
 protected:
  // Moves device time on in 40 ms steps, pumping the client, until `done` holds.
  // The device, the bus and the session work on their own threads, so each step
  // also waits (bounded) for the work they hand to this thread.
  bool PumpUntil(const std::function<bool()>& done, int maxSteps = 5000,
                 std::chrono::seconds realTime = std::chrono::seconds(90)) {
    const auto realLimit = std::chrono::steady_clock::now() + realTime;
    for (int step = 0; step < maxSteps && std::chrono::steady_clock::now() < realLimit; ++step) {
      if (done()) {
        return true;
      }
      if (beforeStep_) {
        beforeStep_();
      }
      clock_.Advance(std::chrono::milliseconds(40));
      if (afterAdvance_) {
        afterAdvance_();
      }
      if (auto* server = standAlone_ ? standAlone_.get() : client_.GetImpl()->GetServer()) {
        EXPECT_TRUE(lumaro::test::SettleServer(*server));
      }
      if (standAlone_) {
        standAlone_->Update();
      }
      client_.Update();
    }
    return done();
  }

  lumaro::test::TempDir data_;
  event::ManualQueueClock clock_{utils::FromTicks(17'000'000'000'000'000)};
  event::ScopedQueueClock queueClock_{clock_};
  utils::ScopedClock timeClock_{clock_};
  // A stand-alone server of the test's own, pumped on this thread.
  std::unique_ptr<session::Server> standAlone_;
  ScopedServerServices services_{lumaro::test::FakeStorageServices};
  Client client_{data_.path(), "road-test"};
  // Run before each step's clock advance (a test that plays a device's sensor
  // layer) and right after it (a test that waits for the server's own threads).
  std::function<void()> beforeStep_;
  std::function<void()> afterAdvance_;
};

}  // namespace kestrel::client
