/*
 * Compares Butterworth designs and their second-order sections with SciPy reference values from a
 * fixture. A design yields zeros, poles and a gain, which ZPKToSOS then groups into sections of
 * six coefficients. Roots are sorted before comparison because their order carries no meaning, and
 * tolerances allow for single precision. The later tests use small filters whose results can be
 * worked out by hand.
 */
#include "Include/Signal/butterworth.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Include/Utils/exception.h"
#include "fixture.h"

namespace kestrel::signal_tools {
namespace {

using ComplexD = std::complex<double>;

std::vector<ComplexD> Sorted(std::vector<ComplexD> v) {
  std::sort(v.begin(), v.end(), [](ComplexD a, ComplexD b) {
    // Real parts this close count as equal, so rounding cannot swap the two members of a conjugate
    // pair; the imaginary part then decides.
    if (std::abs(a.real() - b.real()) > 1e-4) return a.real() < b.real();
    return a.imag() < b.imag();
  });
  return v;
}

std::vector<ComplexD> ToDouble(const std::vector<std::complex<float>>& v) { return {v.begin(), v.end()}; }

void ExpectSameRoots(const std::vector<ComplexD>& actual, const std::vector<ComplexD>& expected) {
  // Stops here on different counts, since the loop indexes both lists by the length of one.
  ASSERT_EQ(actual.size(), expected.size());
  const auto a = Sorted(actual);
  const auto e = Sorted(expected);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(std::abs(a[i] - e[i]), 0.0, 2e-5) << a[i] << " vs " << e[i];
  }
}

// Low-pass and high-pass read one edge from wn, the band types two. A type not named here is
// designed as band-stop.
FilterZPK Design(const nlohmann::json& d) {
  const auto N = d["order"].get<std::uint32_t>();
  const auto wn = d["wn"].get<std::vector<float>>();
  const std::string type = d["btype"];
  if (type == "lowpass") return DesignButterworthLowPass(N, wn[0]);
  if (type == "highpass") return DesignButterworthHighPass(N, wn[0]);
  if (type == "bandpass") return DesignButterworthBandPass(N, wn[0], wn[1]);
  return DesignButterworthBandStop(N, wn[0], wn[1]);
}

TEST(Butterworth, DesignsAndSectionsMatchSciPy) {
  const auto fixture = test::LoadSignalFixture("butterworth.json");
  for (const auto& d : fixture["designs"]) {
    SCOPED_TRACE(d["name"].get<std::string>());
    const FilterZPK zpk = Design(d);
    ExpectSameRoots(ToDouble(zpk.zeros), test::ComplexList(d["zeros"]));
    ExpectSameRoots(ToDouble(zpk.poles), test::ComplexList(d["poles"]));
    // The gain tolerance is relative, because gains can be far smaller than the fixed tolerance
    // used for the roots.
    EXPECT_NEAR(zpk.gain, d["gain"].get<double>(), 1e-5 * std::abs(d["gain"].get<double>()));

    const SOSList sos = ZPKToSOS(zpk);
    const auto expected = d["sos"].get<std::vector<std::vector<double>>>();
    ASSERT_EQ(sos.size(), expected.size());
    for (std::size_t s = 0; s < sos.size(); ++s) {
      for (std::size_t i = 0; i < 6; ++i) {
        // A section with a large leading numerator coefficient gets a wider tolerance in
        // proportion; below 1 the tolerance stays at 2e-5.
        const double scale = std::max(1.0, std::abs(expected[s][0]));
        EXPECT_NEAR(sos[s][i], expected[s][i], 2e-5 * scale) << "section " << s << " coefficient " << i;
      }
    }
  }
}

TEST(Butterworth, FirstOrderPrototypeAndHalfBandLowPass) {
  const FilterZPK prototype = ButterworthPrototype(1);
  ASSERT_EQ(prototype.poles.size(), 1u);
  EXPECT_NEAR(std::abs(prototype.poles[0] - std::complex<float>(-1.0f, 0.0f)), 0.0f, 1e-7f);
  EXPECT_TRUE(prototype.zeros.empty());

  // At half of Nyquist the warped cutoff is tan(pi / 4) = 1, so the analog pole at -1 lands on z =
  // 0 and the zero on z = -1. Unit gain at z = 1 then needs g * (1 + 1) / 1 = 1, so g = 0.5.
  const FilterZPK lp = DesignButterworthLowPass(1, 0.5f);
  ASSERT_EQ(lp.zeros.size(), 1u);
  ASSERT_EQ(lp.poles.size(), 1u);
  EXPECT_NEAR(std::abs(lp.zeros[0] - std::complex<float>(-1.0f, 0.0f)), 0.0f, 1e-6f);
  EXPECT_NEAR(std::abs(lp.poles[0]), 0.0f, 1e-6f);
  EXPECT_NEAR(lp.gain, 0.5f, 1e-6f);
}

TEST(ZPKToSOS, SectionCountsAndNormalisedDenominators) {
  struct Case {
    FilterZPK zpk;
    std::size_t sections;
  };
  const Case cases[] = {
      {DesignButterworthBandPass(4, 0.04f, 0.24f), 4},  // 2N poles -> N sections
      {DesignButterworthBandStop(3, 0.36f, 0.44f), 3},
      {DesignButterworthLowPass(5, 0.3f), 3},  // odd N -> (N + 1) / 2
      {DesignButterworthHighPass(1, 0.3f), 1},
  };
  for (const auto& c : cases) {
    const SOSList sos = ZPKToSOS(c.zpk);
    ASSERT_EQ(sos.size(), c.sections);
    // Index 3 is the leading denominator coefficient, after the three of the numerator.
    for (const auto& s : sos) EXPECT_FLOAT_EQ(s[3], 1.0f);
  }
  // The odd low-pass holds its real pole in a section without a second pole.
  const SOSList odd = ZPKToSOS(DesignButterworthLowPass(5, 0.3f));
  // Index 5 is the last denominator coefficient, the product of the section's two poles. It is
  // exactly zero where there is just one: five poles make two pairs and one single.
  EXPECT_EQ(std::count_if(odd.begin(), odd.end(), [](const SOSSection& s) { return s[5] == 0.0f; }), 1);
}

// Without poles or zeros there is still one section, so the gain is not lost.
TEST(ZPKToSOS, GainOnlyFilterIsOnePassThroughSection) {
  FilterZPK zpk;
  zpk.gain = 2.5f;
  const SOSList sos = ZPKToSOS(zpk);
  ASSERT_EQ(sos.size(), 1u);
  EXPECT_EQ(sos[0], (SOSSection{2.5f, 0, 0, 1, 0, 0}));
}

TEST(ZPKToSOS, UnmatchedComplexValueIsRejected) {
  FilterZPK zpk;
  // The first pole has no conjugate partner, so no section with real coefficients can hold it.
  zpk.poles = {{0.5f, 0.5f}, {0.2f, 0.0f}};
  EXPECT_THROW(ZPKToSOS(zpk), Exception);
}

}  // namespace
}  // namespace kestrel::signal_tools
