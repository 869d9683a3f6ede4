#include "Source/Processors/psd_data_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "psd_source_fixture.h"
#include "sdk/devices/spectrum_peak.h"

namespace kestrel::core {
namespace {

using event::Event;
using lumaro::test::FlushThroughBus;
using lumaro::test::PeakFrequency;

// The source with hooks in place of a channel; the test thread collects what
// it publishes.
class PSDDataSourceTest : public test::PSDSourceTest {
 protected:
  PSDDataSourceTest() {
    PSDSessionHooks hooks;
    hooks.ready = [this] { ++ready_; };
    hooks.sessionEEG = [this](const std::vector<std::vector<float>>& block, const std::vector<std::int64_t>& times) {
      streamed_.push_back({block, times});
    };
    Build([this, hooks] {
      return std::make_unique<PSDDataSource>(bus_, *session_, source_, "dev1", "session-uuid", nullptr, hooks);
    });
    bus_.Subscribe<Event::PSDReady>(
        event::CurrentThreadId(), this, [this](std::shared_ptr<const event::PSDEvent> e) { spectra_.push_back(e); },
        "dev1");
  }

  std::vector<std::shared_ptr<const event::PSDEvent>> spectra_;
  int ready_ = 0;
  std::vector<kestrel::test::SineBlocks::Block> streamed_;  // written on the session queue
};

TEST_F(PSDDataSourceTest, PublishesSpectraOnTheCombinedScheduleOnceFiveSecondsAreBuffered) {
  OnSession([](PSDDataSource& psd) {
    psd.AddConsumer(200);
    psd.AddConsumer(300);
    EXPECT_EQ(psd.GetCurrentPeriod(), 100);
  });
  Stream(49);  // 4.9 s
  EXPECT_TRUE(spectra_.empty());
  EXPECT_EQ(ready_, 0);

  Stream(21);  // one step every 100 ms from 5.0 s on
  ASSERT_EQ(spectra_.size(), 21u);
  EXPECT_EQ(ready_, 1);
  for (const auto& e : spectra_) {
    EXPECT_EQ(e->deviceId, "dev1");
    ASSERT_EQ(e->spectra.size(), 2u);  // bipolar derivations O1-O2, T3-T4
    for (const auto& s : e->spectra) EXPECT_NEAR(PeakFrequency(s), 10.0, 1e-9);
    EXPECT_EQ(e->bandPowers.size(), 5u);
    EXPECT_EQ(e->artifacts, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_DOUBLE_EQ(e->powerLimit, 1e-9);
  }
  EXPECT_EQ(spectra_.back()->window[0].size(), 1250u);
}

TEST_F(PSDDataSourceTest, StreamsProcessedBlocksOnlyWhileEnabled) {
  Stream(2);
  OnSession([](PSDDataSource& psd) { psd.SetSessionEEGStreaming(true); });
  Stream(3);
  bus_.FireEvent<Event::EEGData>(std::make_shared<const event::EEGTimeData>(event::EEGTimeData{"dev1", {}, {}}));
  ASSERT_TRUE(FlushThroughBus(bus_, session_->GetThreadId()));
  OnSession([](PSDDataSource& psd) { psd.SetSessionEEGStreaming(false); });
  Stream(2);
  ASSERT_EQ(streamed_.size(), 3u);
  for (const auto& block : streamed_) {
    ASSERT_EQ(block.samples.size(), 25u);
    EXPECT_EQ(block.samples[0].size(), 2u);  // derivations, not the four channels
    EXPECT_EQ(block.timePoints.size(), 25u);
  }
  EXPECT_LT(streamed_[0].timePoints.back(), streamed_[1].timePoints.front());
}

// The tick of the step comes while the device's next block, due at the same
// time, waits behind it on the queue: the block goes to the client first, and
// the step that follows it analyses it (its window ends one sample before the
// block's newest, which is never part of the window).
TEST_F(PSDDataSourceTest, ABlockDueWithTheStepIsHandedOnBeforeItsSpectrum) {
  OnSession([](PSDDataSource& psd) {
    psd.AddConsumer(100);
    psd.SetSessionEEGStreaming(true);
  });
  Stream(50);  // a block every 100 ms, each at the time of a tick
  ASSERT_FALSE(spectra_.empty());
  // Hold the queue, bring the tick due and put the next block behind it.
  std::promise<void> holding;
  std::promise<void> release;
  session_->Post([&holding, released = release.get_future()] {
    holding.set_value();
    released.wait();
  });
  holding.get_future().wait();
  clock_.Advance(std::chrono::milliseconds(100));
  bus_.FireEvent<Event::EEGData>(ToEvent("dev1", sine10_.Next(25)));
  release.set_value();
  ASSERT_TRUE(FlushThroughBus(bus_, session_->GetThreadId()));
  ASSERT_TRUE(lumaro::test::Flush(*session_));
  ASSERT_TRUE(lumaro::test::DrainThroughBus(bus_, Own()));

  const auto& waited = streamed_.back();
  ASSERT_EQ(waited.samples.size(), 25u);
  const auto& window = spectra_.back()->window;
  ASSERT_EQ(window[0].size(), 1250u);
  EXPECT_EQ(window[0].back(), static_cast<double>(waited.samples[23][0]));
  EXPECT_EQ(window[1].back(), static_cast<double>(waited.samples[23][1]));
}

// A tick that finds the device's next block long overdue does not wait for it:
// the last block before the device went quiet gets its spectrum at the tick.
TEST_F(PSDDataSourceTest, ATickDoesNotWaitForABlockThatStaysAway) {
  OnSession([](PSDDataSource& psd) {
    psd.AddConsumer(100);
    psd.SetSessionEEGStreaming(true);
  });
  Stream(50);
  for (int i = 0; i < 2; ++i) {  // after the step, off the device's pace
    bus_.FireEvent<Event::EEGData>(ToEvent("dev1", sine10_.Next(10)));
    ASSERT_TRUE(FlushThroughBus(bus_, session_->GetThreadId()));
  }
  clock_.Advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(lumaro::test::Flush(*session_));
  ASSERT_TRUE(lumaro::test::DrainThroughBus(bus_, Own()));
  const auto& last = streamed_.back();
  ASSERT_EQ(last.samples.size(), 10u);
  EXPECT_EQ(spectra_.back()->window[0].back(), static_cast<double>(last.samples[8][0]));
}

TEST_F(PSDDataSourceTest, ConsumersWithoutPeriodRunNothing) {
  OnSession([](PSDDataSource& psd) { psd.AddConsumer(0); });
  Stream(60);
  EXPECT_TRUE(spectra_.empty());
  EXPECT_EQ(ready_, 0);
}

TEST_F(PSDDataSourceTest, CalibrationOutcomeAndIndividualPowersArePublishedForTheSession) {
  std::vector<std::shared_ptr<const event::IndividualNFBEvent>> outcomes;
  std::vector<float> lowerAlpha;
  std::vector<float> lowerBeta;
  const auto self = event::CurrentThreadId();
  bus_.Subscribe<Event::IndividualNFBReady>(
      self, this, [&](std::shared_ptr<const event::IndividualNFBEvent> e) { outcomes.push_back(e); }, "session-uuid");
  bus_.Subscribe<Event::IndividualAlphaReady>(
      self, this, [&](std::shared_ptr<const event::IndividualAlphaEvent> e) { lowerAlpha.push_back(e->lower); },
      "session-uuid");
  bus_.Subscribe<Event::IndividualBetaReady>(
      self, this, [&](std::shared_ptr<const event::IndividualBetaEvent> e) { lowerBeta.push_back(e->lower); },
      "session-uuid");
  OnSession([](PSDDataSource& psd) { psd.AddConsumer(100); });
  Stream(50);
  OnSession([](PSDDataSource& psd) {
    psd.StartCalibrationStage({nfb::IndividualNFBType::Type1, 1.0f, {{0.0f, 1.0f}}, true});
  });
  Stream(10);  // the step at 1.0 s into the stage closes it
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<nfb::IndividualNFBData>(outcomes[0]->outcome));
  EXPECT_EQ(outcomes[0]->bands.individualAlphaFrequency, 10.0f);
  EXPECT_TRUE(lowerAlpha.empty());

  Stream(3);
  EXPECT_EQ(lowerAlpha.size(), 3u);
  EXPECT_EQ(lowerBeta.size(), 3u);
  EXPECT_GT(lowerAlpha.front(), 0.2f);
  EXPECT_EQ(spectra_.back()->bands.individualAlphaFrequency, 10.0f);
}

}  // namespace
}  // namespace kestrel::core
