#include "Include/Signal/welch.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>

#include "Include/Utils/exception.h"
#include "Source/Processors/fft_plan_cache.h"
#include "fixture.h"

namespace kestrel::signal_tools {
namespace {

std::vector<double> Hann(std::size_t n) {
  std::vector<double> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
  }
  return w;
}

TEST(Welch, MatchesSciPyInBothScalingsAndBothFftParities) {
  const auto fixture = test::LoadSignalFixture("welch.json");
  const auto x = fixture["x"].get<std::vector<double>>();
  const double fs = fixture["fs"].get<double>();
  for (const auto& c : fixture["cases"]) {
    SCOPED_TRACE(c["scaling"].get<std::string>() + " nfft " + std::to_string(c["nfft"].get<int>()));
    const auto nperseg = c["nperseg"].get<std::uint32_t>();
    const auto window = Hann(nperseg);
    const Scaling scaling = c["scaling"] == "density" ? Scaling::Density : Scaling::Spectrum;
    const auto [f, p] = Welch<double>(x, fs, nperseg, c["noverlap"].get<std::uint32_t>(),
                                      c["nfft"].get<std::uint32_t>(), window, scaling, Average::Mean);
    const auto fRef = c["frequencies"].get<std::vector<double>>();
    const auto pRef = c["power"].get<std::vector<double>>();
    ASSERT_EQ(f.size(), fRef.size());
    ASSERT_EQ(p.size(), pRef.size());
    for (std::size_t k = 0; k < f.size(); ++k) {
      EXPECT_NEAR(f[k], fRef[k], 1e-12 * fs);
      EXPECT_NEAR(p[k], pRef[k], 1e-10 * std::abs(pRef[k]) + 1e-15) << "bin " << k;
    }
  }
}

TEST(Welch, SegmentCountAndBinsFollowTheSegmentation) {
  // 1000 samples, nperseg 250, noverlap 200: segments start every 50 samples, 16 of them.
  // A constant signal makes each segment's spectrum identical, so the mean equals one segment's.
  const std::vector<double> x(1000, 1.0);
  const auto window = Hann(250);
  const auto [f, p] = Welch<double>(x, 250.0, 250, 200, 500, window, Scaling::Spectrum, Average::Mean);
  ASSERT_EQ(f.size(), 251u);
  EXPECT_DOUBLE_EQ(f[1], 0.5);
  EXPECT_DOUBLE_EQ(f.back(), 125.0);
  // Spectrum scaling of a constant 1: bin 0 holds (sum w)^2 / (sum w)^2 = 1.
  EXPECT_NEAR(p[0], 1.0, 1e-12);
}

TEST(Welch, LastBinIsDoubledOnlyForOddLengths) {
  // A Nyquist-rate alternation puts all its power into the Nyquist bin for an even length.
  std::vector<double> x(64);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = i % 2 == 0 ? 1.0 : -1.0;
  const std::vector<double> box(64, 1.0);
  const auto even = Welch<double>(x, 2.0, 64, 0, 64, box, Scaling::Spectrum, Average::Mean);
  EXPECT_NEAR(even.second.back(), 1.0, 1e-12);  // |64|^2 / 64^2, not doubled

  // For an odd length the last bin is an ordinary positive frequency and is doubled.
  std::vector<double> y(5, 0.0);
  y[0] = 1.0;
  const std::vector<double> box5(5, 1.0);
  const auto odd = Welch<double>(y, 1.0, 5, 0, 5, box5, Scaling::Spectrum, Average::Mean);
  ASSERT_EQ(odd.second.size(), 3u);
  EXPECT_NEAR(odd.second[0], 1.0 / 25.0, 1e-15);
  EXPECT_NEAR(odd.second[2], 2.0 / 25.0, 1e-15);
}

TEST(Welch, DensityAndSpectrumDifferByTheWindowFactor) {
  const auto fixture = test::LoadSignalFixture("welch.json");
  const auto x = fixture["x"].get<std::vector<double>>();
  const double fs = 250.0;
  const auto window = Hann(128);
  const auto density = Welch<double>(x, fs, 128, 64, 256, window, Scaling::Density, Average::Mean);
  const auto spectrum = Welch<double>(x, fs, 128, 64, 256, window, Scaling::Spectrum, Average::Mean);
  double sum = 0.0, sumSquares = 0.0;
  for (double w : window) {
    sum += w;
    sumSquares += w * w;
  }
  const double factor = fs * sumSquares / (sum * sum);
  for (std::size_t k = 0; k < density.second.size(); ++k) {
    EXPECT_NEAR(density.second[k] * factor, spectrum.second[k], 1e-12 * spectrum.second[k] + 1e-18);
  }
}

TEST(Welch, FloatSamplesGiveTheDoubleResult) {
  const std::vector<float> x{1.0f, 2.0f, -1.0f, 0.5f, 3.0f, -2.0f, 0.0f, 1.0f};
  const std::vector<float> w{1.0f, 1.0f, 1.0f, 1.0f};
  const std::vector<double> xd(x.begin(), x.end());
  const std::vector<double> wd(w.begin(), w.end());
  const auto single = Welch<float>(x, 4.0, 4, 2, 8, w, Scaling::Density, Average::Mean);
  const auto dbl = Welch<double>(xd, 4.0, 4, 2, 8, wd, Scaling::Density, Average::Mean);
  EXPECT_EQ(single, dbl);
}

TEST(Welch, RejectsBadArgumentsWithTheirMessages) {
  const std::vector<double> x(100, 0.0);
  const std::vector<double> w10(10, 1.0);
  const std::vector<double> w20(20, 1.0);
  struct Case {
    std::uint32_t nperseg, noverlap, nfft;
    const std::vector<double>* window;
    std::string message;
  };
  const std::vector<double> w200(200, 1.0);
  const Case cases[] = {
      {200, 0, 200, &w200, "nperseg > x.size()"}, {10, 0, 5, &w10, "nfft < nperseg"},
      {10, 11, 10, &w10, "noverlap > nperseg"},   {10, 5, 10, &w20, "window.size() != nperseg"},
      {10, 10, 10, &w10, "noverlap == nperseg"},
  };
  for (const auto& c : cases) {
    try {
      Welch<double>(x, 1.0, c.nperseg, c.noverlap, c.nfft, *c.window, Scaling::Density, Average::Mean);
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  try {
    Welch<double>(x, 1.0, 10, 5, 10, w10, static_cast<Scaling>(7), Average::Mean);
    ADD_FAILURE() << "no exception for an undefined scaling";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Undefined scaling option!");
  }
  try {
    Welch<double>(x, 1.0, 10, 5, 10, w10, Scaling::Density, static_cast<Average>(1));
    ADD_FAILURE() << "no exception for an unknown average";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "The method or operation is not implemented.");
  }
}

TEST(Welch, EmptyInputGivesEmptySpectrum) {
  const auto [f, p] = Welch<double>({}, 250.0, 0, 0, 0, {}, Scaling::Density, Average::Mean);
  EXPECT_TRUE(f.empty());
  EXPECT_TRUE(p.empty());
}

TEST(MakeChannelSpans, TakesTheLastSamplesLimitedToCount) {
  const std::vector<std::vector<double>> channels{{1, 2, 3, 4, 5}, {6, 7}};
  const auto whole = MakeChannelSpans(channels);
  EXPECT_EQ(whole[0].size(), 5u);
  const auto last3 = MakeChannelSpans(channels, 3);
  EXPECT_EQ(std::vector<double>(last3[0].begin(), last3[0].end()), (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(std::vector<double>(last3[1].begin(), last3[1].end()), (std::vector<double>{6, 7}));
  const auto limited = MakeChannelSpans(channels, 3, 2);
  EXPECT_EQ(std::vector<double>(limited[0].begin(), limited[0].end()), (std::vector<double>{3, 4}));
}

// Windows of 5 s that end where jittered device blocks end (20 +- 1 samples,
// a step every 25 samples or so), over signals whose spectra span many decades:
// every step equals the plain Welch bin by bin, also in bins far below the
// peak, whether its segments were kept or transformed anew.
TEST(WelchSegmentCache, JitteredWindowsGiveThePlainWelchOverWideDynamicRanges) {
  struct Signal {
    const char* name;
    std::function<double(std::size_t, double, std::mt19937&)> sample;
  };
  std::normal_distribution<double> noise(0.0, 1.0);
  // Four resonators around 12 Hz: about 14 decades between peak and Nyquist.
  struct Resonator {
    double y1 = 0.0, y2 = 0.0;
  };
  std::vector<Resonator> resonators(4);
  const auto narrowBand = [&](std::size_t, double fs, std::mt19937& rng) {
    double v = noise(rng);
    const double r = 0.97, c = 2.0 * r * std::cos(2.0 * std::numbers::pi * 12.0 / fs);
    for (auto& z : resonators) {
      const double y = v + c * z.y1 - r * r * z.y2;
      z.y2 = z.y1;
      z.y1 = y;
      v = y * (1.0 - r);
    }
    return v * 1e-5;
  };
  const std::vector<Signal> signals{
      {"sine",
       [](std::size_t n, double fs, std::mt19937&) { return 1e-5 * std::sin(2 * std::numbers::pi * 10.0 * n / fs); }},
      {"sine on a large offset",
       [](std::size_t n, double fs, std::mt19937&) {
         return 3e-2 + 1e-5 * std::sin(2 * std::numbers::pi * 10.0 * n / fs);
       }},
      {"white noise", [&](std::size_t, double, std::mt19937& rng) { return 2e-5 * noise(rng); }},
      {"narrow-band noise", narrowBand},
      {"silence", [](std::size_t, double, std::mt19937&) { return 0.0; }},
  };
  for (const double fs : {250.0, 500.0, 1000.0}) {
    const auto nperseg = static_cast<std::uint32_t>(fs);
    const auto nfft = static_cast<std::uint32_t>(fs * 10);
    const auto windowSize = static_cast<std::size_t>(fs * 5);
    // Kept rows and the plain Welch run the same plan (the measured one), so
    // that they differ by the rows' precision alone, also in bins of rounding noise.
    const std::uint32_t lengths[] = {nfft};
    detail::PlanAhead(lengths);
    detail::PlanCache::Instance().WaitForMeasurements();
    for (const Signal& signal : signals) {
      if (fs == 1000.0 && std::string(signal.name) != "narrow-band noise") continue;
      const std::string where = std::string(signal.name) + " at " + std::to_string(fs) + " Hz";
      std::mt19937 rng(5);
      resonators.assign(4, {});
      // Samples reach the window as floats, as the buffer keeps them.
      std::vector<double> x(windowSize + static_cast<std::size_t>(fs * 4));
      for (std::size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(signal.sample(n, fs, rng));
      WelchSegmentCache cache(fs, nperseg, nperseg * 8 / 10, nfft, Hann(nperseg), Scaling::Density, 21 * 4);
      std::uniform_int_distribution<int> jitter(-1, 1);
      const std::size_t block = static_cast<std::size_t>(fs / 25);
      double worst = 0.0, worstRelative = 0.0, worstDepth = 0.0;
      std::size_t end = windowSize;
      for (std::size_t b = 0; end <= x.size(); ++b, end += block + jitter(rng)) {
        if (b % 5 == 3) continue;  // four steps every five blocks, as at 50 ms steps over 40 ms blocks
        const std::span<const double> window(x.data() + end - windowSize, windowSize);
        const auto kept = cache.Compute(window, end - windowSize);
        const auto plain =
            Welch<double>(window, fs, nperseg, nperseg * 8 / 10, nfft, Hann(nperseg), Scaling::Density, Average::Mean);
        ASSERT_EQ(kept.first, plain.first) << where;
        ASSERT_EQ(kept.second.size(), plain.second.size()) << where;
        const double peak = *std::max_element(plain.second.begin(), plain.second.end());
        for (std::size_t k = 0; k < plain.second.size(); ++k) {
          // The kept periodograms are single precision: within 2^-24 relative
          // per bin, also far below the peak.
          const double bound = 1e-6 * plain.second[k];
          if (plain.second[k] == 0.0) {
            EXPECT_EQ(kept.second[k], 0.0) << where << ", bin " << k;
          } else {
            const double ratio = std::abs(kept.second[k] - plain.second[k]) / bound;
            if (ratio > worst) {
              worst = ratio;
              worstRelative = std::abs(kept.second[k] - plain.second[k]) / plain.second[k];
              worstDepth = plain.second[k] / peak;
            }
          }
        }
      }
      EXPECT_LE(worst, 1.0) << where;
      std::ostringstream figures;
      figures << worst << " of the bound (" << worstRelative << " relative, " << worstDepth << " of the peak)";
      RecordProperty(where, figures.str());
    }
  }
}

TEST(WelchSegmentCache, AWindowWithANonFiniteValueIsThePlainWelchOfIt) {
  std::vector<double> x(1250, 1e-5);
  x[700] = std::numeric_limits<double>::quiet_NaN();
  WelchSegmentCache cache(250.0, 250, 200, 2500, Hann(250), Scaling::Density, 84);
  const auto kept = cache.Compute(x, 0);
  const auto plain = Welch<double>(x, 250.0, 250, 200, 2500, Hann(250), Scaling::Density, Average::Mean);
  ASSERT_EQ(kept.second.size(), plain.second.size());
  for (std::size_t k = 0; k < plain.second.size(); ++k)
    EXPECT_EQ(std::isnan(kept.second[k]), std::isnan(plain.second[k]));
}

}  // namespace
}  // namespace kestrel::signal_tools
