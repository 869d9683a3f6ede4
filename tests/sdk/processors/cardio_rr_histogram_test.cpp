// The RR histogram and its indices: the layout and lookup goldens, the worked
// cases, and the reference of tools/make_cardio_fixtures.py (the formulas
// evaluated in float32 by NumPy).
#include <cmath>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Source/Processors/cardio_rr_histogram.h"
#include "library_test_paths.h"

namespace kestrel::core::processor {
namespace {

using cardio::CardioMetrics;
using cardio::RRHistogramBin;
using cardio::RRInterval;

// A window of the given intervals one second apart, and its histogram.
struct Window {
  explicit Window(const std::vector<float>& intervals) : bins(MakeRRHistogram()) {
    float time = 0.0F;
    for (const float rr : intervals) {
      window.push_back({rr, time += 1.0F});
      if (const auto bin = FindRRHistogramBin(bins, rr)) {
        ++bins[*bin].count;
      }
    }
  }
  CardioMetrics Compute(std::int32_t differing, std::int32_t accepted, CardioMetrics metrics = {}) {
    ComputeRRIndices({window, bins, differing, accepted}, extremes, metrics);
    return metrics;
  }

  std::deque<RRInterval> window;
  std::vector<RRHistogramBin> bins;
  RRClusterExtremes extremes;
};

TEST(CardioRRHistogram, TwentySixBinsFromPointFourInSinglePrecisionSteps) {
  const auto bins = MakeRRHistogram();
  ASSERT_EQ(bins.size(), 26U);
  EXPECT_FLOAT_EQ(bins.front().lower, 0.4F);
  EXPECT_FLOAT_EQ(bins.front().upper, 0.45F);
  for (std::size_t i = 1; i < bins.size(); ++i) {
    EXPECT_EQ(bins[i].lower, bins[i - 1].upper);
    EXPECT_EQ(bins[i].count, 0U);
  }
  EXPECT_LT(bins.back().lower, 1.65F);  // the float sums fall just short of 1.65
  EXPECT_NEAR(bins.back().lower, 1.6499995F, 1e-6F);
  EXPECT_NEAR(bins.back().upper, 1.6999995F, 1e-6F);
}

TEST(CardioRRHistogram, BinLookup) {
  const auto bins = MakeRRHistogram();
  struct Case {
    float value;
    std::optional<std::size_t> bin;
  };
  for (const auto& c : {Case{0.4F, 0}, Case{0.3F, 0}, Case{0.46F, 1}, Case{0.81F, 8}, Case{1.65F, 25},
                        Case{1.6999F, 25}, Case{1.7F, std::nullopt}, Case{2.0F, std::nullopt}}) {
    EXPECT_EQ(FindRRHistogramBin(bins, c.value), c.bin) << c.value;
  }
}

TEST(CardioRRIndices, ModalTieGoesToTheShorterIntervals) {
  Window w({0.61F, 0.61F, 0.61F, 0.66F, 0.66F, 0.66F, 0.66F, 0.66F, 0.71F, 0.71F, 0.71F, 0.71F, 0.71F});
  const auto m = w.Compute(2, 13);
  EXPECT_FLOAT_EQ(m.modeRR, 0.675F);  // bin 5, not bin 6
  EXPECT_FLOAT_EQ(m.modeAmplitude, 5.0F * 100.0F / 13.0F);
}

TEST(CardioRRIndices, MainClusterRunSkipsSingleEmptyBinsAndEndsAtTwo) {
  // Bins 3-6 occupied and bin 10: the run covers bins 2-7 and collects the
  // intervals above 0.5 and below 0.85, leaving 0.91 out of the variation range.
  Window w({0.57F, 0.62F, 0.67F, 0.72F, 0.63F, 0.91F});
  const auto m = w.Compute(4, 6);
  EXPECT_FLOAT_EQ(m.variationRange, (0.72F - 0.57F) * 1000.0F);
  EXPECT_FLOAT_EQ(w.extremes.minimum, 0.57F);
  EXPECT_FLOAT_EQ(w.extremes.maximum, 0.72F);
}

TEST(CardioRRIndices, OneIntervalLeavesSdnnNaNAndKeepsGuardedValues) {
  Window w({0.8F});
  CardioMetrics before;
  before.kaplanIndex = 7.0F;
  before.stressIndex = 3.0F;
  const auto m = w.Compute(0, 1, before);
  EXPECT_FLOAT_EQ(m.modeAmplitude, 100.0F);
  EXPECT_FLOAT_EQ(m.pnn50, 0.0F);
  EXPECT_TRUE(std::isnan(m.sdnn));
  EXPECT_TRUE(std::isnan(m.variationCoefficient));
  EXPECT_FLOAT_EQ(m.kaplanIndex, 7.0F);  // SD is not > 0
  EXPECT_FLOAT_EQ(m.stressIndex, 3.0F);  // the variation range is 0
  EXPECT_FLOAT_EQ(m.histogramMeanRR, 0.8F);
}

TEST(CardioRRIndices, TotalVariationRangeOnlyGrows) {
  Window w({0.7F, 0.8F});
  w.Compute(1, 2);
  EXPECT_FLOAT_EQ(w.extremes.minimum, 0.7F);
  EXPECT_FLOAT_EQ(w.extremes.maximum, 0.8F);
  // A narrower window keeps the widest extremes seen.
  Window narrow({0.75F});
  narrow.extremes = w.extremes;
  EXPECT_NEAR(narrow.Compute(1, 3).totalVariationRange, 100.0F, 1e-3F);
  // 0.4 lies on the first bin's lower edge: nothing is collected and the
  // running minimum drops to 0.
  Window edge({0.4F});
  edge.extremes = w.extremes;
  EXPECT_NEAR(edge.Compute(1, 4).totalVariationRange, 800.0F, 1e-3F);
  EXPECT_EQ(edge.extremes.minimum, 0.0F);
}

// The reference: tests/fixtures/cardio/indices.json. Both sides evaluate the
// same float32 formulas, so they agree to a few units in the last place: the
// tolerance is 1e-5 relative (1e-6 absolute near 0).
TEST(CardioRRIndices, MatchTheFloat32Reference) {
  std::ifstream in(std::string(LUMARO_FIXTURES_DIR) + "/cardio/indices.json");
  ASSERT_TRUE(in);
  const auto json = nlohmann::json::parse(in);
  ASSERT_GE(json.at("cases").size(), 7U);
  const auto field = [](CardioMetrics& m, const std::string& name) -> float& {
    if (name == "stressIndex") return m.stressIndex;
    if (name == "kaplanIndex") return m.kaplanIndex;
    if (name == "histogramMeanRR") return m.histogramMeanRR;
    if (name == "sdnn") return m.sdnn;
    if (name == "modeRR") return m.modeRR;
    if (name == "modeAmplitude") return m.modeAmplitude;
    if (name == "variationRange") return m.variationRange;
    if (name == "variationCoefficient") return m.variationCoefficient;
    if (name == "pnn50") return m.pnn50;
    if (name == "totalVariationRange") return m.totalVariationRange;
    if (name == "sessionPnn50") return m.sessionPnn50;
    throw std::invalid_argument(name);
  };
  for (const auto& c : json.at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    Window w(c.at("window").get<std::vector<float>>());
    w.extremes = {c.at("extremes").at(0).get<float>(), c.at("extremes").at(1).get<float>()};
    CardioMetrics before;
    for (const auto& [name, value] : c.at("previous").items()) {
      field(before, name) = value.get<float>();
    }
    auto after = w.Compute(c.at("differing").get<std::int32_t>(), c.at("accepted").get<std::int32_t>(), before);
    for (const auto& [name, value] : c.at("metrics").items()) {
      const float got = field(after, name);
      if (value.is_null()) {
        EXPECT_TRUE(std::isnan(got)) << name;
        continue;
      }
      const auto expected = value.get<float>();
      EXPECT_NEAR(got, expected, std::max(1e-6F, std::fabs(expected) * 1e-5F)) << name;
    }
    EXPECT_FLOAT_EQ(w.extremes.minimum, c.at("extremesAfter").at(0).get<float>());
    EXPECT_FLOAT_EQ(w.extremes.maximum, c.at("extremesAfter").at(1).get<float>());
  }
}

}  // namespace
}  // namespace kestrel::core::processor
