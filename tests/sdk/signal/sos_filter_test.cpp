/*
 * Runs cascades of second-order sections over two-channel float blocks and compares the output
 * with a stored double-precision reference, or with another filter fed the same samples
 * differently. Blocks are indexed by sample, then channel, and Apply overwrites them, so the
 * fixture's input is copied before filtering. A filter carries its state from one Apply to the
 * next, so each run that must start at rest builds its own.
 */
#include "Include/Signal/sos_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Include/Utils/exception.h"
#include "fixture.h"

namespace kestrel::signal_tools {
namespace {

struct Reference {
  SOSList sos;
  std::vector<std::vector<float>> x;
  std::vector<std::vector<double>> y;
};

Reference LoadReference() {
  const auto fixture = test::LoadSignalFixture("sos_filter.json");
  Reference r;
  for (const auto& s : fixture["sos"]) {
    SOSSection section{};
    for (std::size_t i = 0; i < 6; ++i) section[i] = s[i].get<float>();
    r.sos.push_back(section);
  }
  r.x = fixture["x"].get<std::vector<std::vector<float>>>();
  r.y = fixture["y"].get<std::vector<std::vector<double>>>();
  return r;
}

TEST(SOSFilter, FilteredBlockMatchesSciPy) {
  const Reference r = LoadReference();
  // Half the 250 Hz sampling rate: the designs take band edges as fractions of it, so 5-30 Hz
  // becomes 0.04-0.24.
  const float nyq = 125.0f;
  struct Case {
    const char* name;
    std::vector<SOSList> designs;
    double tolerance;
  };
  const Case cases[] = {
      {"reference sections", {r.sos}, 2e-4},
      // The same band-pass 5-30 Hz and band-stop 45-55 Hz at 250 Hz, designed here in single precision.
      {"our designs",
       {ZPKToSOS(DesignButterworthBandPass(4, 5 / nyq, 30 / nyq)),
        ZPKToSOS(DesignButterworthBandStop(4, 45 / nyq, 55 / nyq))},
       1e-3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SOSFilter filter(c.designs, 2);
    auto block = r.x;
    filter.Apply(block);
    for (std::size_t i = 0; i < block.size(); ++i) {
      for (std::size_t ch = 0; ch < 2; ++ch) EXPECT_NEAR(block[i][ch], r.y[i][ch], c.tolerance) << "sample " << i;
    }
  }
}

TEST(SOSFilter, ConsecutiveBlocksEqualTheirConcatenation) {
  const Reference r = LoadReference();
  SOSFilter whole({r.sos}, 2);
  auto all = r.x;
  whole.Apply(all);

  SOSFilter pieces({r.sos}, 2);
  // Exact equality with the single pass requires the state left after sample 136 to enter the
  // second block unchanged.
  std::vector<std::vector<float>> first(r.x.begin(), r.x.begin() + 137);
  std::vector<std::vector<float>> second(r.x.begin() + 137, r.x.end());
  pieces.Apply(first);
  pieces.Apply(second);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(first, all);
}

TEST(SOSFilter, NonFiniteSampleRestartsOnlyItsChannelFromRest) {
  const Reference r = LoadReference();
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    SOSFilter filter({r.sos}, 2);
    auto block = r.x;
    block[100][0] = bad;
    filter.Apply(block);

    SOSFilter untouched({r.sos}, 2);
    auto expected = r.x;
    untouched.Apply(expected);
    SOSFilter fresh({r.sos}, 2);
    // Starts one sample past the bad one, so block[101] pairs with after[0]: the bad sample must
    // leave nothing in channel 0's state, while channel 1 keeps its full history.
    std::vector<std::vector<float>> after(r.x.begin() + 101, r.x.end());
    fresh.Apply(after);

    EXPECT_EQ(block[99], expected[99]);
    EXPECT_FALSE(std::isfinite(block[100][0]));
    EXPECT_EQ(block[100][1], expected[100][1]);
    for (std::size_t i = 101; i < block.size(); ++i) {
      ASSERT_EQ(block[i][0], after[i - 101][0]) << i;  // as a filter started at rest
      ASSERT_EQ(block[i][1], expected[i][1]) << i;
    }
  }
}

TEST(SOSFilter, RejectsWrongChannelCountAndUnnormalisedSections) {
  SOSFilter filter({{SOSSection{1, 0, 0, 1, 0, 0}}}, 2);
  std::vector<std::vector<float>> block{{1.0f, 2.0f}, {3.0f}};
  EXPECT_THROW(filter.Apply(block), Exception);
  EXPECT_EQ(block[0], (std::vector<float>{1.0f, 2.0f}));
  // The fourth coefficient, a0, is 2 here and the constructor throws; the section above, with 1 in
  // that place, is accepted.
  EXPECT_THROW(SOSFilter({{SOSSection{1, 0, 0, 2, 0, 0}}}, 1), Exception);
}

}  // namespace
}  // namespace kestrel::signal_tools
