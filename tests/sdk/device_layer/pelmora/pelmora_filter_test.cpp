/*
 * Checks a recursive filter that is built from a text of numerator and denominator coefficients,
 * and the banks of such filters that signal processing keeps per channel. The three stored texts
 * are tested by their digits, by their response to a constant input and against reference output
 * from SciPy; short made-up texts then show how parsing, order and state hang together. A filter
 * carries state from sample to sample, so the reference comparison starts from a new filter and
 * feeds the samples in order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "devices/protocols/pelmora/iir_canonical_filter.h"
#include "devices/protocols/pelmora/pelmora_signal.h"
#include "sdk/session/log_capture.h"
#include "sdk/signal/fixture.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace pelmora_filter_test {
namespace {

using namespace TsDevice::Pelmora;

struct StoredText {
  double fs;
  std::uint8_t code;
  const char* text;
};
const StoredText kStored[] = {
    {250, 4, kResistFilterText250Hz}, {500, 5, kResistFilterText500Hz}, {1000, 6, kResistFilterText1000Hz}};

// At DC the gain is the numerator sum over the denominator sum. For 500 Hz these are 4 *
// 0.00362168 and 1 - 1.822695 + 0.837182, both about 0.014487, so a constant 1 must settle at 1;
// 5000 samples give the start-up response time to die out.
TEST(PelmoraFilterTest, StoredTextsAreSecondOrderWithUnitGainAtDc) {
  for (const auto& stored : kStored) {
    SCOPED_TRACE(stored.fs);
    EXPECT_EQ(resistFilterText(stored.code), stored.text);
    IIRCanonicalFilter filter(stored.text);
    EXPECT_EQ(filter.order(), 2);
    EXPECT_EQ(filter.numerator().size(), 3u);
    EXPECT_EQ(filter.denominator().size(), 3u);
    EXPECT_EQ(filter.state(), std::vector<double>(3, 0.0));
    EXPECT_GE(filter.id(), 1000);
    EXPECT_LE(filter.id(), 9999);
    double y = 0;
    for (int i = 0; i < 5000; ++i) y = filter.filter(1.0);
    EXPECT_NEAR(y, 1.0, 1e-9);
  }
  EXPECT_EQ(resistFilterText(7), nullptr);
  EXPECT_EQ(resistFilterText(255), nullptr);
}

TEST(PelmoraFilterTest, TextsHoldTheirCoefficientsDigitForDigit) {
  EXPECT_STREQ(kResistFilterText500Hz,
               "Numerator:\t\t0.003621681514928642119099944096660692594\t\t"
               "0.007243363029857284238199888193321385188\t\t0.003621681514928642119099944096660692594\t\t"
               "Denominator:\t\t1\t\t-1.822694925196308268766642868285998702049\t\t"
               "0.837181651256022618667884671594947576523");
  EXPECT_NE(std::string(kResistFilterText250Hz)
                .find("0.013359200027856505191281577538120473037\t\t"
                      "0.026718400055713010382563155076240946073"),
            std::string::npos);
  EXPECT_NE(std::string(kResistFilterText1000Hz).find("0.00188938368768030149659475913637152189\t\t"),
            std::string::npos);
  EXPECT_NE(std::string(kResistFilterText1000Hz).find("0.914975834801433740572917940880870446563"), std::string::npos);
}

// Reference: scipy.signal.lfilter over the same coefficients, and
// scipy.signal.butter(2, 10 Hz) at each rate (tools/make_signal_fixtures.py).
TEST(PelmoraFilterTest, MatchesSciPyLfilterAndTheButterworthDesign) {
  const auto fixture = kestrel::test::LoadSignalFixture("pelmora_resist_filters.json");
  ASSERT_EQ(fixture["cases"].size(), 3u);
  for (const auto& c : fixture["cases"]) {
    const double fs = c["fs"].get<double>();
    SCOPED_TRACE(fs);
    const char* text = fs == 250   ? kResistFilterText250Hz
                       : fs == 500 ? kResistFilterText500Hz
                                   : kResistFilterText1000Hz;
    IIRCanonicalFilter filter(text);
    const auto b = c["b"].get<std::vector<double>>();
    const auto a = c["a"].get<std::vector<double>>();
    EXPECT_EQ(filter.numerator(), b);
    EXPECT_EQ(filter.denominator(), a);
    const auto designB = c["butter_b"].get<std::vector<double>>();
    const auto designA = c["butter_a"].get<std::vector<double>>();
    // Numerator values are far below 1, so their tolerance scales with the value and has a tiny
    // floor; denominator values are near 1 and take a fixed one.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(b[i], designB[i], 1e-12 * std::abs(designB[i]) + 1e-15);
      EXPECT_NEAR(a[i], designA[i], 1e-12);
    }
    const auto x = c["x"].get<std::vector<double>>();
    const auto y = c["y"].get<std::vector<double>>();
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(filter.filter(x[i]), y[i], 1e-12) << i;
  }
}

// The order is the shorter list's length minus one: four and three coefficients give min(4, 3) - 1
// = 2, and the spare coefficient stays in the numerator. With no keywords the order is 0, and the
// state still has order + 1 = 1 place.
TEST(PelmoraFilterTest, ParsesKeywordsInAnyCaseAndStrayWordsAsZero) {
  struct Case {
    const char* text;
    std::vector<double> numerator;
    std::vector<double> denominator;
    std::uint16_t order;
  };
  const Case cases[] = {
      {"numerator :\t1 2 1\nDENOMINATOR:\t1 0.5 0.25", {1, 2, 1}, {1, 0.5, 0.25}, 2},
      {"Numerator: 1 2 3 4 Denominator: 1 0.5 0.25", {1, 2, 3, 4}, {1, 0.5, 0.25}, 2},
      {"Numerator: 1 x 3 Denominator: 1 0.5 0.25", {1, 0, 3}, {1, 0.5, 0.25}, 2},
      {"Denominator: 1 0.5 Numerator: 0.2 0.3", {0.2, 0.3}, {1, 0.5}, 1},
      {"no keywords at all", {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    IIRCanonicalFilter filter(c.text);
    EXPECT_EQ(filter.numerator(), c.numerator);
    EXPECT_EQ(filter.denominator(), c.denominator);
    EXPECT_EQ(filter.order(), c.order);
    EXPECT_EQ(filter.state().size(), std::size_t{c.order} + 1);
  }
}

// At order 0 no past samples take part, so the result is the gain times the input, 2 * 3 = 6.
// Without a numerator, or after clear, the input comes back unchanged; clear also empties the
// state, which a loaded filter keeps at order + 1 places.
TEST(PelmoraFilterTest, OrderZeroAndClearedFiltersNeverReadOutOfRange) {
  IIRCanonicalFilter gain("Numerator: 2 Denominator: 1");
  EXPECT_EQ(gain.order(), 0);
  EXPECT_DOUBLE_EQ(gain.filter(3.0), 6.0);
  IIRCanonicalFilter noNumerator("Denominator: 1 0.5");
  EXPECT_EQ(noNumerator.order(), 0);
  EXPECT_DOUBLE_EQ(noNumerator.filter(3.0), 3.0);

  IIRCanonicalFilter cleared(kResistFilterText500Hz);
  cleared.filter(1.0);
  cleared.clear();
  EXPECT_EQ(cleared.order(), 0);
  EXPECT_TRUE(cleared.state().empty());
  EXPECT_DOUBLE_EQ(cleared.filter(-4.5), -4.5);
}

TEST(PelmoraFilterTest, ResetKeepsCoefficientsLoadDrawsAFreshFilter) {
  IIRCanonicalFilter filter(kResistFilterText250Hz);
  const auto id = filter.id();
  const auto numerator = filter.numerator();
  filter.filter(1.0);
  filter.filter(1.0);
  filter.reset();
  EXPECT_EQ(filter.id(), id);
  EXPECT_EQ(filter.numerator(), numerator);
  EXPECT_EQ(filter.state(), std::vector<double>(3, 0.0));

  IIRCanonicalFilter copy = filter;
  copy.filter(1.0);
  EXPECT_EQ(copy.id(), id);
  EXPECT_EQ(filter.state(), std::vector<double>(3, 0.0));  // the copy's state is its own

  std::set<std::int32_t> ids{id};
  for (int i = 0; i < 10; ++i) {
    filter.load(kResistFilterText1000Hz);
    ids.insert(filter.id());
  }
  // A reload may happen to draw the id already held, so the check asks for at least one different
  // id over ten reloads.
  EXPECT_GT(ids.size(), 1u);
  EXPECT_EQ(filter.numerator()[1], 0.00188938368768030149659475913637152189);
}

TEST(PelmoraFilterTest, BanksShareOneIdPerBank) {
  SignalProcessParam state(AmplifierParam{});
  ASSERT_EQ(state.sinFilters.size(), 24u);
  ASSERT_EQ(state.cosFilters.size(), 24u);
  // One id marks the whole bank, yet each channel has its own filter object, since a shared one
  // would mix the channels' states.
  for (std::size_t i = 1; i < 24; ++i) {
    EXPECT_EQ(state.sinFilters[i]->id(), state.sinFilters[0]->id());
    EXPECT_EQ(state.cosFilters[i]->id(), state.cosFilters[0]->id());
    EXPECT_NE(state.sinFilters[i].get(), state.sinFilters[0].get());
  }
  EXPECT_TRUE(std::isinf(state.channelResist[5]));
  EXPECT_TRUE(std::isinf(state.refResist3));
}

TEST(PelmoraFilterTest, AGuardedLoaderThatFailsWarnsAndKeepsTheBank) {
  lumaro::test::ScopedDefaultLogCapture log;
  SignalProcessParam state(AmplifierParam{});
  // Copies the bank's pointers, so the later comparison tells whether a filter object was
  // exchanged, not whether its coefficients are equal.
  const auto before = state.cosFilters;
  EXPECT_FALSE(state.setCosFilterText(nullptr));
  EXPECT_FALSE(state.setSinFilterText(nullptr));
  EXPECT_EQ(log.Count("warning Failed load resist filter cos"), 2u);
  EXPECT_EQ(state.cosFilters, before);
  EXPECT_TRUE(state.setCosFilterText(kResistFilterText250Hz));
}

}  // namespace
}  // namespace pelmora_filter_test
