#include "Include/Signal/welch.h"

#include <algorithm>
#include <complex>
#include <cstring>
#include <numeric>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// Per bin, the rows added in their order (as the plain Welch adds its
// segments), into `sums`. A block of bins at a time, so that the block's sums
// stay in the first-level cache while each row is read straight through.
void AddInSegmentOrder(const std::vector<const float*>& rows, std::span<double> sums) {
  constexpr std::size_t kBlock = 1024;
  const std::size_t bins = sums.size();
  for (std::size_t from = 0; from < bins; from += kBlock) {
    const std::size_t to = std::min(bins, from + kBlock);
    double* __restrict sum = sums.data();
    std::fill(sum + from, sum + to, 0.0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const float* row = rows[r];
      std::size_t k = from;
#if defined(__SSE2__)
      // The next row's block is fetched while this one is added (the rows lie
      // apart in memory, beyond what the hardware would guess).
      const float* next = r + 1 < rows.size() ? rows[r + 1] : row;
      // Four bins at a time: two conversions to double pairs.
      for (; k + 4 <= to; k += 4) {
        if ((k & 15) == 0) _mm_prefetch(reinterpret_cast<const char*>(next + k), _MM_HINT_T0);
        const __m128 four = _mm_loadu_ps(row + k);
        _mm_storeu_pd(sum + k, _mm_add_pd(_mm_loadu_pd(sum + k), _mm_cvtps_pd(four)));
        _mm_storeu_pd(sum + k + 2, _mm_add_pd(_mm_loadu_pd(sum + k + 2), _mm_cvtps_pd(_mm_movehl_ps(four, four))));
      }
#endif
      for (; k < to; ++k) sum[k] += static_cast<double>(row[k]);
    }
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

WelchSegmentCache::WelchSegmentCache(double fs, std::uint32_t nperseg, std::uint32_t noverlap, std::uint32_t nfft,
                                     std::vector<double> window, Scaling scaling, std::size_t maxKept)
    : fs_(fs),
      nperseg_(nperseg),
      noverlap_(noverlap),
      nfft_(nfft),
      window_(std::move(window)),
      scaling_(scaling),
      maxKept_(maxKept) {}

Spectrum WelchSegmentCache::Compute(std::span<const double> x, std::uint64_t firstPosition) {
  if (!CheckWelchArguments(x.size(), nperseg_, noverlap_, nfft_, window_.size(), Average::Mean)) return {};
  const double scale = GetPSDScale(scaling_, fs_, window_);

  const std::size_t step = nperseg_ - noverlap_;
  const std::size_t segments = (x.size() - nperseg_) / step + 1;
  const std::size_t bins = nfft_ / 2 + 1;

  // What starts before this window is of no use to this or any later window.
  for (auto it = kept_.begin(); it != kept_.end() && it->first < firstPosition;) {
    spare_.push_back(std::move(it->second));
    it = kept_.erase(it);
  }

  // The window's periodograms in segment order: kept ones, new ones kept while
  // there is room, the rest in this call's scratch rows.
  std::optional<detail::RealFFT> fft;
  std::vector<const float*> rows(segments);
  std::size_t scratchUsed = 0;
  for (std::size_t s = 0; s < segments; ++s) {
    const std::uint64_t position = firstPosition + s * step;
    auto it = kept_.find(position);
    if (it != kept_.end()) {
      rows[s] = it->second.data();
      continue;
    }
    if (!fft) fft.emplace(ZeroPaddedFFT(nfft_, nperseg_));
    ++transforms_;
    std::vector<float>* row = nullptr;
    if (kept_.size() < maxKept_) {
      std::vector<float> periodogram;
      if (!spare_.empty()) {
        periodogram = std::move(spare_.back());
        spare_.pop_back();
      }
      row = &kept_.emplace(position, std::move(periodogram)).first->second;
    } else {
      if (scratch_.size() <= scratchUsed) scratch_.emplace_back();
      row = &scratch_[scratchUsed++];
    }
    row->resize(bins);
    float* __restrict out = row->data();
    Periodogram(*fft, x.data() + s * step, window_, [out](std::size_t k, double p) { out[k] = static_cast<float>(p); });
    rows[s] = row->data();
  }

  std::vector<double> power(bins);
  AddInSegmentOrder(rows, power);
  // Rows beyond the bound are not kept, not even as scratch.
  scratch_ = {};
  ScaleOneSided(power, scale, segments, nfft_);
  return {RFFTFrequencies(nfft_, fs_), std::move(power)};
}

void WelchSegmentCache::Clear() {
  kept_.clear();
  spare_ = {};
  scratch_ = {};
}

std::size_t WelchSegmentCache::KeptBytes() const {
  std::size_t bytes = 0;
  for (const auto& [position, periodogram] : kept_) bytes += periodogram.capacity() * sizeof(float);
  for (const auto& periodogram : spare_) bytes += periodogram.capacity() * sizeof(float);
  for (const auto& periodogram : scratch_) bytes += periodogram.capacity() * sizeof(float);
  return bytes;
}

}  // namespace kestrel::signal_tools
