/*
 * Runs the individual alpha calibration on made-up spectra and checks its results, failures and
 * timing. A test starts a stage, feeds windows while a manual clock moves on by 0.1 s, and
 * delivers one more window after the stage's time to close it. An ordinary stage that ends reports
 * through onStageFinished, a final one through onCalibrated with either data or a reason for
 * failure. A final stage started while none is running is judged by relaxed rules; one that
 * replaces a running stage gets the normal rules.
 */
#include "Source/Processors/individual_nfb_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Include/Core/queue_clock.h"
#include "band_table_compare.h"

namespace kestrel::core {
namespace {

using nfb::CalibrationFailReason;
using nfb::IndividualNFBData;
using nfb::IndividualNFBStageInfo;
using nfb::IndividualNFBType;

// A spectrum 0..30 Hz in 0.1 Hz bins whose power is shape(frequency).
signal_tools::Spectrum MakeSpectrum(const std::function<double(double)>& shape) {
  signal_tools::Spectrum s;
  for (int k = 0; k <= 300; ++k) {
    s.first.push_back(k * 0.1);
    s.second.push_back(shape(k * 0.1));
  }
  return s;
}

// The tolerance covers the rounding of k * 0.1, which may miss peakHz by a last digit; an exact
// comparison could lose the peak.
double PeakAt(double f, double peakHz, double height) { return std::abs(f - peakHz) < 1e-6 ? height : 1.0; }

// Duration and ranges are in seconds, the ranges counted from the start of the stage; `last` marks
// the stage whose end gives the calibration result.
IndividualNFBStageInfo Stage(IndividualNFBType type, float duration, std::vector<nfb::TimeRange> ranges, bool last) {
  return {type, duration, std::move(ranges), last};
}

// Drives an evaluator on a manual clock, one window step every 0.1 s.
class EvaluatorTest : public ::testing::Test {
 protected:
  EvaluatorTest() : clock_(utils::FromTicks(1'700'000'000LL * utils::kTicksPerSecond)), scoped_(clock_), wall_(clock_) {
    evaluator_.onCalibrated = [this](IndividualNFBEvaluator&, const nfb::IndividualNFBOutcome& o) {
      outcomes_.push_back(o);
    };
    evaluator_.onStageFinished = [this](IndividualNFBEvaluator&, IndividualNFBStageInfo) { ++stagesFinished_; };
  }

  // `steps` window steps, the first at the current time; the clock then stands 0.1 s after the last.
  void Feed(int steps, const signal_tools::Spectrum& spectrum, const std::function<bool(int)>& artifact = {}) {
    for (int i = 0; i < steps; ++i) {
      const std::uint8_t flag = artifact && artifact(i) ? 1 : 0;
      evaluator_.ProcessWindow({spectrum}, std::span<const std::uint8_t>(&flag, 1));
      clock_.Advance(utils::SecondsToTicks(0.1));
    }
  }
  // Ends a stage whose time is up by delivering one more window. Its flat spectrum does not enter
  // the mean: the first fixture test still reads exactly 5 at 10 Hz afterwards.
  void Close() {
    evaluator_.ProcessWindow({MakeSpectrum([](double) { return 1.0; })}, std::vector<std::uint8_t>{0});
  }
  void Wait(double seconds) { clock_.Advance(utils::SecondsToTicks(seconds)); }

  // The reference points into outcomes_ and holds only until another outcome is appended.
  const IndividualNFBData& Data() {
    EXPECT_EQ(outcomes_.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<IndividualNFBData>(outcomes_.back()));
    return std::get<IndividualNFBData>(outcomes_.back());
  }

  // Stages are timed on the queues' monotonic clock; the wall clock moves with it.
  event::ManualQueueClock clock_;
  // Declared after clock_, to which both scopes refer: members are built in this order and
  // destroyed in reverse, so the clock outlives them.
  event::ScopedQueueClock scoped_;
  utils::ScopedClock wall_;
  IndividualNFBEvaluator evaluator_;
  std::vector<nfb::IndividualNFBOutcome> outcomes_;
  int stagesFinished_ = 0;
};

TEST(Evaluator, StagesAreTimedOnTheMonotonicClockNotTheWallClock) {
  event::ManualQueueClock monotonic;
  event::ScopedQueueClock scopedMonotonic(monotonic);
  utils::ManualClock wall(utils::FromTicks(1'700'000'000LL * utils::kTicksPerSecond));
  utils::ScopedClock scopedWall(wall);
  IndividualNFBEvaluator evaluator;
  int finished = 0;
  evaluator.onStageFinished = [&](IndividualNFBEvaluator&, IndividualNFBStageInfo) { ++finished; };
  const auto spectrum = MakeSpectrum([](double) { return 1.0; });
  const std::vector<std::uint8_t> clean{0};

  evaluator.StartStage(Stage(IndividualNFBType::Type0, 2.0f, {{0.0f, 2.0f}}, false));
  wall.Advance(utils::SecondsToTicks(3600.0));  // the user sets the system clock an hour on
  evaluator.ProcessWindow({spectrum}, clean);
  EXPECT_EQ(finished, 0);
  EXPECT_TRUE(evaluator.HasStage());

  monotonic.Advance(utils::SecondsToTicks(2.0));
  evaluator.ProcessWindow({spectrum}, clean);
  EXPECT_EQ(finished, 1);
}

TEST_F(EvaluatorTest, SingleFinalStageIsRelaxedAndAcceptsAThirdOfCleanWindows) {
  evaluator_.StartStage(Stage(IndividualNFBType::Type1, 10.0f, {{0.0f, 10.0f}}, true));
  EXPECT_TRUE(evaluator_.IsRelaxed());
  // 35 % clean: the first 7 windows of every 20.
  Feed(100, MakeSpectrum([](double f) { return PeakAt(f, 10.0, 5.0); }), [](int i) { return i % 20 >= 7; });
  Close();
  const IndividualNFBData& data = Data();
  EXPECT_FLOAT_EQ(data.individualPeakFrequency, 10.0f);
  EXPECT_FLOAT_EQ(data.individualPeakFrequencyPower, 5.0f);
  EXPECT_EQ(data.individualPeakFrequencySuppression, 0.0f);
  EXPECT_EQ(data.lowerFrequency, 7.0f);
  EXPECT_EQ(data.upperFrequency, 13.0f);
  EXPECT_NEAR(data.individualFrequency, 10.0f, 1e-4f);
  // Mean spectrum 1 with a 5 at 10 Hz: (6 + 0.4) / (30 + 0.4).
  EXPECT_NEAR(data.individualNormalizedPower, 6.4f / 30.4f, 1e-5f);
  // Relaxed: only the individual alpha frequency changes.
  EXPECT_EQ(evaluator_.GetBands().alpha, (std::pair{7.0f, 13.0f}));
  EXPECT_EQ(evaluator_.GetBands().individualAlphaFrequency, 10.0f);
  EXPECT_FALSE(evaluator_.HasStage());
}

TEST_F(EvaluatorTest, NormalRulesMeasureTheBandAgainstTheComparisonCondition) {
  // The final stage replaces a running one, so stages were started: normal rules.
  evaluator_.StartStage(Stage(IndividualNFBType::Type0, 20.0f, {{0.0f, 5.0f}}, false));
  // 51 windows run from 0.0 to 5.0 s, both ends of the range included. The half-bin margins at
  // 7.95 and 12.05 keep the bins 8.0 and 12.0 inside whatever their rounding.
  Feed(51, MakeSpectrum([](double f) { return f >= 7.95 && f <= 12.05 ? 2.0 : 0.5; }));
  evaluator_.StartStage(Stage(IndividualNFBType::Type1, 5.0f, {{0.0f, 5.0f}}, true));
  EXPECT_FALSE(evaluator_.IsRelaxed());
  Feed(50, MakeSpectrum([](double f) { return PeakAt(f, 10.0, 5.0); }));
  Close();
  const IndividualNFBData& data = Data();
  EXPECT_FLOAT_EQ(data.lowerFrequency, 8.0f);
  EXPECT_FLOAT_EQ(data.upperFrequency, 12.0f);
  EXPECT_FLOAT_EQ(data.individualBandwidth, 4.0f);
  EXPECT_FLOAT_EQ(data.individualPeakFrequency, 10.0f);
  // The type 1 peak of 5 stands 3 above the type 0 level of 2 at 10 Hz: 100 * 3 / 5 = 60 percent,
  // stored as its natural logarithm, about 4.09.
  EXPECT_NEAR(data.individualPeakFrequencySuppression, std::log(100.0f * 3.0f / 5.0f), 1e-5f);
  // Normal rules move the alpha band, and its neighbours follow: theta now ends at 8 Hz and smr
  // begins at 12 Hz.
  const BandTable& bands = evaluator_.GetBands();
  EXPECT_FLOAT_EQ(bands.theta.second, 8.0f);
  EXPECT_FLOAT_EQ(bands.alpha.first, 8.0f);
  EXPECT_FLOAT_EQ(bands.alpha.second, 12.0f);
  EXPECT_FLOAT_EQ(bands.smr.first, 12.0f);
  EXPECT_EQ(stagesFinished_, 0);
}

TEST_F(EvaluatorTest, StagesRequestedOneAtATimeEndWithRelaxedRules) {
  evaluator_.StartStage(Stage(IndividualNFBType::Type0, 1.0f, {{0.0f, 1.0f}}, false));
  Feed(10, MakeSpectrum([](double) { return 1.0; }));
  Close();
  EXPECT_EQ(stagesFinished_, 1);
  // The index starts at 1 and goes up with each stage that ends.
  EXPECT_EQ(evaluator_.GetStageIndex(), 2u);
  evaluator_.StartStage(Stage(IndividualNFBType::Type1, 1.0f, {{0.0f, 1.0f}}, true));
  // What counts is whether a stage is running at the request, not whether one ran before: the type
  // 0 stage has ended, so the final one starts relaxed.
  EXPECT_TRUE(evaluator_.IsRelaxed());
}

TEST_F(EvaluatorTest, FinalizeKeepsAFailureInsteadOfOverwritingIt) {
  evaluator_.StartStage(Stage(IndividualNFBType::Type0, 20.0f, {{0.0f, 5.0f}}, false));
  Feed(51, MakeSpectrum([](double) { return 1.0; }), [](int) { return true; });  // every type 0 window dirty
  evaluator_.StartStage(Stage(IndividualNFBType::Type1, 5.0f, {{0.0f, 5.0f}}, true));
  Feed(50, MakeSpectrum([](double f) { return PeakAt(f, 10.0, 5.0); }));
  Close();
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(std::get<CalibrationFailReason>(outcomes_[0]), CalibrationFailReason::TooManyArtifacts);
  EXPECT_EQ(std::get<CalibrationFailReason>(evaluator_.GetOutcome()), CalibrationFailReason::TooManyArtifacts);
  EXPECT_TRUE(test::SameBands(evaluator_.GetBands(), BandTable{}));
}

TEST_F(EvaluatorTest, RisingSpectrumPutsThePeakOnTheBorder) {
  // Normal rules (relaxed ones would reject every such window), no type 0 data.
  evaluator_.StartStage(Stage(IndividualNFBType::Type1, 9.0f, {}, false));
  evaluator_.StartStage(Stage(IndividualNFBType::Type1, 2.0f, {{0.0f, 2.0f}}, true));
  // Power grows with frequency, so the largest value of any search range lies at its upper end and
  // no true peak exists inside.
  Feed(20, MakeSpectrum([](double f) { return f; }));
  Close();
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(std::get<CalibrationFailReason>(outcomes_[0]), CalibrationFailReason::PeakIsABorder);
  EXPECT_FALSE(evaluator_.GetBands().individualAlphaFrequency.has_value());
}

TEST_F(EvaluatorTest, WindowsOutsideTheRangesAndEmptyStepsChangeNothing) {
  evaluator_.StartStage(Stage(IndividualNFBType::Type1, 3.0f, {{1.0f, 2.0f}}, true));
  // The windows outside the range carry a false peak of 50. One of them averaged in with the 11
  // right ones would already win: (50 + 11) / 12 = 5.08 at 8 Hz against (55 + 1) / 12 = 4.67 at 10
  // Hz.
  Feed(10, MakeSpectrum([](double f) { return PeakAt(f, 8.0, 50.0); }));  // 0.0 .. 0.9 s
  evaluator_.ProcessWindow({}, {});
  Feed(11, MakeSpectrum([](double f) { return PeakAt(f, 10.0, 5.0); }));  // 1.0 .. 2.0 s
  Feed(9, MakeSpectrum([](double f) { return PeakAt(f, 12.0, 50.0); }));  // 2.1 .. 2.9 s
  Close();
  EXPECT_FLOAT_EQ(Data().individualPeakFrequency, 10.0f);
}

TEST_F(EvaluatorTest, RequestAfterTheStageRanOutIsIgnored) {
  evaluator_.StartStage(Stage(IndividualNFBType::Type0, 1.0f, {{0.0f, 1.0f}}, false));
  Wait(1.5);
  // The first stage ran out at 1.0 s but no window has closed it yet. The request neither replaces
  // it nor waits behind it, so after Close no stage is left.
  evaluator_.StartStage(Stage(IndividualNFBType::Type1, 1.0f, {{0.0f, 1.0f}}, true));
  Close();  // closes the first stage, not a final one
  EXPECT_EQ(stagesFinished_, 1);
  EXPECT_TRUE(outcomes_.empty());
  EXPECT_FALSE(evaluator_.HasStage());
}

TEST_F(EvaluatorTest, SecondCalibrationAveragesOnlyItsOwnWindows) {
  evaluator_.StartStage(Stage(IndividualNFBType::Type1, 2.0f, {{0.0f, 2.0f}}, true));
  Feed(20, MakeSpectrum([](double f) { return PeakAt(f, 10.0, 50.0); }));
  Close();
  evaluator_.StartStage(Stage(IndividualNFBType::Type1, 1.0f, {{0.0f, 1.0f}}, true));
  // Were the first 20 windows still in the mean, 10 Hz would stand at (20 * 50 + 10) / 30 = 33.7
  // and beat the (20 + 30) / 30 = 1.7 at 11 Hz.
  Feed(10, MakeSpectrum([](double f) { return PeakAt(f, 11.0, 3.0); }));
  Close();
  ASSERT_EQ(outcomes_.size(), 2u);
  EXPECT_FLOAT_EQ(std::get<IndividualNFBData>(outcomes_[1]).individualPeakFrequency, 11.0f);
}

TEST_F(EvaluatorTest, EarlyFailureWhenTheThresholdCanNoLongerBeReached) {
  struct Case {
    const char* name;
    int stagesBefore;  // stages that end before the tested one (stageIndex = 1 + this)
    IndividualNFBStageInfo stage;
    int failingWindow;  // 1-based window at which the calibration fails
  };
  // The calibration fails at the first dirty window after which the clean ones needed can no
  // longer be reached, which is window expected - needed + 1: 20 - 7 + 1 = 14, 40 - 20 + 1 = 21
  // and 20 - 10 + 1 = 11.
  const Case cases[] = {
      // One type 1 range of 2 s, relaxed: 20 windows expected, 7 needed; fails at the 14th dirty one.
      {"one type 1 range", 0, Stage(IndividualNFBType::Type1, 3.0f, {{0.0f, 2.0f}}, true), 14},
      // Third stage, type 1, two 1 s ranges: 40 expected, 20 needed; fails at the 21st.
      {"third stage", 2, Stage(IndividualNFBType::Type1, 4.0f, {{0.0f, 1.0f}, {2.0f, 3.0f}}, false), 21},
      // Fourth stage, type 0, one 1 s range: 20 expected, 10 needed; fails at the 11th.
      {"fourth stage", 3, Stage(IndividualNFBType::Type0, 2.0f, {{0.0f, 1.0f}}, false), 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndividualNFBEvaluator evaluator;
    int failures = 0;
    evaluator.onCalibrated = [&](IndividualNFBEvaluator&, const nfb::IndividualNFBOutcome& o) {
      EXPECT_EQ(std::get<CalibrationFailReason>(o), CalibrationFailReason::TooManyArtifacts);
      ++failures;
    };
    for (int s = 0; s < c.stagesBefore; ++s) {
      evaluator.StartStage(Stage(IndividualNFBType::Type0, 0.5f, {}, false));
      Wait(0.5);
      evaluator.ProcessWindow({MakeSpectrum([](double) { return 1.0; })}, std::vector<std::uint8_t>{0});
    }
    ASSERT_EQ(evaluator.GetStageIndex(), static_cast<std::uint64_t>(c.stagesBefore + 1));
    evaluator.StartStage(c.stage);
    const auto spectrum = MakeSpectrum([](double) { return 1.0; });
    int windows = 0;
    for (int i = 0; i < 40 && failures == 0; ++i) {
      const std::vector<std::uint8_t> dirty{1};
      const bool inRange = std::any_of(c.stage.ranges.begin(), c.stage.ranges.end(), [&](const nfb::TimeRange& r) {
        // Both ends of a range count; the margin of 1e-4 s absorbs the float rounding of i * 0.1f.
        return r.start <= i * 0.1f + 1e-4f && i * 0.1f - 1e-4f <= r.end;
      });
      evaluator.ProcessWindow({spectrum}, dirty);
      if (inRange) ++windows;
      Wait(0.1);
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(windows, c.failingWindow);
    EXPECT_FALSE(evaluator.HasStage());
  }
}

}  // namespace
}  // namespace kestrel::core
