#include "Include/Signal/welch.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>

#include "Include/Signal/band_power.h"
#include "Include/Signal/butterworth.h"
#include "Include/Signal/sos_filter.h"
#include "Include/Utils/exception.h"
#include "Source/Processors/fft_plan_cache.h"
#include "fixture.h"
#include "spectrum_compare.h"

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

// The autocorrelation step against the same reference, at the plain Welch's
// tolerance: the bins that carry power (above 1e-6 of the peak) and the band powers.
TEST(WelchAutocorrelation, MatchesSciPyInItsPowerCarryingBinsAndBandPowers) {
  const auto fixture = test::LoadSignalFixture("welch.json");
  const auto x = fixture["x"].get<std::vector<double>>();
  const double fs = fixture["fs"].get<double>();
  for (const auto& c : fixture["cases"]) {
    SCOPED_TRACE(c["scaling"].get<std::string>() + " nfft " + std::to_string(c["nfft"].get<int>()));
    const auto nperseg = c["nperseg"].get<std::uint32_t>();
    const Scaling scaling = c["scaling"] == "density" ? Scaling::Density : Scaling::Spectrum;
    const auto [f, p] = WelchAutocorrelation(x, fs, nperseg, c["noverlap"].get<std::uint32_t>(),
                                             c["nfft"].get<std::uint32_t>(), Hann(nperseg), scaling, Average::Mean);
    const auto pRef = c["power"].get<std::vector<double>>();
    ASSERT_EQ(p.size(), pRef.size());
    const double peak = *std::max_element(pRef.begin(), pRef.end());
    for (std::size_t k = 0; k < p.size(); ++k) {
      if (pRef[k] < 1e-6 * peak) continue;
      EXPECT_NEAR(p[k], pRef[k], 1e-10 * std::abs(pRef[k]) + 1e-15) << "bin " << k;
    }
    for (const auto& [low, high] :
         std::vector<std::pair<double, double>>{{1, 4}, {4, 7}, {7, 13}, {13, 15}, {15, 30}}) {
      const double band = BandPower(f, p, low, high);
      const double bandRef = BandPower(f, pRef, low, high);
      EXPECT_NEAR(band, bandRef, 1e-10 * bandRef) << low << "-" << high << " Hz";
    }
  }
}

// The exact Welch of a window, from a direct transform in extended precision
// (its own rounding some thousand times below a double's).
std::vector<double> ExactWelch(const std::vector<double>& x, std::uint32_t nperseg, std::uint32_t noverlap,
                               std::uint32_t nfft, const std::vector<double>& window, double fs) {
  std::vector<long double> cosine(nfft), sine(nfft);
  for (std::uint32_t i = 0; i < nfft; ++i) {
    const long double angle = 2.0L * std::numbers::pi_v<long double> * i / nfft;
    cosine[i] = std::cos(angle);
    sine[i] = std::sin(angle);
  }
  const std::size_t step = nperseg - noverlap;
  const std::size_t segments = (x.size() - nperseg) / step + 1;
  const std::size_t bins = nfft / 2 + 1;
  std::vector<long double> sum(bins, 0.0L);
  std::vector<long double> windowed(nperseg);
  for (std::size_t s = 0; s < segments; ++s) {
    for (std::size_t n = 0; n < nperseg; ++n) windowed[n] = static_cast<long double>(window[n]) * x[s * step + n];
    for (std::size_t k = 0; k < bins; ++k) {
      long double re = 0.0L, im = 0.0L;
      std::size_t phase = 0;
      for (std::size_t n = 0; n < nperseg; ++n, phase = (phase + k) % nfft) {
        re += windowed[n] * cosine[phase];
        im -= windowed[n] * sine[phase];
      }
      sum[k] += re * re + im * im;
    }
  }
  long double squares = 0.0L;
  for (const double w : window) squares += static_cast<long double>(w) * w;
  std::vector<double> power(bins);
  for (std::size_t k = 0; k < bins; ++k) {
    const bool doubled = k > 0 && (nfft % 2 == 1 || k < bins - 1);
    power[k] = static_cast<double>(sum[k] / (fs * squares) / segments * (doubled ? 2 : 1));
  }
  return power;
}

// An EEG-like wave at 250 Hz: alpha spindles near 10 Hz over theta, beta and a
// 1/f background, with a little white noise.
std::vector<double> EegLikeWave(std::size_t n, double fs, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 3e-7);
  std::vector<double> x(n);
  constexpr double kTwoPi = 2 * std::numbers::pi;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / fs;
    double v = 14e-6 * (0.75 + 0.25 * std::sin(kTwoPi * 0.25 * t)) * std::sin(kTwoPi * 10.0 * t + 0.8 * std::sin(t)) +
               2.5e-6 * std::sin(kTwoPi * 6.0 * t + 1.0) + 1.5e-6 * std::sin(kTwoPi * 21.0 * t + 2.0) + noise(rng);
    for (int k = 2; k <= 80; ++k) v += 1.2e-6 / (0.5 * k) * std::sin(kTwoPi * 0.5 * k * t + 0.7 * k);
    x[i] = v;
  }
  return x;
}

// Judged against the exact value, the autocorrelation step is within its bound
// (per bin 1e-6 of the bin plus 1e-12 of the peak) by far, and its band powers
// within 1e-12: on raw EEG, on EEG through the
// band-pass the spectral source applies (5-30 Hz, in single precision, with
// rounding noise far below the peak) and on raw EEG on an electrode offset a
// thousand times its size.
TEST(WelchAutocorrelation, AgreesWithAnExactReferenceAsClosely) {
  constexpr double kFs = 250.0;
  constexpr std::uint32_t kNperseg = 250, kNoverlap = 200, kNfft = 2500;
  const auto window = Hann(kNperseg);
  const std::vector<double> wave = EegLikeWave(1250 + 1000, kFs, 3);
  SOSFilter bandPass({ZPKToSOS(DesignButterworthBandPass(4, 5.0f / 125.0f, 30.0f / 125.0f))}, 1);
  std::vector<std::vector<float>> block(wave.size(), std::vector<float>(1));
  for (std::size_t n = 0; n < wave.size(); ++n) block[n][0] = static_cast<float>(wave[n]);
  bandPass.Apply(block);
  std::vector<double> raw, filtered, offset;
  for (std::size_t n = 1000; n < wave.size(); ++n) {  // the filter settled
    raw.push_back(static_cast<float>(wave[n]));
    filtered.push_back(block[n][0]);
    offset.push_back(static_cast<float>(2e-2 + wave[n]));
  }

  const std::vector<std::pair<const char*, const std::vector<double>*>> cases{
      {"raw", &raw}, {"filtered", &filtered}, {"raw on an offset", &offset}};
  for (const auto& [name, signal] : cases) {
    SCOPED_TRACE(name);
    const auto exact = ExactWelch(*signal, kNperseg, kNoverlap, kNfft, window, kFs);
    const auto plain = Welch<double>(*signal, kFs, kNperseg, kNoverlap, kNfft, window, Scaling::Density, Average::Mean);
    const auto lever =
        WelchAutocorrelation(*signal, kFs, kNperseg, kNoverlap, kNfft, window, Scaling::Density, Average::Mean);
    const double peak = *std::max_element(exact.begin(), exact.end());
    double plainWorst = 0.0, leverWorst = 0.0, leverDeep = 0.0;
    for (std::size_t k = 0; k < exact.size(); ++k) {
      const double leverError = std::abs(lever.second[k] - exact[k]);
      leverDeep = std::max(leverDeep, leverError / peak);
      if (exact[k] < 1e-6 * peak) continue;
      plainWorst = std::max(plainWorst, std::abs(plain.second[k] - exact[k]) / exact[k]);
      leverWorst = std::max(leverWorst, leverError / exact[k]);
    }
    // The plain computation's error is relative to each bin, the lever's
    // absolute, at the peak's rounding: 1e-15 of the peak is 1e-9 of a bin
    // at 1e-6 of it.
    EXPECT_LT(plainWorst, 1e-12);
    EXPECT_LT(leverWorst, 1e-9);
    EXPECT_LT(leverDeep, 1e-14);
    const auto plainFromExact = test::Distance(plain.first, plain.second, exact);
    const auto leverFromExact = test::Distance(lever.first, lever.second, exact);
    EXPECT_LT(leverFromExact.worstBin, 0.01);
    EXPECT_LT(plainFromExact.worstBand, 1e-13);
    EXPECT_LT(leverFromExact.worstBand, 1e-12);
    RecordProperty(name, "plain " + std::to_string(plainWorst) + ", lever " + std::to_string(leverWorst) +
                             " relative above 1e-6 of the peak; lever " + std::to_string(leverDeep) +
                             " of the peak anywhere; band powers plain " + std::to_string(plainFromExact.worstBand) +
                             ", lever " + std::to_string(leverFromExact.worstBand));
    std::printf("%s: plain %.3g lever %.3g (above 1e-6), lever deep %.3g, bands plain %.3g lever %.3g\n", name,
                plainWorst, leverWorst, leverDeep, plainFromExact.worstBand, leverFromExact.worstBand);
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
// every step agrees with the plain Welch within the bound, bin by bin, and in
// band powers where they lie near the peak, whether its segments were kept or
// transformed anew.
TEST(WelchSegmentCache, JitteredWindowsGiveThePlainWelchOverWideDynamicRanges) {
  struct Signal {
    const char* name;
    std::function<double(std::size_t, double, std::mt19937&)> sample;
    // Whether every band holds power near the peak's. A band many decades
    // below the peak (beside a bare sine or a narrow resonance) holds rounding
    // noise: its power's relative error grows with the depth, and only the
    // per-bin bound applies.
    bool bandsNearThePeak = true;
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
       [](std::size_t n, double fs, std::mt19937&) { return 1e-5 * std::sin(2 * std::numbers::pi * 10.0 * n / fs); },
       false},
      {"sine on a large offset",
       [](std::size_t n, double fs, std::mt19937&) {
         return 3e-2 + 1e-5 * std::sin(2 * std::numbers::pi * 10.0 * n / fs);
       }},
      {"white noise", [&](std::size_t, double, std::mt19937& rng) { return 2e-5 * noise(rng); }},
      {"narrow-band noise", narrowBand, false},
      {"silence", [](std::size_t, double, std::mt19937&) { return 0.0; }},
  };
  for (const double fs : {250.0, 500.0, 1000.0}) {
    const auto nperseg = static_cast<std::uint32_t>(fs);
    const auto nfft = static_cast<std::uint32_t>(fs * 10);
    const auto windowSize = static_cast<std::size_t>(fs * 5);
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
      double worst = 0.0, worstBand = 0.0, worstRelative = 0.0, worstDepth = 0.0;
      std::size_t end = windowSize;
      for (std::size_t b = 0; end <= x.size(); ++b, end += block + jitter(rng)) {
        if (b % 5 == 3) continue;  // four steps every five blocks, as at 50 ms steps over 40 ms blocks
        const std::span<const double> window(x.data() + end - windowSize, windowSize);
        const auto kept = cache.Compute(window, end - windowSize);
        const auto plain =
            Welch<double>(window, fs, nperseg, nperseg * 8 / 10, nfft, Hann(nperseg), Scaling::Density, Average::Mean);
        ASSERT_EQ(kept.first, plain.first) << where;
        ASSERT_EQ(kept.second.size(), plain.second.size()) << where;
        const auto d = test::Distance(plain.first, kept.second, plain.second);
        worstBand = std::max(worstBand, d.worstBand);
        if (d.worstBin > worst) {
          const double peak = *std::max_element(plain.second.begin(), plain.second.end());
          worst = d.worstBin;
          worstRelative = std::abs(kept.second[d.bin] - plain.second[d.bin]) / plain.second[d.bin];
          worstDepth = plain.second[d.bin] / peak;
        }
      }
      EXPECT_LE(worst, 1.0) << where;
      if (signal.bandsNearThePeak) {
        EXPECT_LE(worstBand, 1e-12) << where;
      }
      std::ostringstream figures;
      figures << worst << " of the bound (" << worstRelative << " relative, " << worstDepth
              << " of the peak); band powers " << worstBand;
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
