#include "Source/Processors/psd_calculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>

#include "Include/Core/queue_clock.h"
#include "Include/Signal/band_list.h"
#include "Source/Processors/fft_plan_cache.h"
#include "band_table_compare.h"
#include "fake_eeg_source.h"
#include "sdk/devices/spectrum_peak.h"
#include "spectrum_compare.h"

namespace kestrel::core {
namespace {

using lumaro::test::PeakFrequency;
using test::FakeEEGSource;
using test::SineBlocks;

constexpr double kRate = 250.0;
constexpr double kAmplitude = 1e-5;  // 10 uV, well inside the default thresholds

class PSDCalculatorTest : public ::testing::Test {
 protected:
  PSDCalculatorTest() : source_(kRate, {"O1", "O2", "T3", "T4"}), sine_(kRate, 4, 10.0, kAmplitude), calc_(nullptr) {
    calc_.Setup(source_);
    calc_.SetSignalQualityParams(source_.GetSignalQualityParams());
  }

  // Feeds `seconds` of the sine in 0.1 s blocks, running a step after each; returns the steps that produced output.
  std::vector<PSDStep> Run(double seconds) {
    std::vector<PSDStep> steps;
    const auto blocks = static_cast<int>(std::lround(seconds * 10));
    for (int i = 0; i < blocks; ++i) {
      const auto b = sine_.Next(25);
      calc_.ProcessBlock(b.samples, b.timePoints, source_);
      if (auto step = calc_.CalculateStep()) steps.push_back(std::move(*step));
    }
    return steps;
  }

  FakeEEGSource source_;
  SineBlocks sine_;
  PSDCalculator calc_;
};

TEST_F(PSDCalculatorTest, FirstStepNeedsFiveSecondsThenAnalysesTheLastFive) {
  EXPECT_TRUE(Run(4.9).empty());
  const auto steps = Run(1.2);
  ASSERT_FALSE(steps.empty());
  const PSDStep& step = steps.back();
  ASSERT_EQ(step.window.size(), 2u);  // bipolar: O1-O2, T3-T4
  EXPECT_EQ(step.window[0].size(), 1250u);
  ASSERT_EQ(step.spectra.size(), 2u);
  EXPECT_EQ(step.spectra[0].first.size(), 1251u);
  EXPECT_NEAR(step.spectra[0].first[1], 0.1, 1e-12);
  for (const auto& s : step.spectra) EXPECT_NEAR(PeakFrequency(s), 10.0, 1e-9);

  ASSERT_EQ(step.bandPowers.size(), 5u);
  EXPECT_EQ(step.bandPowers[2].size(), 2u);
  const auto alphaShare = step.relativeBandPowers[0][2];
  EXPECT_GT(alphaShare, 0.95);
  EXPECT_NEAR(std::accumulate(step.relativeBandPowers[0].begin(), step.relativeBandPowers[0].end(), 0.0), 1.0, 1e-12);
  EXPECT_EQ(step.artifacts, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_TRUE(test::SameBands(step.bands, BandTable{}));
  EXPECT_DOUBLE_EQ(step.powerLimit, 1e-9);
  EXPECT_FALSE(step.individual.has_value());
}

TEST_F(PSDCalculatorTest, StepWithoutNewSamplesProducesNothing) {
  Run(5.5);
  EXPECT_FALSE(calc_.CalculateStep().has_value());
}

TEST_F(PSDCalculatorTest, ArtifactThresholdsFlagTheirChannels) {
  Run(6.0);
  struct Case {
    device::EEGDataSource::SignalQualityParams params;
    std::vector<std::uint8_t> flags;
  };
  // The derivations have amplitudes 3e-5 (1 - 4) and 7e-5 (9 - 16).
  const Case cases[] = {
      {{1e-4, 1.5e-10, 2e-10, 0.05, 1e-9}, {0, 0}},
      {{5e-5, 1.0, 1.0, 0.05, 1e-9}, {0, 1}},   // amplitude limit between the two
      {{1.0, 1e-30, 1.0, 0.05, 1e-9}, {1, 1}},  // beta power limit
      {{1.0, 1.0, 1e-30, 0.05, 1e-9}, {1, 1}},  // theta power limit
  };
  for (const auto& c : cases) {
    calc_.SetSignalQualityParams(c.params);
    const auto b = sine_.Next(25);
    calc_.ProcessBlock(b.samples, b.timePoints, source_);
    const auto step = calc_.CalculateStep();
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->artifacts, c.flags);
  }
}

TEST_F(PSDCalculatorTest, NonFiniteSampleFlagsItsPairUntilItLeavesTheWindow) {
  Run(6.0);
  auto b = sine_.Next(25);
  b.samples[10][0] = std::numeric_limits<float>::quiet_NaN();  // O1: the pair O1-O2
  calc_.ProcessBlock(b.samples, b.timePoints, source_);
  auto step = calc_.CalculateStep();
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(step->artifacts, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_GT(step->relativeBandPowers[1][2], 0.95);

  // Five seconds on the sample has left the window; the filter has settled again.
  const auto later = Run(6.0);
  ASSERT_FALSE(later.empty());
  const PSDStep& clean = later.back();
  EXPECT_EQ(clean.artifacts, (std::vector<std::uint8_t>{0, 0}));
  for (const auto& band : clean.bandPowers) {
    for (const double power : band) EXPECT_TRUE(std::isfinite(power));
  }
  EXPECT_GT(clean.relativeBandPowers[0][2], 0.95);
  EXPECT_NEAR(PeakFrequency(clean.spectra[0]), 10.0, 1e-9);
}

TEST_F(PSDCalculatorTest, BipolarBlockWithAShortSampleIsDroppedAndTheNextIsTaken) {
  Run(1.0);
  const auto count = calc_.GetBuffer().GetCount();
  auto b = sine_.Next(25);
  b.samples[3].resize(3);
  std::vector<std::vector<float>> out;
  EXPECT_NO_THROW(out = calc_.ProcessBlock(b.samples, b.timePoints, source_));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(calc_.GetBuffer().GetCount(), count);
  b = sine_.Next(25);
  EXPECT_EQ(calc_.ProcessBlock(b.samples, b.timePoints, source_).size(), 25u);
}

TEST_F(PSDCalculatorTest, BipolarModeChangeEmptiesTheBufferAndRebuildsForAllChannels) {
  FakeEEGSource five(kRate, {"A", "B", "C", "D", "E"});
  SineBlocks sine(kRate, 5, 10.0, kAmplitude);
  PSDCalculator calc(nullptr);
  calc.Setup(five);
  auto b = sine.Next(25);
  EXPECT_EQ(calc.ProcessBlock(b.samples, b.timePoints, five)[0].size(), 2u);
  EXPECT_EQ(calc.GetBuffer().GetChannelCount(), 2u);
  calc.SetBipolarMode(false, five);
  EXPECT_EQ(calc.GetBuffer().GetCount(), 0u);
  b = sine.Next(25);
  EXPECT_EQ(calc.ProcessBlock(b.samples, b.timePoints, five)[0].size(), 5u);
  EXPECT_EQ(calc.GetBuffer().GetChannelCount(), 5u);
  EXPECT_EQ(calc.GetBuffer().GetCount(), 25u);
}

TEST_F(PSDCalculatorTest, GapLeavingLessThanOneSegmentSkipsTheStepAndGoesOn) {
  Run(6.0);
  sine_.Skip(10'000'000);
  EXPECT_TRUE(Run(0.5).empty());
  EXPECT_FALSE(Run(1.0).empty());  // one second after the gap: enough for Welch again
}

TEST(PSDCalculator, UnsupportedRatesProduceNoSpectra) {
  // Not a positive even number of hertz, or too low for the filter's band edges (up to 65 Hz).
  for (const double rate : {0.0, -250.0, 255.0, 125.5, std::nan(""), 2.0, 100.0, 128.0, 130.0}) {
    FakeEEGSource source(rate, {"A", "B"});
    PSDCalculator calc(nullptr);
    calc.Setup(source);
    SineBlocks sine(250.0, 2, 10.0, kAmplitude);
    for (int i = 0; i < 80; ++i) {
      const auto b = sine.Next(25);
      calc.ProcessBlock(b.samples, b.timePoints, source);
      EXPECT_FALSE(calc.CalculateStep().has_value()) << rate;
    }
  }
}

TEST(PSDCalculator, LowestRateAboveTheFilterEdgesIsAnalysed) {
  constexpr double kLowRate = 132.0;  // the first even rate whose Nyquist frequency lies above 65 Hz
  FakeEEGSource source(kLowRate, {"A", "B"});
  PSDCalculator calc(nullptr);
  calc.Setup(source);
  SineBlocks sine(kLowRate, 2, 10.0, kAmplitude);
  std::optional<PSDStep> step;
  for (int i = 0; i < 55 && !step; ++i) {
    const auto b = sine.Next(static_cast<std::size_t>(kLowRate / 10));
    calc.ProcessBlock(b.samples, b.timePoints, source);
    step = calc.CalculateStep();
  }
  ASSERT_TRUE(step.has_value());
  EXPECT_NEAR(PeakFrequency(step->spectra[0]), 10.0, 1e-9);
}

TEST_F(PSDCalculatorTest, CalibrationSetsTheIndividualBandsFromTheNextStepOn) {
  event::ManualQueueClock clock(utils::FromTicks(1'700'000'000LL * utils::kTicksPerSecond));
  event::ScopedQueueClock monotonic(clock);
  utils::ScopedClock wall(clock);
  Run(5.0);
  std::vector<nfb::IndividualNFBOutcome> outcomes;
  calc_.onCalibrated = [&](const nfb::IndividualNFBOutcome& o) { outcomes.push_back(o); };
  calc_.GetEvaluator().StartStage({nfb::IndividualNFBType::Type1, 1.0f, {{0.0f, 1.0f}}, true});

  std::vector<PSDStep> steps;
  for (int i = 0; i < 13 && outcomes.empty(); ++i) {
    clock.Advance(utils::SecondsToTicks(0.1));
    auto s = Run(0.1);
    ASSERT_EQ(s.size(), 1u);
    steps.push_back(std::move(s[0]));
  }
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<nfb::IndividualNFBData>(outcomes[0]));
  // The closing step already carries the new band table, its powers still the five bands.
  EXPECT_EQ(steps.back().bands.individualAlphaFrequency, 10.0f);
  EXPECT_FALSE(steps.back().individual.has_value());

  std::vector<IndividualPowers> reported;
  calc_.onIndividualPowers = [&](const IndividualPowers& p) { reported.push_back(p); };
  const auto next = Run(0.1);
  ASSERT_EQ(next.size(), 1u);
  ASSERT_TRUE(next[0].individual.has_value());
  const IndividualPowers& p = *next[0].individual;
  EXPECT_GT(p.lowerAlpha, 0.2);
  EXPECT_GT(p.upperAlpha, 0.2);
  // Event 10 keeps five bands: alpha and beta are the sums of their halves.
  EXPECT_NEAR(p.lowerAlpha + p.upperAlpha, next[0].relativeBandPowers[0][2], 1e-12);
  EXPECT_NEAR(p.lowerBeta + p.upperBeta, next[0].relativeBandPowers[0][4], 1e-12);
  ASSERT_EQ(next[0].bandPowers.size(), 5u);
  EXPECT_EQ(reported, std::vector<IndividualPowers>{p});

  // Every channel flagged: the previous values stay.
  calc_.SetSignalQualityParams({0.0, 1.0, 1.0, 0.0, 1e-9});
  const auto flagged = Run(0.1);
  ASSERT_EQ(flagged.size(), 1u);
  EXPECT_EQ(flagged[0].artifacts, (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(*flagged[0].individual, p);
}

// A random recording fed in blocks, with a spectrum step every `stepSeconds` of
// samples, as the session's schedule runs it against a device that delivers at
// its own pace.
class RandomRecording {
 public:
  RandomRecording(double rate, std::size_t channels, std::uint32_t seed)
      : rate_(rate), channels_(channels), rng_(seed) {}

  // Feeds `seconds` of samples in blocks of `block` samples (0: of random size
  // up to 0.1 s); calls step() after the block that reaches each next `stepSeconds`.
  template <class Step>
  void Play(PSDCalculator& calc, const device::EEGDataSource& source, double seconds, double stepSeconds,
            std::size_t block, Step&& step) {
    std::normal_distribution<float> value(0.0f, 2e-5f);
    std::uniform_int_distribution<std::size_t> randomSize(1, static_cast<std::size_t>(rate_ / 10));
    const auto blockSize = [&] { return block > 0 ? block : randomSize(rng_); };
    const auto total = static_cast<std::size_t>(seconds * rate_);
    const auto perStep = stepSeconds * rate_;
    double nextStep = static_cast<double>(fed_) + perStep;
    for (std::size_t done = 0; done < total;) {
      const std::size_t n = std::min(blockSize(), total - done);
      std::vector<std::vector<float>> samples(n, std::vector<float>(channels_));
      std::vector<std::int64_t> times(n);
      for (std::size_t i = 0; i < n; ++i) {
        for (auto& v : samples[i]) v = value(rng_);
        times[i] = kStartUs + gapUs_ + std::llround(static_cast<double>(fed_ + i) * 1e6 / rate_);
      }
      calc.ProcessBlock(samples, times, source);
      done += n;
      fed_ += n;
      while (static_cast<double>(fed_) >= nextStep) {
        step();
        nextStep += perStep;
      }
    }
  }
  // Moves every later time point by the given microseconds.
  void Skip(std::int64_t us) { gapUs_ += us; }

 private:
  static constexpr std::int64_t kStartUs = 1'700'000'000'000'000;
  double rate_;
  std::size_t channels_;
  std::mt19937 rng_;
  std::size_t fed_ = 0;
  std::int64_t gapUs_ = 0;
};

// An EEG-like wave on every channel, as a headset's electrodes give it: alpha
// spindles near 10 Hz over theta, beta and a 1/f background (phases differ from
// channel to channel), plus an electrode offset per channel, delivered in
// blocks as a live device delivers them: every 40 ms, each block ending within
// a sample of where the device's clock says.
class EegWaveBlocks {
 public:
  EegWaveBlocks(double rate, std::size_t channels, std::vector<double> offsets)
      : rate_(rate), channels_(channels), offsets_(std::move(offsets)) {}

  // The blocks that have arrived by the next step, 50 ms on.
  std::vector<SineBlocks::Block> UntilNextStep() {
    stepEnd_ += 0.05;
    std::vector<SineBlocks::Block> blocks;
    for (;;) {
      const double arrival = static_cast<double>(blocks_ + 1) * 0.04;
      if (arrival > stepEnd_ + 1e-9) break;
      ++blocks_;
      const std::int64_t end = std::llround(arrival * rate_) + jitter_(rng_);
      if (end > fed_) blocks.push_back(Next(static_cast<std::size_t>(end - fed_)));
    }
    return blocks;
  }

 private:
  SineBlocks::Block Next(std::size_t n) {
    constexpr double kTwoPi = 2 * std::numbers::pi;
    SineBlocks::Block b;
    for (std::size_t i = 0; i < n; ++i, ++fed_) {
      const double t = static_cast<double>(fed_) / rate_;
      std::vector<float> sample(channels_);
      for (std::size_t c = 0; c < channels_; ++c) {
        const double phase = 0.37 * static_cast<double>(c);
        double v = 14e-6 * (0.75 + 0.25 * std::sin(kTwoPi * 0.25 * t + phase)) *
                       std::sin(kTwoPi * 10.0 * t + 0.8 * std::sin(kTwoPi * 0.1 * t) + phase) +
                   2.5e-6 * std::sin(kTwoPi * 6.0 * t + 2 * phase) + 1.5e-6 * std::sin(kTwoPi * 21.0 * t + 3 * phase);
        for (int k = 2; k <= 80; k += 2) v += 2.4e-6 / (0.5 * k) * std::sin(kTwoPi * 0.5 * k * t + phase * k);
        sample[c] = static_cast<float>(v + offsets_[c % offsets_.size()]);
      }
      b.samples.push_back(std::move(sample));
      b.timePoints.push_back(kStartUs + std::llround(t * 1e6));
    }
    return b;
  }

  static constexpr std::int64_t kStartUs = 1'700'000'000'000'000;
  double rate_;
  std::size_t channels_;
  std::vector<double> offsets_;
  std::mt19937 rng_{11};
  std::uniform_int_distribution<int> jitter_{-1, 1};
  double stepEnd_ = 0.0;
  std::int64_t blocks_ = 0;
  std::int64_t fed_ = 0;
};

// The plain Welch of a channel's window, with the step's parameters.
signal_tools::Spectrum PlainWelch(const std::vector<double>& window, double rate) {
  const auto nperseg = static_cast<std::uint32_t>(rate);
  std::vector<double> hann(nperseg);
  for (std::uint32_t i = 0; i < nperseg; ++i)
    hann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (nperseg - 1));
  return signal_tools::Welch<double>(window, rate, nperseg, nperseg * 8 / 10, static_cast<std::uint32_t>(rate * 10),
                                     hann, signal_tools::Scaling::Density, signal_tools::Average::Mean);
}

// The largest distance of a step's spectra from the plain Welch of its window
// (per bin in units of the bound, per band power relative; see Distance).
test::SpectrumDistance StepDistance(const PSDStep& step, double rate) {
  test::SpectrumDistance worst;
  for (std::size_t c = 0; c < step.window.size(); ++c) {
    const auto plain = PlainWelch(step.window[c], rate);
    EXPECT_EQ(step.spectra[c].first, plain.first);
    const auto d = test::Distance(plain.first, step.spectra[c].second, plain.second);
    if (d.worstBin > worst.worstBin) {
      worst.worstBin = d.worstBin;
      worst.bin = d.bin;
    }
    worst.worstBand = std::max(worst.worstBand, d.worstBand);
    worst.nanAgrees = worst.nanAgrees && d.nanAgrees;
  }
  return worst;
}

void ExpectPlainWelch(const PSDStep& step, double rate, const char* where) {
  ASSERT_EQ(step.spectra.size(), step.window.size()) << where;
  const auto d = StepDistance(step, rate);
  EXPECT_LE(d.worstBin, 1.0) << where << ", bin " << d.bin;
  EXPECT_LE(d.worstBand, 1e-12) << where;
  EXPECT_TRUE(d.nanAgrees) << where;
}

TEST(PSDCalculatorSegments, StepsGiveThePlainWelchOfTheirWindowAndTransformOnlyNewSegments) {
  struct Case {
    double rate;
    std::size_t channels;
    double stepSeconds;
  };
  for (const Case& k : {Case{250.0, 4, 0.05}, Case{250.0, 4, 0.1}, Case{250.0, 4, 0.3}, Case{500.0, 2, 0.05},
                        Case{500.0, 2, 0.1}, Case{500.0, 2, 0.3}}) {
    const std::string where = std::to_string(k.rate) + " Hz, step " + std::to_string(k.stepSeconds) + " s";
    std::vector<std::string> names;
    for (std::size_t c = 0; c < k.channels; ++c) names.push_back("Ch" + std::to_string(c));
    FakeEEGSource source(k.rate, names);
    PSDCalculator calc(nullptr);
    calc.SetBipolarMode(false, source);
    RandomRecording recording(k.rate, k.channels, 41);

    std::size_t steps = 0;
    std::uint64_t transformsAfterWarmUp = 0;
    std::size_t stepsAfterWarmUp = 0;
    const auto check = [&] {
      const std::uint64_t before = calc.GetSegmentTransformCount();
      auto step = calc.CalculateStep();
      if (!step) return;
      ++steps;
      ExpectPlainWelch(*step, k.rate, where.c_str());
      // Steps apart by less than a window share all but their newest segments.
      if (steps > 20) {
        transformsAfterWarmUp += calc.GetSegmentTransformCount() - before;
        ++stepsAfterWarmUp;
      }
      // At most ten windows' worth of rows (ten pairs of segments each) per channel are ever kept.
      EXPECT_LE(calc.GetKeptSegmentCount(), k.channels * PSDCalculator::kKeptWindows * 10) << where;
    };
    // The device delivers every 20 ms.
    recording.Play(calc, source, 30.0, k.stepSeconds, static_cast<std::size_t>(k.rate / 50), check);
    ASSERT_GT(stepsAfterWarmUp, 0u) << where;
    const double perChannelStep =
        static_cast<double>(transformsAfterWarmUp) / static_cast<double>(stepsAfterWarmUp * k.channels);
    // Per channel, a step transforms the window's one segment outside a pair
    // and the pairs that start after the last window that began at the same
    // place within a segment step (0.2 s here): about 1 + 1 at 0.05 and 0.1 s,
    // 1 + 3 at 0.3 s (such windows come 0.6 s apart), against 21 per step
    // without keeping them.
    EXPECT_LE(perChannelStep, k.stepSeconds < 0.2 ? 2.2 : 4.2) << where;

    // A gap shorter than the window (windows hold fewer samples for a while),
    // then blocks of any size, so that windows start anywhere in a segment step.
    recording.Skip(1'500'000);
    recording.Play(calc, source, 8.0, k.stepSeconds, 0, check);
    const auto rowBytes = (static_cast<std::size_t>(k.rate) + 1) * sizeof(double);
    EXPECT_EQ(calc.GetKeptSegmentBytes() % rowBytes, 0u) << where;
    EXPECT_LE(calc.GetKeptSegmentBytes(), k.channels * PSDCalculator::kKeptWindows * 10 * rowBytes);
  }
}

// What is kept is bounded in memory, all channels together, and never less
// than one window's worth per channel, at every channel count and rate; more
// than that only while windows keep starting at the same few places within a
// segment step (the device's blocks of a steady size), not when they start
// anywhere (blocks whose size varies). Either way a step agrees with the plain
// Welch of its window.
TEST(PSDCalculatorSegments, KeptRowsStayWithinTheBoundAtEveryShape) {
  struct Case {
    double rate;
    std::size_t channels;
  };
  for (const Case& k : {Case{250.0, 4}, Case{500.0, 8}, Case{500.0, 24}, Case{1000.0, 24}, Case{1000.0, 32}}) {
    const std::string where = std::to_string(k.channels) + " x " + std::to_string(k.rate) + " Hz";
    std::vector<std::string> names;
    for (std::size_t c = 0; c < k.channels; ++c) names.push_back("Ch" + std::to_string(c));
    FakeEEGSource source(k.rate, names);
    const std::size_t rowBytes = (static_cast<std::size_t>(k.rate) + 1) * sizeof(double);
    const std::size_t oneWindow = 10;  // rows of 21 segments, in pairs
    const std::size_t bound = std::clamp<std::size_t>(PSDCalculator::kKeptBytes / (k.channels * rowBytes), oneWindow,
                                                      oneWindow * PSDCalculator::kKeptWindows);
    {
      SCOPED_TRACE("blocks every 40 ms, ending within a sample of the device's clock");
      PSDCalculator calc(nullptr);
      calc.SetBipolarMode(false, source);
      EegWaveBlocks wave(k.rate, k.channels, {0.0});
      std::optional<PSDStep> last;
      std::size_t mostKept = 0, mostBytes = 0;
      for (int i = 0; i < 180; ++i) {
        for (const auto& b : wave.UntilNextStep()) calc.ProcessBlock(b.samples, b.timePoints, source);
        if (auto step = calc.CalculateStep()) last = std::move(step);
        mostKept = std::max(mostKept, calc.GetKeptSegmentCount());
        mostBytes = std::max(mostBytes, calc.GetKeptSegmentBytes());
      }
      ASSERT_TRUE(last) << where;
      // Fifteen places recur: what may be kept fills up.
      EXPECT_EQ(mostKept, k.channels * bound) << where;
      EXPECT_LE(mostBytes, PSDCalculator::kKeptBytes) << where;
      ExpectPlainWelch(*last, k.rate, where.c_str());
    }
    {
      SCOPED_TRACE("blocks of any size");
      PSDCalculator calc(nullptr);
      calc.SetBipolarMode(false, source);
      RandomRecording recording(k.rate, k.channels, 23);
      std::optional<PSDStep> last;
      std::size_t mostKept = 0, mostBytes = 0;
      recording.Play(calc, source, 9.0, 0.05, 0, [&] {
        if (auto step = calc.CalculateStep()) last = std::move(step);
        mostKept = std::max(mostKept, calc.GetKeptSegmentCount());
        mostBytes = std::max(mostBytes, calc.GetKeptSegmentBytes());
      });
      ASSERT_TRUE(last) << where;
      EXPECT_EQ(mostKept, k.channels * oneWindow) << where;
      EXPECT_LE(mostBytes, k.channels * oneWindow * rowBytes) << where;
      ExpectPlainWelch(*last, k.rate, where.c_str());
    }
  }
}

// The spectral step against the plain Welch of each step's window, in live
// steps at the shapes a session runs: per bin within 1e-6 of the bin plus
// 1e-12 of the channel's largest bin, band powers within 1e-12, on the
// filtered EEG the source analyses by default and on the raw EEG (no filter,
// no derivations) with the electrodes' offsets, from none to 5 mV.
TEST(PSDCalculatorSegments, LiveStepsAgreeWithThePlainWelchWithinTheBound) {
  struct Case {
    std::size_t channels;
    double rate;
    bool filtered;
  };
  const std::vector<double> offsets{0.0, 5e-5, -3e-4, 5e-3};
  for (const Case& k : {Case{4, 250.0, true}, Case{4, 250.0, false}, Case{24, 500.0, true}, Case{24, 500.0, false},
                        Case{24, 1000.0, true}, Case{24, 1000.0, false}}) {
    const std::string where =
        std::to_string(k.channels) + " x " + std::to_string(k.rate) + " Hz, " + (k.filtered ? "filtered" : "raw");
    std::vector<std::string> names;
    for (std::size_t c = 0; c < k.channels; ++c) names.push_back("Ch" + std::to_string(c));
    FakeEEGSource source(k.rate, names);
    PSDCalculator calc(nullptr);
    if (!k.filtered) {
      calc.SetBipolarMode(false, source);
      calc.SetFilterEEG(false);
    } else {
      calc.Setup(source);
    }
    EegWaveBlocks wave(k.rate, k.channels, offsets);
    test::SpectrumDistance worst;
    std::size_t checked = 0;
    for (int i = 0; i < 130; ++i) {
      for (const auto& b : wave.UntilNextStep()) calc.ProcessBlock(b.samples, b.timePoints, source);
      auto step = calc.CalculateStep();
      // Every third step of the last second and a half is checked.
      if (!step || i < 100 || i % 3 != 0) continue;
      ++checked;
      const auto d = StepDistance(*step, k.rate);
      worst.worstBin = std::max(worst.worstBin, d.worstBin);
      worst.worstBand = std::max(worst.worstBand, d.worstBand);
      worst.nanAgrees = worst.nanAgrees && d.nanAgrees;
    }
    EXPECT_GE(checked, 8u) << where;
    EXPECT_LE(worst.worstBin, 1.0) << where;
    EXPECT_LE(worst.worstBand, 1e-12) << where;
    EXPECT_TRUE(worst.nanAgrees) << where;
    std::ostringstream figures;
    figures << worst.worstBin << " of the bound per bin, " << worst.worstBand << " relative in band powers";
    ::testing::Test::RecordProperty(where, figures.str());
  }
}

TEST(PSDCalculatorSegments, ReplacingTheBufferDropsWhatWasKept) {
  FakeEEGSource source(250.0, {"A", "B", "C", "D"});
  PSDCalculator calc(nullptr);
  RandomRecording recording(250.0, 4, 7);
  const auto fill = [&] {
    recording.Play(calc, source, 6.0, 0.1, 0, [&] {
      if (auto step = calc.CalculateStep()) ExpectPlainWelch(*step, 250.0, "refill");
    });
  };
  calc.Setup(source);
  fill();
  ASSERT_GT(calc.GetKeptSegmentCount(), 0u);
  // A bipolar mode switch empties the buffer: nothing kept, and what comes after
  // is again the plain Welch of the new samples.
  calc.SetBipolarMode(false, source);
  EXPECT_EQ(calc.GetKeptSegmentCount(), 0u);
  EXPECT_EQ(calc.GetKeptSegmentBytes(), 0u);
  fill();
  EXPECT_GT(calc.GetKeptSegmentCount(), 0u);
  // The filter plan again (a new device or rate): the same.
  calc.Setup(source);
  EXPECT_EQ(calc.GetKeptSegmentCount(), 0u);
  fill();
  // A rate the source cannot be analysed at keeps nothing.
  FakeEEGSource odd(255.0, {"A", "B", "C", "D"});
  calc.Setup(odd);
  EXPECT_EQ(calc.GetKeptSegmentBytes(), 0u);
}

// The first spectrum must not wait for the planner, nor any later one: the
// filter plan plans every transform a step runs (here at a rate no other test
// uses), and steps on raw input on an offset and on filtered input plan nothing.
TEST(PSDCalculator, FilterPlanPlansEveryTransformOfTheStepsBeforeAnyStep) {
  using signal_tools::detail::Direction;
  using signal_tools::detail::IsPlanned;
  using signal_tools::detail::PlanCache;
  constexpr double kOddRate = 382.0;
  ASSERT_FALSE(IsPlanned(3820));
  ASSERT_FALSE(IsPlanned({764, Direction::Forward}));
  ASSERT_FALSE(IsPlanned({764, Direction::Inverse}));
  FakeEEGSource source(kOddRate, {"A", "B", "C", "D"});
  PSDCalculator calc(nullptr);
  calc.Setup(source);
  EXPECT_TRUE(IsPlanned(3820));
  EXPECT_TRUE(IsPlanned({764, Direction::Forward}));
  EXPECT_TRUE(IsPlanned({764, Direction::Inverse}));
  const std::uint64_t planned = PlanCache::Instance().PlannedCount();

  calc.SetBipolarMode(false, source);  // runs the filter plan again, as a mode switch does
  EXPECT_EQ(PlanCache::Instance().PlannedCount(), planned);
  // Raw samples on electrode offsets of up to 5 mV, then filtered ones.
  EegWaveBlocks wave(kOddRate, 4, {0.0, 5e-3, 2e-4, -1e-3});
  std::size_t steps = 0;
  for (const bool filter : {false, true}) {
    calc.SetFilterEEG(filter);
    for (int i = 0; i < 140; ++i) {
      for (const auto& b : wave.UntilNextStep()) calc.ProcessBlock(b.samples, b.timePoints, source);
      if (auto step = calc.CalculateStep()) {
        ++steps;
        // Filtered windows once the raw samples and the filter's start have left them.
        if (i % 10 == 0 && (!filter || i >= 120))
          ExpectPlainWelch(*step, kOddRate, filter ? "filtered" : "raw on offsets");
      }
    }
  }
  EXPECT_GT(steps, 150u);
  EXPECT_EQ(PlanCache::Instance().PlannedCount(), planned);
}

// The published steps come round again: once every holder of an event has let
// it go (here on another thread, as the session's consumers do), a later step is
// written into the same event and its vectors, so steps in a steady session make
// nothing new; an event still held is never handed out again, and what it holds
// stays as it was published.
TEST(PSDEventPool, SteadyStepsReuseTheirEventAndNeverOverwriteAHeldOne) {
  constexpr double kLiveRate = 500.0;
  constexpr std::size_t kChannels = 8;
  std::vector<std::string> names;
  for (std::size_t c = 0; c < kChannels; ++c) names.push_back("Ch" + std::to_string(c));
  FakeEEGSource source(kLiveRate, names);
  PSDCalculator calc(nullptr);
  calc.SetBipolarMode(false, source);
  calc.SetSignalQualityParams(source.GetSignalQualityParams());
  EegWaveBlocks wave(kLiveRate, kChannels, {0.0, 4e-5});
  const auto& pool = *calc.GetEventPool();
  const auto next = [&] {
    for (;;) {
      for (const auto& b : wave.UntilNextStep()) calc.ProcessBlock(b.samples, b.timePoints, source);
      if (auto event = calc.CalculateEvent("dev")) return event;
    }
  };
  // Read whole and let go on a thread of its own.
  const auto consume = [](std::shared_ptr<const event::PSDEvent> event) {
    double sum = 0.0;
    std::thread([&sum, mine = std::move(event)]() mutable {
      for (const auto& [f, p] : mine->spectra) sum += std::accumulate(p.begin(), p.end(), 0.0);
      for (const auto& x : mine->window) sum += std::accumulate(x.begin(), x.end(), 0.0);
      mine.reset();
    }).join();
    return sum;
  };
  // Where an event's memory lies.
  const auto memory = [](const event::PSDEvent& e) {
    std::vector<const void*> where{&e};
    for (const auto& x : e.window) where.push_back(x.data());
    for (const auto& [f, p] : e.spectra) where.insert(where.end(), {f.data(), p.data()});
    for (const auto& b : e.bandPowers) where.push_back(b.data());
    for (const auto& r : e.relativeBandPowers) where.push_back(r.data());
    where.push_back(e.artifacts.data());
    return where;
  };

  for (int i = 0; i < 5; ++i) consume(next());
  const std::size_t made = pool.MadeCount();
  EXPECT_EQ(made, 1u);
  std::vector<const void*> steady;
  for (int i = 0; i < 40; ++i) {
    auto event = next();
    EXPECT_EQ(event->deviceId, "dev");
    ASSERT_EQ(event->spectra.size(), kChannels);
    if (i == 0) steady = memory(*event);
    EXPECT_EQ(memory(*event), steady) << "step " << i;
    if (i % 10 == 0) {
      // A step written into a used event is the step itself.
      const auto plain = PlainWelch(event->window[1], kLiveRate);
      const auto d = test::Distance(plain.first, event->spectra[1].second, plain.second);
      EXPECT_LE(d.worstBin, 1.0) << "step " << i;
      const auto powers = signal_tools::ComputeBandPowers(event->spectra, BandList(event->bands));
      EXPECT_EQ(event->bandPowers, powers);
      EXPECT_EQ(event->relativeBandPowers, ComputeRelativeBandPowers(powers));
    }
    EXPECT_TRUE(std::isfinite(consume(std::move(event))));
    EXPECT_EQ(pool.MadeCount(), made) << "step " << i;
  }

  // A holder that keeps its event: the steps go on in another one, the held
  // one stays as published.
  std::shared_ptr<const event::PSDEvent> held = next();
  const event::PSDEvent published = *held;
  {
    const auto other = next();
    EXPECT_NE(other.get(), held.get());
    EXPECT_NE(other->window, published.window);
    consume(other);
  }
  for (int i = 0; i < 20; ++i) consume(next());
  EXPECT_EQ(pool.MadeCount(), made + 1);
  EXPECT_EQ(held->window, published.window);
  EXPECT_EQ(held->spectra, published.spectra);
  EXPECT_EQ(held->bandPowers, published.bandPowers);
  EXPECT_EQ(held->relativeBandPowers, published.relativeBandPowers);
  EXPECT_EQ(held->artifacts, published.artifacts);
  // Let go, it serves again.
  held.reset();
  EXPECT_EQ(pool.ReadyCount(), 2u);
  for (int i = 0; i < 5; ++i) consume(next());
  EXPECT_EQ(pool.MadeCount(), made + 1);
}

// An event held past its calculator (a consumer's job still queued) keeps the
// pool alive; the last holder's release then frees both.
TEST(PSDEventPool, AnEventOutlivesItsPoolsMaker) {
  std::shared_ptr<event::PSDEvent> event;
  std::weak_ptr<PSDEventPool> weak;
  {
    auto pool = PSDEventPool::Make();
    weak = pool;
    event = pool->Acquire();
    event->window.assign(3, std::vector<double>(10, 1.0));
  }
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(event->window[2][9], 1.0);
  event.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(ComputeRelativeBandPowers, ChannelMajorWithZeroForANonFiniteQuotient) {
  const std::vector<std::vector<double>> powers{{1.0, 0.0}, {3.0, 0.0}};
  const auto relative = ComputeRelativeBandPowers(powers);
  EXPECT_EQ(relative, (std::vector<std::vector<double>>{{0.25, 0.75}, {0.0, 0.0}}));
}

}  // namespace
}  // namespace kestrel::core
