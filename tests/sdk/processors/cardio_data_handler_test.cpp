// The cardio analysis: the running mean, beat detection, the interval tests,
// calibration, and a whole synthetic PPG (tests/fixtures/cardio/ppg.json, made
// by tools/make_cardio_fixtures.py) checked against its known beats and
// SciPy's band-passed form of it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "cardio_handler_peer.h"
#include "support/ppg_fixture.h"

namespace kestrel::core::processor {
namespace {

using cardio::CardioMetrics;

TEST(CardioMovingAverage, RunningMeanOnceFullPlainMeanBefore) {
  MovingAverage average(3);
  EXPECT_TRUE(std::isnan(average.Mean()));
  average.Push(3.0F);
  EXPECT_FLOAT_EQ(average.Mean(), 3.0F);  // plain mean of one value
  average.Push(6.0F);
  EXPECT_FLOAT_EQ(average.Mean(), 4.5F);
  average.Push(9.0F);
  EXPECT_FLOAT_EQ(average.Mean(), 6.0F);  // running mean: 1 + 2 + 3
  average.Push(12.0F);
  EXPECT_FLOAT_EQ(average.Mean(), 9.0F);  // 3 left: 6 - 1 + 4

  MovingAverage filled(5, 0.7F);
  EXPECT_FLOAT_EQ(filled.Mean(), 0.7F);
  filled.Push(1.2F);
  EXPECT_FLOAT_EQ(filled.Mean(), 0.8F);
}

// A band-passed signal that is 0 but for a spike of 1 at each peak index.
std::vector<float> Peaks(std::size_t length, const std::vector<std::size_t>& at) {
  std::vector<float> signal(length, 0.0F);
  for (const auto i : at) signal[i] = 1.0F;
  return signal;
}

std::vector<float> Intervals(const CardioDataHandlerPeer& peer) {
  std::vector<float> out;
  for (const auto& rr : peer.Window()) out.push_back(rr.interval);
  return out;
}

struct SpanCase {
  const char* name;
  std::vector<std::size_t> peaks;
  std::vector<float> intervals;
};

TEST(CardioBeatDetection, RangeLimitsAndThePreviousBeat) {
  // Sample 0 stands for the previous beat at first; a peak at sample 1 is
  // 0.01 s after it and yields nothing.
  for (const auto& c : {
           SpanCase{"1.65 s is in range", {1, 166}, {1.65F}},
           SpanCase{"0.39 s is not, but its peak becomes the previous beat", {1, 40, 120}, {0.8F}},
           SpanCase{"1.7 s is not, but its peak becomes the previous beat", {1, 171, 251}, {0.8F}},
       }) {
    SCOPED_TRACE(c.name);
    CardioDataHandler handler(nullptr);
    CardioDataHandlerPeer peer(handler);
    peer.SettleSignal();
    const auto signal = Peaks(c.peaks.back() + 5, c.peaks);
    peer.DetectBeats(signal);
    const auto got = Intervals(peer);
    ASSERT_EQ(got.size(), c.intervals.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.intervals[i], 1e-5F);
  }
}

TEST(CardioBeatDetection, AnIntervalOfExactlyOnePointSixFiveCountsInTheLastBin) {
  CardioDataHandler handler(nullptr);
  CardioDataHandlerPeer peer(handler);
  peer.SettleSignal();
  peer.DetectBeats(Peaks(170, {1, 166}));
  ASSERT_EQ(peer.Times()[166] - peer.Times()[1], 1.65F);
  ASSERT_EQ(peer.Window().size(), 1U);
  EXPECT_EQ(peer.Histogram()[25].count, 1U);
  EXPECT_EQ(peer.AcceptedBeats()[166], 1);
}

TEST(CardioBeatDetection, ASpanOverTwiceTheAverageIsSplitAtItsMidpoint) {
  CardioDataHandler handler(nullptr);
  CardioDataHandlerPeer peer(handler);
  peer.SettleSignal();
  const auto signal = Peaks(320, {1, 71, 141, 301});
  // Two blocks: the newest peak of the first is the previous beat of the second.
  peer.DetectBeats(std::span<const float>(signal).first(150));
  peer.DetectBeats(std::span<const float>(signal).subspan(150));
  const auto got = Intervals(peer);
  ASSERT_EQ(got.size(), 4U);
  EXPECT_NEAR(got[0], 0.7F, 1e-5F);
  EXPECT_NEAR(got[1], 0.7F, 1e-5F);
  EXPECT_NEAR(got[2], 0.8F, 1e-5F);  // 1.6 s > 2 × 0.7 s
  EXPECT_NEAR(got[3], 0.8F, 1e-5F);
  EXPECT_NEAR(peer.Window()[2].time, 2.21F, 1e-5F);
  EXPECT_NEAR(peer.Window()[3].time, 3.01F, 1e-5F);
  EXPECT_EQ(peer.AcceptedBeats()[221], 1);  // (301 + 141) / 2
  EXPECT_EQ(peer.AcceptedBeats()[301], 1);
  EXPECT_EQ(std::count(peer.AcceptedBeats().begin(), peer.AcceptedBeats().end(), 1), 4);
}

TEST(CardioIntervalTests, SignalConditions) {
  CardioDataHandler handler(nullptr);
  CardioDataHandlerPeer peer(handler);
  EXPECT_FALSE(peer.IsArtefact(0.8F));  // no raw signal yet: never an artefact
  peer.SettleSignal();
  peer.SetWarmingUp(true);
  EXPECT_TRUE(peer.IsArtefact(0.8F));
  peer.SettleSignal();
  peer.SetFlat(true);
  EXPECT_TRUE(peer.IsArtefact(0.8F));
  peer.SettleSignal();
  EXPECT_FALSE(peer.IsArtefact(0.8F));
  peer.AddInterval(0.8F, 1.0F);
  EXPECT_FALSE(peer.IsArtefact(0.7F));  // 0.8 / 0.7 − 1 = 0.14
  EXPECT_TRUE(peer.IsArtefact(0.65F));  // 0.23
  EXPECT_TRUE(peer.IsArtefact(1.01F));  // 0.21
}

TEST(CardioIntervalTests, RawRangeOfTheNewest400Samples) {
  CardioDataHandler handler(nullptr);
  CardioDataHandlerPeer peer(handler);
  peer.SettleSignal();
  std::vector<float> raw(401, 0.002F);
  raw[1] = 0.00216F;  // a swing of 0.00016 in the newest 400
  peer.SetRaw(raw);
  EXPECT_TRUE(peer.IsArtefact(0.8F));
  raw[1] = 0.00214F;  // 0.00014
  peer.SetRaw(raw);
  EXPECT_FALSE(peer.IsArtefact(0.8F));
  raw[1] = 0.002F;
  raw[0] = 0.00216F;  // older than the newest 400
  peer.SetRaw(raw);
  EXPECT_FALSE(peer.IsArtefact(0.8F));
}

TEST(CardioIntervalTests, QuartileTestFromTwentySortedIntervals) {
  CardioDataHandler handler(nullptr);
  CardioDataHandlerPeer peer(handler);
  peer.SettleSignal();
  std::vector<float> sorted;
  for (int i = 0; i < 20; ++i) sorted.push_back(0.7F + 0.01F * static_cast<float>(i));
  // 20 entries: q1 = [5] = 0.75, q3 = [15] = 0.85, k = 1.5 × 0.1: [0.6, 1.0].
  peer.SetSortedIntervals(sorted);
  EXPECT_TRUE(peer.IsArtefact(0.59F));
  EXPECT_FALSE(peer.IsArtefact(0.61F));
  EXPECT_FALSE(peer.IsArtefact(0.99F));
  EXPECT_TRUE(peer.IsArtefact(1.01F));
  sorted.pop_back();
  peer.SetSortedIntervals(sorted);  // 19: the test is off
  EXPECT_FALSE(peer.IsArtefact(0.59F));
  EXPECT_FALSE(peer.IsArtefact(1.2F));
  // A spread below 0.08 counts as 0.08: [0.8 − 0.12, 0.8 + 0.12].
  peer.SetSortedIntervals(std::vector<float>(20, 0.8F));
  EXPECT_TRUE(peer.IsArtefact(0.67F));
  EXPECT_FALSE(peer.IsArtefact(0.69F));
  EXPECT_FALSE(peer.IsArtefact(0.91F));
  EXPECT_TRUE(peer.IsArtefact(0.93F));
}

TEST(CardioCalibration, AtFortyIntervalsDropsOutliersAndBelowTwentyIsLost) {
  CardioDataHandler handler(nullptr);
  CardioDataHandlerPeer peer(handler);
  peer.SettleSignal();
  float time = 0.0F;
  // Two outliers (more than 0.1 s from the median 0.8) early, while the
  // quartile test is still off.
  for (int i = 0; i < 40; ++i) {
    const float rr = (i == 3 || i == 6) ? 0.93F : 0.8F + 0.005F * static_cast<float>(i % 3);
    peer.AddInterval(rr, time += rr);
  }
  ASSERT_EQ(peer.Window().size(), 40U);
  EXPECT_FALSE(peer.Calibrated());

  peer.AddInterval(0.8F, time += 0.8F);  // the 41st runs calibration first
  EXPECT_TRUE(peer.Calibrated());
  EXPECT_EQ(peer.Window().size(), 39U);
  EXPECT_EQ(peer.Sorted().size(), 39U);
  EXPECT_EQ(peer.HistogramTotal(), 39U);
  EXPECT_TRUE(
      std::none_of(peer.Window().begin(), peer.Window().end(), [](const auto& rr) { return rr.interval > 0.9F; }));
  EXPECT_TRUE(std::is_sorted(peer.Sorted().begin(), peer.Sorted().end(),
                             [](const auto& a, const auto& b) { return a.interval < b.interval; }));

  // 200 s later every earlier interval leaves the window; the next interval
  // finds fewer than 20 and clears calibration.
  peer.AddInterval(0.8F, time += 200.0F);
  EXPECT_EQ(peer.Window().size(), 1U);
  EXPECT_EQ(peer.Sorted().size(), 1U);
  EXPECT_EQ(peer.HistogramTotal(), 1U);
  EXPECT_TRUE(peer.Calibrated());
  peer.AddInterval(0.8F, time += 0.8F);
  EXPECT_FALSE(peer.Calibrated());
  EXPECT_FALSE(handler.IsReady());
}

TEST(CardioHeartRateWindow, KeepsFifteenSeconds) {
  CardioDataHandler handler(nullptr);
  CardioDataHandlerPeer peer(handler);
  peer.SettleSignal();
  float time = 0.0F;
  for (int i = 0; i < 40; ++i) peer.AddInterval(0.5F, time += 0.5F);
  EXPECT_EQ(peer.HeartRateWindow().size(), 31U);  // 15 s spans 30 intervals: 31 ends
  EXPECT_LE(peer.HeartRateWindow().back().time - peer.HeartRateWindow().front().time, 15.0F);
}

// The whole synthetic PPG in blocks of 32 samples, 10 ms apart.
class CardioFixtureRun : public ::testing::Test {
 protected:
  static constexpr std::int64_t kStartUs = 1'767'225'600'000'000;
  static constexpr std::size_t kBlock = 32;

  CardioFixtureRun() : fixture_(lumaro::test::LoadPPGFixture()), values_(fixture_.Values()) {
    handler_.onMetrics = [this](CardioDataHandler&, const CardioMetrics& m) {
      metrics_.push_back(m);
      windowSizes_.push_back(peer_.Window().size());
    };
    handler_.onCalibrated = [this](CardioDataHandler& h) {
      ++calibrations_;
      EXPECT_TRUE(h.IsReady());
      readyAt_ = peer_.Times().back();
    };
  }

  // Feeds samples [from, to) block by block; returns the filtered output.
  std::vector<float> Feed(std::size_t from, std::size_t to) {
    std::vector<float> filtered;
    for (std::size_t i = from; i < to; i += kBlock) {
      const auto n = std::min(kBlock, to - i);
      std::vector<std::int64_t> times(n);
      for (std::size_t k = 0; k < n; ++k) times[k] = kStartUs + static_cast<std::int64_t>(i + k) * 10'000;
      handler_.ProcessPPG(std::span<const float>(values_).subspan(i, n), times);
      const auto& f = peer_.Filtered();
      filtered.insert(filtered.end(), f.end() - static_cast<std::ptrdiff_t>(n), f.end());
    }
    return filtered;
  }

  // The truth interval that ends nearest to `time` once the filter's delay is
  // allowed for (the peaks of the band-passed signal lag the pulses).
  std::optional<double> TruthNear(double time, double delay) const {
    const auto& beats = fixture_.beats;
    for (std::size_t i = 1; i < beats.size(); ++i) {
      if (std::fabs(beats[i] + delay - time) < 0.1) return beats[i] - beats[i - 1];
    }
    return std::nullopt;
  }

  const lumaro::test::PPGFixture& fixture_;
  std::vector<float> values_;
  CardioDataHandler handler_{nullptr};
  CardioDataHandlerPeer peer_{handler_};
  std::vector<CardioMetrics> metrics_;
  std::vector<std::size_t> windowSizes_;
  int calibrations_ = 0;
  float readyAt_ = 0.0F;
};

// SciPy filters in double with its own section pairing; the handler in float.
// Both are the same cascade, so they agree to within a thousandth of the pulse
// swing (1e-4): the tolerance is 5e-8 in source units.
TEST_F(CardioFixtureRun, BandPassMatchesSciPy) {
  const auto filtered = Feed(0, fixture_.filtered.size());
  ASSERT_EQ(filtered.size(), fixture_.filtered.size());
  double worst = 0.0;
  for (std::size_t i = 0; i < filtered.size(); ++i) {
    worst = std::max(worst, std::fabs(filtered[i] - fixture_.filtered[i]));
  }
  EXPECT_LT(worst, 5e-8);
}

TEST_F(CardioFixtureRun, WarmUpAndFlatBlocksGiveArtefactsAndMetricsEveryBlock) {
  // The first 5 s: warming up. Every interval is an artefact; nothing enters the window.
  Feed(0, 480);
  EXPECT_EQ(metrics_.size(), 15U);
  EXPECT_TRUE(peer_.WarmingUp());
  EXPECT_TRUE(metrics_.back().artifacted);
  EXPECT_TRUE(peer_.Window().empty());
  EXPECT_EQ(metrics_.back().stressIndex, 0.0F);
  EXPECT_EQ(metrics_.back().heartRate, 0.0F);

  // Up to the flat stretch and through it: the window does not grow while the
  // sensor reads 0, and metrics still go out after every block.
  const auto flatStart = static_cast<std::size_t>(fixture_.flat.first * fixture_.fs);
  const auto flatEnd = static_cast<std::size_t>(fixture_.flat.second * fixture_.fs);
  Feed(480, flatStart);
  const auto before = peer_.Window().size();
  const auto blocksBefore = metrics_.size();
  Feed(flatStart, flatEnd);
  EXPECT_EQ(metrics_.size(), blocksBefore + (flatEnd - flatStart + kBlock - 1) / kBlock);
  EXPECT_EQ(peer_.Window().size(), before);
  const auto stress = metrics_.back().stressIndex;
  EXPECT_GT(stress, 0.0F);
  EXPECT_EQ(metrics_[blocksBefore].stressIndex, stress) << "an unchanged window gives unchanged indices";
}

TEST_F(CardioFixtureRun, FindsTheBeatsAndBecomesReadyOnce) {
  Feed(0, values_.size());
  ASSERT_GT(peer_.Window().size(), 109U);

  // The filter delays each peak by about the same time: take it from the
  // first accepted beat and compare every accepted interval with the truth.
  const auto& window = peer_.Window();
  double delay = 1e9;
  for (const double beat : fixture_.beats) {
    if (std::fabs(window.front().time - beat) < std::fabs(delay)) delay = window.front().time - beat;
  }
  EXPECT_GT(delay, 0.0);
  EXPECT_LT(delay, 0.3);
  for (const auto& rr : window) {
    if (rr.time > fixture_.beats.back() + delay + 0.3) {
      continue;  // the band-passed signal rings on after the last pulse
    }
    // The two intervals around the absent pulse are 0.8 s each, whether the
    // span is split or the band-passed signal still peaks there.
    const auto truth =
        std::fabs(rr.time - delay - fixture_.missedBeat) < 0.1 ? std::optional<double>(0.8) : TruthNear(rr.time, delay);
    ASSERT_TRUE(truth) << "no beat ends near " << rr.time;
    EXPECT_NEAR(rr.interval, *truth, truth == 0.8 ? 0.05 : 0.025) << "at " << rr.time;
  }

  EXPECT_NEAR(metrics_.back().heartRate, fixture_.heartRate, 1.0);
  EXPECT_EQ(calibrations_, 1);
  EXPECT_TRUE(handler_.IsReady());
  EXPECT_GT(readyAt_, 80.0F);
  EXPECT_LT(readyAt_, 110.0F);
  EXPECT_GE(*std::find_if(windowSizes_.begin(), windowSizes_.end(), [](auto s) { return s >= 109U; }), 109U);

  // Losing and regaining calibration does not announce it again.
  float time = peer_.Times().back();
  peer_.AddInterval(0.8F, time += 200.0F);
  peer_.AddInterval(0.8F, time += 0.8F);
  EXPECT_FALSE(handler_.IsReady());
  for (int i = 0; i < 45; ++i) peer_.AddInterval(0.8F, time += 0.8F);
  EXPECT_TRUE(peer_.Calibrated());
  std::vector<float> block(32, 0.002F);
  std::vector<std::int64_t> times(32);
  for (std::size_t k = 0; k < times.size(); ++k) {
    times[k] = kStartUs + static_cast<std::int64_t>(values_.size() + k) * 10'000;
  }
  handler_.ProcessPPG(block, times);
  EXPECT_TRUE(handler_.IsReady());
  EXPECT_EQ(calibrations_, 1);
}

}  // namespace
}  // namespace kestrel::core::processor
