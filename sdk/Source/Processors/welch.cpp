#include "Include/Signal/welch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <numeric>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KESTREL_WELCH_AVX 1
#endif

#include "Include/Utils/exception.h"
#include "Source/Processors/fft_plan_cache.h"

namespace kestrel::signal_tools {

double GetPSDScale(Scaling scaling, double fs, std::span<const double> window) {
  switch (scaling) {
    case Scaling::Density: {
      const double sumSquares = std::inner_product(window.begin(), window.end(), window.begin(), 0.0);
      return 1.0 / (fs * sumSquares);
    }
    case Scaling::Spectrum: {
      const double sum = std::accumulate(window.begin(), window.end(), 0.0);
      return 1.0 / (sum * sum);
    }
  }
  throw Exception("Undefined scaling option!");
}

std::vector<double> RFFTFrequencies(std::uint32_t nfft, double fs) {
  std::vector<double> f(nfft / 2 + 1);
  const double df = fs / static_cast<double>(nfft);
  for (std::size_t k = 0; k < f.size(); ++k) f[k] = static_cast<double>(k) * df;
  return f;
}

std::vector<std::span<const double>> MakeChannelSpans(const std::vector<std::vector<double>>& channels, std::size_t n,
                                                      std::int64_t count) {
  std::vector<std::span<const double>> spans;
  spans.reserve(channels.size());
  for (const auto& channel : channels) {
    if (n == 0) {
      spans.emplace_back(channel);
      continue;
    }
    const std::size_t last = std::min(n, channel.size());
    const std::size_t length = count < 0 ? last : std::min(last, static_cast<std::size_t>(count));
    spans.emplace_back(channel.data() + (channel.size() - last), length);
  }
  return spans;
}

namespace {

// The argument checks of Welch, in its order; false for an empty x (nothing to compute).
bool CheckWelchArguments(std::size_t n, std::uint32_t nperseg, std::uint32_t noverlap, std::uint32_t nfft,
                         std::size_t windowSize, Average average) {
  if (nperseg > n) throw Exception("nperseg > x.size()");
  if (nfft < nperseg) throw Exception("nfft < nperseg");
  if (noverlap > nperseg) throw Exception("noverlap > nperseg");
  if (windowSize != nperseg) throw Exception("window.size() != nperseg");
  if (n == 0) return false;
  // A zero step would never leave the first segment.
  if (noverlap == nperseg) throw Exception("noverlap == nperseg");
  if (average != Average::Mean) throw Exception("The method or operation is not implemented.");
  return true;
}

// Transforms one windowed segment; the nperseg..nfft tail of the input must already be zero.
// Calls put(k, |X_k|^2) for every bin.
template <class Put>
void Periodogram(detail::RealFFT& fft, const double* segment, std::span<const double> window, Put&& put) {
  std::span<double> in = fft.Input();
  for (std::size_t i = 0; i < window.size(); ++i) in[i] = segment[i] * window[i];
  // |X|^2 over the interleaved (re, im) pairs, in a form the compiler can vectorise.
  const double* __restrict bin = reinterpret_cast<const double*>(fft.Execute().data());
  const std::size_t bins = fft.Size() / 2 + 1;
  for (std::size_t k = 0; k < bins; ++k) put(k, bin[2 * k] * bin[2 * k] + bin[2 * k + 1] * bin[2 * k + 1]);
}

detail::RealFFT ZeroPaddedFFT(std::uint32_t nfft, std::uint32_t nperseg) {
  detail::RealFFT fft(nfft);
  std::span<double> in = fft.Input();
  std::fill(in.begin() + nperseg, in.end(), 0.0);
  return fft;
}

// Scales the sum of `segments` periodograms, folds the negative frequencies into
// the one-sided estimate (every bin but 0 and, for an even length, the Nyquist
// bin) and averages.
void ScaleOneSided(std::vector<double>& power, double scale, std::size_t segments, std::uint32_t nfft) {
  const std::size_t bins = power.size();
  const double factor = scale / static_cast<double>(segments);
  const std::size_t lastDoubled = nfft % 2 == 0 ? bins - 1 : bins;
  for (std::size_t k = 0; k < bins; ++k) {
    const bool doubled = k > 0 && k < lastDoubled;
    power[k] *= doubled ? 2.0 * factor : factor;
  }
}

}  // namespace

Spectrum WelchDouble(std::span<const double> x, double fs, std::uint32_t nperseg, std::uint32_t noverlap,
                     std::uint32_t nfft, std::span<const double> window, Scaling scaling, Average average) {
  if (!CheckWelchArguments(x.size(), nperseg, noverlap, nfft, window.size(), average)) return {};
  const double scale = GetPSDScale(scaling, fs, window);

  const std::size_t step = nperseg - noverlap;
  const std::size_t segments = (x.size() - nperseg) / step + 1;
  const std::size_t bins = nfft / 2 + 1;

  detail::RealFFT fft = ZeroPaddedFFT(nfft, nperseg);
  std::vector<double> power(bins, 0.0);
  double* __restrict sum = power.data();
  for (std::size_t s = 0; s < segments; ++s) {
    Periodogram(fft, x.data() + s * step, window, [sum](std::size_t k, double p) { sum[k] += p; });
  }
  ScaleOneSided(power, scale, segments, nfft);
  return {RFFTFrequencies(nfft, fs), std::move(power)};
}

namespace {

// How far a window's mean may move from the offset its kept rows were analysed
// about, in the window's standard deviations, before the rows are made again
// about a new one. Within it the lags' sums stay of the order of the signal's
// own, so the long transform's rounding stays at that order too.
constexpr double kOffsetSlack = 4.0;

// The transforms' scratch memory of one thread, grown to the longest lengths
// seen and reused by every cache on the thread. Beyond the lengths in use the
// inputs are kept zero (the zero padding).
struct LeverWorkspace {
  detail::AlignedReals segment;    // a windowed segment, zero-padded to the short length
  detail::AlignedReals shortBins;  // its bins; then the rows' sum, as the inverse's input
  detail::AlignedReals lags;       // the sum's lags (the inverse's output)
  detail::AlignedReals longIn;     // the lags, zero-padded to nfft; or the offset's cross term
  detail::AlignedReals longBins;   // their bins
  detail::AlignedReals pair;       // two windowed segments as one complex sequence, zero-padded
  detail::AlignedReals pairBins;   // its bins
  std::vector<double> row;         // a row that is not kept
  // The turns exp(2 pi i r m / nfft), r = 1 .. q / 2, m < nperseg, of the
  // lengths last prepared, and each turn's inverse transform.
  std::vector<std::complex<double>> turns;
  std::vector<detail::AlignedReals> turned;
  std::uint32_t turnsNfft = 0;
  std::uint32_t turnsNperseg = 0;
  std::vector<double> sum;      // the window's rows added
  std::size_t segmentUsed = 0;  // extents written by the last user, to be zeroed again
  std::size_t longUsed = 0;
  std::size_t pairUsed = 0;

  static void Grow(detail::AlignedReals& buffer, std::size_t n) {
    if (buffer.size() < n) buffer = detail::AlignedReals(n);
  }

  void Prepare(std::size_t nperseg, std::size_t shortLength, std::size_t nfft) {
    Grow(segment, shortLength);
    Grow(shortBins, shortLength + 2);
    Grow(lags, shortLength);
    Grow(longIn, nfft);
    Grow(longBins, nfft + 2);
    Grow(pair, 2 * shortLength);
    Grow(pairBins, 2 * shortLength);
    // Zeroed once after a longer user; from then on this length's extents.
    if (pairUsed > 2 * nperseg) std::fill(pair.data() + 2 * nperseg, pair.data() + pairUsed, 0.0);
    if (segmentUsed > nperseg) std::fill(segment.data() + nperseg, segment.data() + segmentUsed, 0.0);
    if (longUsed > nperseg) std::fill(longIn.data() + nperseg, longIn.data() + longUsed, 0.0);
    pairUsed = 2 * nperseg;
    segmentUsed = nperseg;
    longUsed = nperseg;
    row.resize(shortLength / 2 + 1);
    sum.resize(shortLength / 2 + 1);
  }

  void PrepareTurns(std::uint32_t nfft, std::uint32_t nperseg, std::uint32_t count, std::size_t shortLength) {
    if (turnsNfft != nfft || turnsNperseg != nperseg) {
      turns.resize(std::size_t{count} * nperseg);
      for (std::uint32_t r = 1; r <= count; ++r) {
        for (std::uint32_t m = 0; m < nperseg; ++m) {
          // The angle's turns reduced first, so that it stays exact for long lengths.
          const auto turn = static_cast<std::uint64_t>(r) * m % nfft;
          const double angle = 2.0 * std::numbers::pi * static_cast<double>(turn) / static_cast<double>(nfft);
          turns[(r - 1) * std::size_t{nperseg} + m] = {std::cos(angle), std::sin(angle)};
        }
      }
      turnsNfft = nfft;
      turnsNperseg = nperseg;
    }
    if (turned.size() < count) turned.resize(count);
    for (auto& buffer : turned) Grow(buffer, shortLength);
  }
};

// The step's loops over rows and bins, two doubles at a time where the target
// has SSE2 (the library is built for the baseline of the architecture, where the
// compiler leaves such loops scalar).

// sum[j] += row[j].
void AddRow(double* __restrict sum, const double* __restrict row, std::size_t n) {
  std::size_t j = 0;
#if defined(__SSE2__)
  for (; j + 4 <= n; j += 4) {
    _mm_storeu_pd(sum + j, _mm_add_pd(_mm_loadu_pd(sum + j), _mm_loadu_pd(row + j)));
    _mm_storeu_pd(sum + j + 2, _mm_add_pd(_mm_loadu_pd(sum + j + 2), _mm_loadu_pd(row + j + 2)));
  }
#endif
  for (; j < n; ++j) sum[j] += row[j];
}

// out[j] = |bins[j]|^2 over interleaved (re, im) pairs.
void SquaredMagnitudes(const double* __restrict bins, double* __restrict out, std::size_t n) {
  std::size_t j = 0;
#if defined(__SSE2__)
  for (; j + 2 <= n; j += 2) {
    const __m128d a = _mm_loadu_pd(bins + 2 * j);
    const __m128d b = _mm_loadu_pd(bins + 2 * j + 2);
    const __m128d a2 = _mm_mul_pd(a, a);
    const __m128d b2 = _mm_mul_pd(b, b);
    _mm_storeu_pd(out + j, _mm_add_pd(_mm_unpacklo_pd(a2, b2), _mm_unpackhi_pd(a2, b2)));
  }
#endif
  for (; j < n; ++j) out[j] = bins[2 * j] * bins[2 * j] + bins[2 * j + 1] * bins[2 * j + 1];
}

// out[n] = w[n] * (x[n] - c).
void Windowed(const double* __restrict x, const double* __restrict w, double c, double* __restrict out, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d offset = _mm_set1_pd(c);
  for (; i + 2 <= n; i += 2) {
    _mm_storeu_pd(out + i, _mm_mul_pd(_mm_loadu_pd(w + i), _mm_sub_pd(_mm_loadu_pd(x + i), offset)));
  }
#endif
  for (; i < n; ++i) out[i] = w[i] * (x[i] - c);
}

// The mean and the standard deviation of x (n > 0), in one pass about its
// first value (a sample, within a few deviations of the mean, so that the
// variance keeps its precision), two running sums of each where the target has SSE2.
std::pair<double, double> MeanAndDeviation(const double* __restrict x, std::size_t n) {
  const double origin = x[0];
  double sum = 0.0, squares = 0.0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d shift = _mm_set1_pd(origin);
  __m128d sums = _mm_setzero_pd(), squaresTwo = _mm_setzero_pd();
  for (; i + 2 <= n; i += 2) {
    const __m128d d = _mm_sub_pd(_mm_loadu_pd(x + i), shift);
    sums = _mm_add_pd(sums, d);
    squaresTwo = _mm_add_pd(squaresTwo, _mm_mul_pd(d, d));
  }
  alignas(16) double lanes[2];
  _mm_store_pd(lanes, sums);
  sum = lanes[0] + lanes[1];
  _mm_store_pd(lanes, squaresTwo);
  squares = lanes[0] + lanes[1];
#endif
  for (; i < n; ++i) {
    const double d = x[i] - origin;
    sum += d;
    squares += d * d;
  }
  const double count = static_cast<double>(n);
  const double shiftedMean = sum / count;
  return {origin + shiftedMean, std::sqrt(std::max(0.0, squares / count - shiftedMean * shiftedMean))};
}

// out[i] = factor * x[i].
void Scale(const double* __restrict x, double factor, double* __restrict out, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d f = _mm_set1_pd(factor);
  for (; i + 2 <= n; i += 2) _mm_storeu_pd(out + i, _mm_mul_pd(f, _mm_loadu_pd(x + i)));
#endif
  for (; i < n; ++i) out[i] = factor * x[i];
}

// Interleaved (x[j], 0) pairs.
void AsComplex(const double* __restrict x, double* __restrict out, std::size_t n) {
  std::size_t j = 0;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  for (; j + 2 <= n; j += 2) {
    const __m128d two = _mm_loadu_pd(x + j);
    _mm_storeu_pd(out + 2 * j, _mm_unpacklo_pd(two, zero));
    _mm_storeu_pd(out + 2 * j + 2, _mm_unpackhi_pd(two, zero));
  }
#endif
  for (; j < n; ++j) {
    out[2 * j] = x[j];
    out[2 * j + 1] = 0.0;
  }
}

// out[k] = factor * Re(bins[k]) over interleaved (re, im) pairs.
void RealParts(const double* __restrict bins, double factor, double* __restrict out, std::size_t n) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128d f = _mm_set1_pd(factor);
  for (; k + 2 <= n; k += 2) {
    const __m128d re = _mm_unpacklo_pd(_mm_loadu_pd(bins + 2 * k), _mm_loadu_pd(bins + 2 * k + 2));
    _mm_storeu_pd(out + k, _mm_mul_pd(f, re));
  }
#endif
  for (; k < n; ++k) out[k] = factor * bins[2 * k];
}

// Negative values become 0; values that are not numbers stay.
void NotBelowZero(double* x, std::size_t n) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  // max(0, v) gives v when v is not a number.
  for (; k + 2 <= n; k += 2) _mm_storeu_pd(x + k, _mm_max_pd(zero, _mm_loadu_pd(x + k)));
#endif
  for (; k < n; ++k) x[k] = x[k] < 0.0 ? 0.0 : x[k];
}

// out[2m], out[2m + 1] = factor * lags[m] * (turn[2m], turn[2m + 1]).
void TurnLags(const double* __restrict lags, double factor, const double* __restrict turn, double* __restrict out,
              std::size_t n) {
  std::size_t m = 0;
#if defined(__SSE2__)
  for (; m < n; ++m) _mm_storeu_pd(out + 2 * m, _mm_mul_pd(_mm_set1_pd(factor * lags[m]), _mm_loadu_pd(turn + 2 * m)));
#endif
  for (; m < n; ++m) {
    out[2 * m] = factor * lags[m] * turn[2 * m];
    out[2 * m + 1] = factor * lags[m] * turn[2 * m + 1];
  }
}

#if defined(KESTREL_WELCH_AVX)
// The two loops of a pair's transform four doubles at a time, where the
// processor has AVX (chosen at run time: the library is built for the
// architecture's baseline). The same operations in the same order per value
// as the loops below (no fused multiply-add), so the results do not depend on the processor.
__attribute__((target("avx"))) void WindowedPairAvx(const double* __restrict first, const double* __restrict second,
                                                    const double* __restrict w, double c, double* __restrict in,
                                                    std::size_t n) {
  std::size_t i = 0;
  const __m256d offset = _mm256_set1_pd(c);
  for (; i + 4 <= n; i += 4) {
    const __m256d weights = _mm256_loadu_pd(w + i);
    const __m256d a = _mm256_mul_pd(weights, _mm256_sub_pd(_mm256_loadu_pd(first + i), offset));
    const __m256d b = _mm256_mul_pd(weights, _mm256_sub_pd(_mm256_loadu_pd(second + i), offset));
    const __m256d low = _mm256_unpacklo_pd(a, b);   // a0 b0 | a2 b2
    const __m256d high = _mm256_unpackhi_pd(a, b);  // a1 b1 | a3 b3
    _mm256_storeu_pd(in + 2 * i, _mm256_permute2f128_pd(low, high, 0x20));
    _mm256_storeu_pd(in + 2 * i + 4, _mm256_permute2f128_pd(low, high, 0x31));
  }
  for (; i < n; ++i) {
    in[2 * i] = w[i] * (first[i] - c);
    in[2 * i + 1] = w[i] * (second[i] - c);
  }
}

__attribute__((target("avx"))) void PairPowersAvx(const double* __restrict z, std::size_t m, double* __restrict row,
                                                  std::size_t count) {
  std::size_t j = 1;
  const __m256d half = _mm256_set1_pd(0.5);
  for (; j + 4 <= count; j += 4) {
    // Bins j .. j + 3 and m - j .. m - j - 3, (re, im) pairs, each squared.
    const __m256d f0 = _mm256_loadu_pd(z + 2 * j);            // j, j + 1
    const __m256d f1 = _mm256_loadu_pd(z + 2 * j + 4);        // j + 2, j + 3
    const __m256d b0 = _mm256_loadu_pd(z + 2 * (m - j - 1));  // m - j - 1, m - j
    const __m256d b1 = _mm256_loadu_pd(z + 2 * (m - j - 3));  // m - j - 3, m - j - 2
    // Swap the halves of the backward ones, so that each lane pairs with its forward bin.
    const __m256d c0 = _mm256_mul_pd(b0, b0);
    const __m256d c1 = _mm256_mul_pd(b1, b1);
    const __m256d s0 = _mm256_add_pd(_mm256_mul_pd(f0, f0), _mm256_permute2f128_pd(c0, c0, 0x01));
    const __m256d s1 = _mm256_add_pd(_mm256_mul_pd(f1, f1), _mm256_permute2f128_pd(c1, c1, 0x01));
    // (re + re', im + im') per bin, regrouped as bins j, j + 2 and j + 1, j + 3,
    // so that adding each bin's two parts gives j .. j + 3 in order.
    const __m256d even = _mm256_permute2f128_pd(s0, s1, 0x20);
    const __m256d odd = _mm256_permute2f128_pd(s0, s1, 0x31);
    _mm256_storeu_pd(row + j, _mm256_mul_pd(half, _mm256_hadd_pd(even, odd)));
  }
  for (; j < count; ++j) {
    const double* forward = z + 2 * j;
    const double* backward = z + 2 * (m - j);
    row[j] = 0.5 * ((forward[0] * forward[0] + backward[0] * backward[0]) +
                    (forward[1] * forward[1] + backward[1] * backward[1]));
  }
}

const bool kHasAvx = __builtin_cpu_supports("avx");
#endif

// in[2n], in[2n + 1] = w[n] (first[n] - c), w[n] (second[n] - c): two windowed
// segments about the offset as one complex sequence.
void WindowedPair(const double* __restrict first, const double* __restrict second, const double* __restrict w, double c,
                  double* __restrict in, std::size_t n) {
#if defined(KESTREL_WELCH_AVX)
  if (kHasAvx) return WindowedPairAvx(first, second, w, c, in, n);
#endif
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d offset = _mm_set1_pd(c);
  for (; i + 2 <= n; i += 2) {
    const __m128d weights = _mm_loadu_pd(w + i);
    const __m128d a = _mm_mul_pd(weights, _mm_sub_pd(_mm_loadu_pd(first + i), offset));
    const __m128d b = _mm_mul_pd(weights, _mm_sub_pd(_mm_loadu_pd(second + i), offset));
    _mm_storeu_pd(in + 2 * i, _mm_unpacklo_pd(a, b));
    _mm_storeu_pd(in + 2 * i + 2, _mm_unpackhi_pd(a, b));
  }
#endif
  for (; i < n; ++i) {
    in[2 * i] = w[i] * (first[i] - c);
    in[2 * i + 1] = w[i] * (second[i] - c);
  }
}

// The row of a pair from its complex transform z on m points: with z = a + ib
// for real a and b, A[j] = (Z[j] + conj Z[-j]) / 2 and B[j] = (Z[j] - conj Z[-j]) / 2i,
// so |A[j]|^2 + |B[j]|^2 = (|Z[j]|^2 + |Z[-j]|^2) / 2, for j < count.
void PairPowers(const double* __restrict z, std::size_t m, double* __restrict row, std::size_t count) {
  row[0] = z[0] * z[0] + z[1] * z[1];
#if defined(KESTREL_WELCH_AVX)
  if (kHasAvx) return PairPowersAvx(z, m, row, count);
#endif
  std::size_t j = 1;
#if defined(__SSE2__)
  const __m128d half = _mm_set1_pd(0.5);
  for (; j + 2 <= count; j += 2) {
    const __m128d f0 = _mm_loadu_pd(z + 2 * j);
    const __m128d f1 = _mm_loadu_pd(z + 2 * j + 2);
    const __m128d b0 = _mm_loadu_pd(z + 2 * (m - j));
    const __m128d b1 = _mm_loadu_pd(z + 2 * (m - j - 1));
    const __m128d s0 = _mm_add_pd(_mm_mul_pd(f0, f0), _mm_mul_pd(b0, b0));
    const __m128d s1 = _mm_add_pd(_mm_mul_pd(f1, f1), _mm_mul_pd(b1, b1));
    _mm_storeu_pd(row + j, _mm_mul_pd(half, _mm_add_pd(_mm_unpacklo_pd(s0, s1), _mm_unpackhi_pd(s0, s1))));
  }
#endif
  for (; j < count; ++j) {
    const double* forward = z + 2 * j;
    const double* backward = z + 2 * (m - j);
    row[j] = 0.5 * ((forward[0] * forward[0] + backward[0] * backward[0]) +
                    (forward[1] * forward[1] + backward[1] * backward[1]));
  }
}

LeverWorkspace& ThreadLeverWorkspace() {
  thread_local LeverWorkspace workspace;
  return workspace;
}

}  // namespace

WelchSegmentCache::WelchSegmentCache(double fs, std::uint32_t nperseg, std::uint32_t noverlap, std::uint32_t nfft,
                                     std::vector<double> window, Scaling scaling, std::size_t maxKept)
    : fs_(fs),
      nperseg_(nperseg),
      noverlap_(noverlap),
      nfft_(nfft),
      shortLength_(2 * nperseg),
      rowSize_(nperseg + 1),
      window_(std::move(window)),
      scaling_(scaling),
      maxKept_(maxKept) {
  // Every transform a step runs is planned now, never at a step.
  if (nperseg > 0 && nfft >= nperseg) {
    const detail::Transform transforms[] = {{shortLength_, detail::Direction::Forward},
                                            {shortLength_, detail::Direction::Complex},
                                            {shortLength_, detail::Direction::Inverse},
                                            {nfft_, detail::Direction::Forward}};
    detail::PlanAhead(transforms);
  }
  // Reserved, not touched: memory is only taken as rows are kept.
  rows_.reserve(maxKept_ * rowSize_);
  kept_.reserve(maxKept_);
  free_.reserve(maxKept_);
}

Spectrum WelchSegmentCache::Compute(std::span<const double> x, std::uint64_t firstPosition) {
  Spectrum spectrum;
  Compute(x, firstPosition, spectrum);
  return spectrum;
}

void WelchSegmentCache::Compute(std::span<const double> x, std::uint64_t firstPosition, Spectrum& spectrum) {
  if (!CheckWelchArguments(x.size(), nperseg_, noverlap_, nfft_, window_.size(), Average::Mean)) {
    spectrum.first.clear();
    spectrum.second.clear();
    return;
  }
  if (!scale_) scale_ = GetPSDScale(scaling_, fs_, window_);
  const double scale = *scale_;
  const std::size_t step = nperseg_ - noverlap_;
  const std::size_t segments = (x.size() - nperseg_) / step + 1;
  const std::size_t bins = nfft_ / 2 + 1;

  // What starts before this window is of no use to this or any later window.
  const auto firstInWindow = std::lower_bound(kept_.begin(), kept_.end(), firstPosition,
                                              [](const Row& row, std::uint64_t p) { return row.position < p; });
  for (auto it = kept_.begin(); it != firstInWindow; ++it) free_.push_back(it->slot);
  kept_.erase(kept_.begin(), firstInWindow);
  ChooseOffset(x);
  Limit(NotePhase(firstPosition % step) ? maxKept_ : std::min(maxKept_, std::max<std::size_t>(segments / 2, 1)));

  // The plans were made with the cache; this only looks them up (the best
  // one ready: a measured plan once the planner thread has made it).
  detail::PlanCache& plans = detail::PlanCache::Instance();
  shortPlan_ = plans.Get({shortLength_, detail::Direction::Forward});
  pairPlan_ = plans.Get({shortLength_, detail::Direction::Complex});
  void* inversePlan = plans.Get({shortLength_, detail::Direction::Inverse});
  void* longPlan = plans.Get({nfft_, detail::Direction::Forward});

  LeverWorkspace& ws = ThreadLeverWorkspace();
  ws.Prepare(nperseg_, shortLength_, nfft_);
  double* __restrict sum = ws.sum.data();
  SumRows(x, firstPosition, segments, sum);

  // The rows' sum is the power spectrum of the summed autocorrelation on the
  // short length, which holds every lag without wrapping; back to lags...
  std::complex<double>* shortBins = ws.shortBins.complex();
  AsComplex(sum, ws.shortBins.data(), rowSize_);
  detail::ExecuteInverse(inversePlan, shortBins, ws.lags.data());
  std::vector<double>& power = spectrum.second;
  power.resize(bins);
  // Scaled, averaged and folded into the one-sided estimate, as WelchDouble does.
  const double factor = scale / static_cast<double>(segments);
  const std::size_t lastDoubled = nfft_ % 2 == 0 ? bins - 1 : bins;
  const double* lags = ws.lags.data();
  const double inverseLength = 1.0 / static_cast<double>(shortLength_);
  if (nfft_ % shortLength_ == 0) {
    // ...and on to the nfft bins, q = nfft / short length of them to each short
    // bin. Bin qj is short bin j, the rows' sum itself. Bin qj + r is lag 0 plus
    // twice the sum of R[m] cos(2 pi m (j / short + r / nfft)) over the positive
    // lags: for every j at once the short inverse transform of the lags turned
    // by exp(2 pi i r m / nfft). Bins qj + r and q(short - 1 - j) + (q - r) are
    // equal (the spectrum is even), so r up to q / 2 serve.
    const std::uint32_t q = nfft_ / shortLength_;
    const std::uint32_t turns = q / 2;
    ws.PrepareTurns(nfft_, nperseg_, turns, shortLength_);
    for (std::uint32_t r = 1; r <= turns; ++r) {
      const std::complex<double>* turn = ws.turns.data() + (r - 1) * nperseg_;
      TurnLags(lags, inverseLength, reinterpret_cast<const double*>(turn), ws.shortBins.data(), nperseg_);
      shortBins[nperseg_] = 0.0;  // the lag of nperseg: none
      detail::ExecuteInverse(inversePlan, shortBins, ws.turned[r - 1].data());
    }
    // Bin qj + r, a turn's transform at j (r up to q / 2) or reversed (beyond).
    const std::size_t last = shortLength_ - 1;
    const double doubled = 2.0 * factor;
    double* __restrict out = power.data();
    std::size_t done = 0;
    if (q == 5) {
      // The spectral source's shape (nfft ten times the segment): the bins in
      // order, so that writing a spectrum whose memory is not in the cache
      // streams through it once.
      const double* __restrict one = ws.turned[0].data();
      const double* __restrict two = ws.turned[1].data();
      std::size_t j = 0;
      for (; done + 5 <= bins; ++j, done += 5) {
        out[done] = sum[j] * doubled;
        out[done + 1] = one[j] * doubled;
        out[done + 2] = two[j] * doubled;
        out[done + 3] = two[last - j] * doubled;
        out[done + 4] = one[last - j] * doubled;
      }
      const double* tail[] = {sum + j, one + j, two + j, two + last - j, one + last - j};
      for (std::size_t r = 0; done < bins; ++r, ++done) out[done] = *tail[r] * doubled;
    }
    // Any other shape one r at a time.
    for (std::size_t j = 0, k = 0; k < bins && done < bins; ++j, k += q) out[k] = sum[j] * doubled;
    for (std::uint32_t r = 1; r < q && done < bins; ++r) {
      if (r <= turns) {
        const double* __restrict turned = ws.turned[r - 1].data();
        for (std::size_t j = 0, k = r; k < bins; ++j, k += q) out[k] = turned[j] * doubled;
      } else {
        const double* __restrict turned = ws.turned[q - r - 1].data() + last;
        for (std::size_t j = 0, k = r; k < bins; ++j, k += q)
          out[k] = turned[-static_cast<std::ptrdiff_t>(j)] * doubled;
      }
    }
  } else {
    // ...and on to the nfft bins: bin k is lag 0 plus twice the cosine sum of the
    // positive lags (the real part of the one-sided sequence's transform).
    double* longIn = ws.longIn.data();
    Scale(lags, 2.0, longIn, nperseg_);
    longIn[0] = lags[0];
    detail::ExecuteForward(longPlan, longIn, ws.longBins.complex());
    RealParts(ws.longBins.data(), 2.0 * factor * inverseLength, power.data(), bins);
  }
  power[0] *= 0.5;
  if (lastDoubled < bins) power[bins - 1] *= 0.5;

  if (offset_ != 0.0) {
    // The segments were analysed about the offset c: |X|^2 = |D|^2 +
    // 2c Re(D W*) + c^2 |W|^2 for the segment's D and the window's W. Summed over
    // the segments, the cross term needs the transform of the windowed
    // segments' sum alone, which is small beside c (no offset in it).
    const std::vector<std::complex<double>>& window = WindowBins();
    const double c = offset_;
    double* longIn = ws.longIn.data();
    std::fill(longIn, longIn + nperseg_, 0.0);
    for (std::size_t s = 0; s < segments; ++s) AddRow(longIn, x.data() + s * step, nperseg_);
    const double shift = -static_cast<double>(segments) * c;
    for (std::size_t n = 0; n < nperseg_; ++n) longIn[n] = window_[n] * (longIn[n] + shift);
    detail::ExecuteForward(longPlan, longIn, ws.longBins.complex());
    const std::complex<double>* longBins = ws.longBins.complex();
    const double squares = static_cast<double>(segments) * c * c;
    for (std::size_t k = 0; k < bins; ++k) {
      const std::complex<double> a = longBins[k];
      const std::complex<double> w = window[k];
      const double terms = 2.0 * c * (a.real() * w.real() + a.imag() * w.imag()) + squares * std::norm(w);
      const bool doubled = k > 0 && k < lastDoubled;
      power[k] += terms * (doubled ? 2.0 * factor : factor);
    }
  }
  // A bin of rounding noise may come out a little below zero, which no power
  // can be: it is 0 then (a value that is not a number stays one).
  NotBelowZero(power.data(), bins);

  // k * (fs / nfft), as RFFTFrequencies gives them; a spectrum of an earlier
  // call of this cache has them already.
  std::vector<double>& frequencies = spectrum.first;
  const double df = fs_ / static_cast<double>(nfft_);
  if (bins >= 2 && frequencies.size() == bins && frequencies[1] == df &&
      frequencies.back() == static_cast<double>(bins - 1) * df)
    return;
  frequencies.resize(bins);
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128d spacing = _mm_set1_pd(df);
  for (; k + 2 <= bins; k += 2) {
    const __m128i index = _mm_set_epi32(0, 0, static_cast<int>(k + 1), static_cast<int>(k));
    _mm_storeu_pd(frequencies.data() + k, _mm_mul_pd(_mm_cvtepi32_pd(index), spacing));
  }
#endif
  for (; k < bins; ++k) frequencies[k] = static_cast<double>(k) * df;
}

void WelchSegmentCache::ChooseOffset(std::span<const double> x) {
  const auto [mean, deviation] = MeanAndDeviation(x.data(), x.size());
  // A value that is not a number spoils every bin anyway; what is kept stays.
  if (!std::isfinite(mean)) return;
  if (!kept_.empty()) {
    if (std::abs(mean - offset_) <= kOffsetSlack * deviation) return;
    Clear();
  }
  // An offset only where the mean stands out from the spread; a single-precision
  // value, so that subtracting it from a sample (a float) is exact.
  offset_ = std::abs(mean) > deviation ? static_cast<double>(static_cast<float>(mean)) : 0.0;
}

void WelchSegmentCache::SumRows(std::span<const double> x, std::uint64_t firstPosition, std::size_t segments,
                                double* __restrict sum) {
  LeverWorkspace& ws = ThreadLeverWorkspace();
  const std::size_t step = nperseg_ - noverlap_;
  std::fill(sum, sum + rowSize_, 0.0);
  auto next = kept_.begin();
  for (std::size_t s = 0; s < segments;) {
    const std::uint64_t position = firstPosition + s * step;
    // Segments are taken in pairs that start at an even multiple of the step
    // in the recording, so that every window of the same phase meets the same
    // pairs; the window's one segment outside a pair is transformed alone.
    if ((position / step) % 2 == 1 || s + 1 == segments) {
      ++transforms_;
      TransformSegment(x.data() + s * step, ws.row.data());
      AddRow(sum, ws.row.data(), rowSize_);
      s += 1;
      continue;
    }
    next =
        std::lower_bound(next, kept_.end(), position, [](const Row& row, std::uint64_t p) { return row.position < p; });
    const double* row = nullptr;
    if (next != kept_.end() && next->position == position) {
      row = rows_.data() + next->slot * rowSize_;
    } else {
      transforms_ += 2;
      double* fresh = ws.row.data();
      if (kept_.size() < capacity_) {
        std::size_t slot = 0;
        if (!free_.empty()) {
          slot = free_.back();
          free_.pop_back();
        } else {
          slot = rows_.size() / rowSize_;
          rows_.resize(rows_.size() + rowSize_);
        }
        next = kept_.insert(next, Row{position, slot});
        fresh = rows_.data() + slot * rowSize_;
      }
      TransformPair(x.data() + s * step, x.data() + (s + 1) * step, fresh);
      row = fresh;
    }
    AddRow(sum, row, rowSize_);
    s += 2;
  }
}

void WelchSegmentCache::TransformPair(const double* first, const double* second, double* __restrict row) {
  LeverWorkspace& ws = ThreadLeverWorkspace();
  WindowedPair(first, second, window_.data(), offset_, ws.pair.data(), nperseg_);
  detail::ExecuteComplex(pairPlan_, ws.pair.complex(), ws.pairBins.complex());
  PairPowers(ws.pairBins.data(), shortLength_, row, rowSize_);
}

void WelchSegmentCache::TransformSegment(const double* segment, double* __restrict row) {
  LeverWorkspace& ws = ThreadLeverWorkspace();
  double* in = ws.segment.data();
  Windowed(segment, window_.data(), offset_, in, nperseg_);
  detail::ExecuteForward(shortPlan_, in, ws.shortBins.complex());
  SquaredMagnitudes(ws.shortBins.data(), row, rowSize_);
}

const std::vector<std::complex<double>>& WelchSegmentCache::WindowBins() {
  if (windowBins_.empty()) {
    LeverWorkspace& ws = ThreadLeverWorkspace();
    double* in = ws.longIn.data();
    std::copy(window_.begin(), window_.end(), in);
    detail::ExecuteForward(detail::PlanCache::Instance().Get(nfft_), in, ws.longBins.complex());
    windowBins_.assign(ws.longBins.complex(), ws.longBins.complex() + nfft_ / 2 + 1);
  }
  return windowBins_;
}

bool WelchSegmentCache::NotePhase(std::uint64_t phase) {
  bool& recurring = phasesRecur_;
  const bool seen = std::find(phases_.begin(), phases_.begin() + phaseCount_, phase) != phases_.begin() + phaseCount_;
  if (phaseCount_ == phases_.size()) recurring_ -= recurred_[phaseNext_] ? 1 : 0;
  phases_[phaseNext_] = phase;
  recurred_[phaseNext_] = seen;
  recurring_ += seen ? 1 : 0;
  phaseNext_ = (phaseNext_ + 1) % phases_.size();
  phaseCount_ = std::min(phaseCount_ + 1, phases_.size());
  // Once the history says anything: most windows start where one of the last
  // few began, so their rows come round again; and until few do (a margin, so
  // that a share near the half does not keep dropping and making rows).
  if (phaseCount_ < kPhasesToJudge) return false;
  if (!recurring)
    recurring = 2 * recurring_ >= phaseCount_;
  else
    recurring = 4 * recurring_ >= phaseCount_;
  return recurring;
}

void WelchSegmentCache::Limit(std::size_t capacity) {
  capacity_ = capacity;
  if (kept_.size() > capacity) {
    // The rows that start first leave the windows first.
    const auto beyond = kept_.begin() + static_cast<std::ptrdiff_t>(kept_.size() - capacity);
    for (auto it = kept_.begin(); it != beyond; ++it) free_.push_back(it->slot);
    kept_.erase(kept_.begin(), beyond);
  }
  if (rows_.size() / rowSize_ <= capacity) return;
  // The memory of rows no longer kept goes back: the kept rows move to the first slots.
  std::vector<double> compact;
  compact.reserve(maxKept_ * rowSize_);
  compact.resize(kept_.size() * rowSize_);
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    std::copy_n(rows_.data() + kept_[i].slot * rowSize_, rowSize_, compact.data() + i * rowSize_);
    kept_[i].slot = i;
  }
  rows_.swap(compact);
  free_.clear();
}

void WelchSegmentCache::Clear() {
  for (const Row& row : kept_) free_.push_back(row.slot);
  kept_.clear();
}

std::size_t WelchSegmentCache::KeptBytes() const { return rows_.size() * sizeof(double); }

Spectrum WelchAutocorrelation(std::span<const double> x, double fs, std::uint32_t nperseg, std::uint32_t noverlap,
                              std::uint32_t nfft, std::span<const double> window, Scaling scaling, Average average) {
  if (!CheckWelchArguments(x.size(), nperseg, noverlap, nfft, window.size(), average)) return {};
  WelchSegmentCache cache(fs, nperseg, noverlap, nfft, std::vector<double>(window.begin(), window.end()), scaling, 0);
  return cache.Compute(x, 0);
}

}  // namespace kestrel::signal_tools
