#include "Include/Signal/welch.h"

#include <algorithm>
#include <complex>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>

#include <cmath>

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

std::vector<std::span<const double>> MakeChannelSpans(const std::vector<std::vector<double>>& channels,
                                                      std::size_t n, std::int64_t count) {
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

// The grid of the autocorrelation path: the highest d such that L = nfft / d
// leaves room for the segment's autocorrelation (lags up to nperseg - 1 each
// way) widened by a prediction filter of at least kMinOrder taps; 0 when no d
// of at least 2 does.
constexpr std::uint32_t kMinOrder = 8;

std::uint32_t GridFactor(std::uint32_t nperseg, std::uint32_t nfft) {
  const std::uint64_t needed = 2ull * (nperseg + kMinOrder) - 1;
  for (std::uint32_t d = nfft / 2; d >= 2; --d) {
    if (nfft % d == 0 && nfft / d >= needed) return d;
  }
  return 0;
}

// The prediction filter takes all the room the grid leaves (a quarter of
// nperseg at nfft = 10 * nperseg): it has to follow the spectrum's shape
// within a few hertz.
std::uint32_t FilterOrder(std::uint32_t nperseg, std::uint32_t l) { return (l + 1) / 2 - nperseg; }

// Whether an interpolated bin on the grid lies close enough to the plain
// Welch's value `plain` for the interpolation to be taken: within 1e-10
// relative or, where the bin lies far below the spectrum's `peak`, within the
// plain transform's own rounding there (its error on |X| is about
// log2(n) * eps * |x|, so about eps * sqrt(peak * plain) on |X|^2), and never
// beyond 1e-7 relative.
bool WithinRounding(double interpolated, double plain, double peak) {
  const double error = std::abs(interpolated - plain);
  if (error <= 1e-10 * plain) return true;
  const double rounding = std::numeric_limits<double>::epsilon() * std::sqrt(peak * plain);
  return error <= std::min(rounding, 1e-7 * plain);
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
      maxKept_(maxKept),
      d_(GridFactor(nperseg, nfft)) {
  if (d_ != 0) {
    l_ = nfft_ / d_;
    order_ = FilterOrder(nperseg_, l_);
  }
}

std::size_t WelchSegmentCache::RowBytes(std::uint32_t nperseg, std::uint32_t nfft) {
  const std::uint32_t d = GridFactor(nperseg, nfft);
  return d == 0 ? 0 : (nfft / d / 2 + 1) * sizeof(double);
}

std::vector<std::uint32_t> WelchSegmentCache::TransformLengths(std::uint32_t nperseg, std::uint32_t nfft) {
  const std::uint32_t d = GridFactor(nperseg, nfft);
  if (d == 0) return {nfft};
  return {nfft, nfft / d};
}

Spectrum WelchSegmentCache::Plain(std::span<const double> x) {
  ++plain_;
  return WelchDouble(x, fs_, nperseg_, noverlap_, nfft_, window_, scaling_, Average::Mean);
}

Spectrum WelchSegmentCache::Compute(std::span<const double> x, std::uint64_t firstPosition) {
  if (!CheckWelchArguments(x.size(), nperseg_, noverlap_, nfft_, window_.size(), Average::Mean)) return {};
  if (d_ == 0) return Plain(x);
  const double scale = GetPSDScale(scaling_, fs_, window_);

  const std::size_t step = nperseg_ - noverlap_;
  const std::size_t segments = (x.size() - nperseg_) / step + 1;
  const std::size_t gridBins = l_ / 2 + 1;

  // What starts before this window is of no use to this or any later window.
  for (auto it = kept_.begin(); it != kept_.end() && it->first < firstPosition;) {
    spare_.push_back(std::move(it->second));
    it = kept_.erase(it);
  }
  // A value that is not finite spreads over every bin of its segments; the
  // plain way gives exactly the plain result.
  if (!std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); })) return Plain(x);

  // Each segment's |Z|^2 on the grid: kept rows, new rows kept while there is
  // room, the rest in this call's scratch rows.
  std::vector<const double*> rows(segments);
  std::size_t scratchUsed = 0;
  {
    detail::RealFFT fft(l_);
    for (std::size_t s = 0; s < segments; ++s) {
      const std::uint64_t position = firstPosition + s * step;
      auto it = kept_.find(position);
      if (it != kept_.end()) {
        rows[s] = it->second.data();
        continue;
      }
      ++transforms_;
      std::vector<double>* row = nullptr;
      if (kept_.size() < maxKept_) {
        std::vector<double> fresh;
        if (!spare_.empty()) {
          fresh = std::move(spare_.back());
          spare_.pop_back();
        }
        row = &kept_.emplace(position, std::move(fresh)).first->second;
      } else {
        if (scratch_.size() <= scratchUsed) scratch_.emplace_back();
        row = &scratch_[scratchUsed++];
      }
      row->resize(gridBins);
      std::span<double> in = fft.Input();
      const double* segment = x.data() + s * step;
      for (std::size_t i = 0; i < nperseg_; ++i) in[i] = segment[i] * window_[i];
      std::fill(in.begin() + nperseg_, in.end(), 0.0);
      const double* __restrict bin = reinterpret_cast<const double*>(fft.Execute().data());
      double* __restrict out = row->data();
      for (std::size_t q = 0; q < gridBins; ++q) out[q] = bin[2 * q] * bin[2 * q] + bin[2 * q + 1] * bin[2 * q + 1];
      rows[s] = row->data();
    }
  }
  // Summed in segment order, as the plain Welch sums its segments.
  std::vector<double> grid(gridBins, 0.0);
  for (const double* row : rows) {
    double* __restrict sum = grid.data();
    for (std::size_t q = 0; q < gridBins; ++q) sum[q] += row[q];
  }
  // Rows beyond the bound are not kept, not even as scratch.
  scratch_ = {};

  auto power = Interpolate(grid);
  if (!power) return Plain(x);
  ScaleOneSided(*power, scale, segments, nfft_);
  return {RFFTFrequencies(nfft_, fs_), std::move(*power)};
}

// The prediction filter a (a[0] = 1, order_ more taps) of the summed
// autocorrelation, by the Levinson recursion, and its |A|^2 on the grid and
// on the bins. Any filter gives the exact result; a good one flattens the
// spectrum, so that the long transform loses no relative precision in bins far
// below the peak. Falls back to a = [1] when the recursion finds nothing.
void WelchSegmentCache::DesignWhitening(std::span<const double> grid) {
  detail::RealFFT fft(l_);
  {
    std::span<std::complex<double>> bins = fft.Bins();
    for (std::size_t q = 0; q < grid.size(); ++q) bins[q] = {grid[q], 0.0};
  }
  const std::span<const double> r = fft.ExecuteInverse();
  std::vector<double> a(order_ + 1, 0.0);
  a[0] = 1.0;
  // A slight diagonal load keeps the recursion away from an exact zero.
  double error = r[0] * (1.0 + 1e-9);
  if (error > 0.0 && std::isfinite(error)) {
    std::vector<double> previous(a.size());
    for (std::uint32_t i = 1; i <= order_; ++i) {
      double acc = r[i];
      for (std::uint32_t j = 1; j < i; ++j) acc += a[j] * r[i - j];
      const double k = -acc / error;
      if (!(std::abs(k) < 1.0)) break;
      previous = a;
      for (std::uint32_t j = 1; j < i; ++j) a[j] = previous[j] + k * previous[i - j];
      a[i] = k;
      error *= 1.0 - k * k;
      if (!(error > 0.0)) break;
    }
  }

  const auto gains = [&](std::uint32_t n, std::vector<double>& gain) {
    detail::RealFFT transform(n);
    std::span<double> in = transform.Input();
    std::fill(in.begin(), in.end(), 0.0);
    std::copy(a.begin(), a.end(), in.begin());
    const auto bins = transform.Execute();
    gain.resize(bins.size());
    for (std::size_t k = 0; k < bins.size(); ++k) gain[k] = std::norm(bins[k]);
  };
  // The longer length first: the shorter one then reuses its buffers.
  gains(nfft_, binGain_);
  gains(l_, gridGain_);
  const auto usable = [](double g) { return g > 0.0 && std::isfinite(g); };
  if (!std::all_of(binGain_.begin(), binGain_.end(), usable) ||
      !std::all_of(gridGain_.begin(), gridGain_.end(), usable)) {
    std::fill(binGain_.begin(), binGain_.end(), 1.0);
    std::fill(gridGain_.begin(), gridGain_.end(), 1.0);
  }
  // Divided out on every bin of every step: kept as its reciprocal.
  for (double& g : binGain_) g = 1.0 / g;
}

// The summed periodograms on all nfft / 2 + 1 bins from their values on the
// grid: the whitened grid values give the whitened autocorrelation (lags up to
// nperseg - 1 + order each way, which the grid holds without aliasing), one
// transform of nfft points gives the whitened spectrum on every bin, and the
// filter's gain is divided out again. The grid bins are taken as they are and
// check the rest; empty when they disagree beyond rounding even with a
// filter designed for this very window.
std::optional<std::vector<double>> WelchSegmentCache::Interpolate(std::span<const double> grid) {
  const std::size_t bins = nfft_ / 2 + 1;
  if (std::all_of(grid.begin(), grid.end(), [](double v) { return v == 0.0; })) return std::vector<double>(bins, 0.0);
  // A window whose offset outweighs everything else in it (an unfiltered
  // electrode offset) spreads the window's own transform, with its narrow nulls
  // between the grid bins, over the whole spectrum; no short filter flattens
  // that, so such windows are computed the plain way.
  if (std::max_element(grid.begin(), grid.end()) == grid.begin()) return std::nullopt;
  const std::uint32_t lastLag = nperseg_ - 1 + order_;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1 || gridGain_.empty()) DesignWhitening(grid);
    detail::RealFFT longFFT(nfft_);
    detail::RealFFT fft(l_);
    {
      std::span<std::complex<double>> whitened = fft.Bins();
      for (std::size_t q = 0; q < grid.size(); ++q) whitened[q] = {grid[q] * gridGain_[q], 0.0};
      const std::span<const double> r = fft.ExecuteInverse();
      // Both transforms share this thread's buffers: the lags are copied out first.
      lags_.assign(r.begin(), r.begin() + lastLag + 1);
    }
    std::span<double> in = longFFT.Input();
    std::fill(in.begin(), in.end(), 0.0);
    const double norm = 1.0 / static_cast<double>(l_);
    in[0] = lags_[0] * norm;
    for (std::uint32_t lag = 1; lag <= lastLag; ++lag) in[lag] = in[nfft_ - lag] = lags_[lag] * norm;
    const auto spectrum = longFFT.Execute();
    std::vector<double> power(bins);
    for (std::size_t k = 0; k < bins; ++k) power[k] = spectrum[k].real() * binGain_[k];

    const double peak = *std::max_element(grid.begin(), grid.end());
    bool agrees = true;
    for (std::size_t q = 0; q < grid.size(); ++q) {
      double& bin = power[q * d_];
      if (grid[q] > 0.0) {
        agrees = agrees && WithinRounding(bin, grid[q], peak);
      } else {
        agrees = agrees && bin == 0.0;
      }
      bin = grid[q];
    }
    if (agrees) return power;
  }
  return std::nullopt;
}

void WelchSegmentCache::Clear() {
  kept_.clear();
  spare_ = {};
  scratch_ = {};
  gridGain_.clear();
  binGain_.clear();
}

std::size_t WelchSegmentCache::KeptBytes() const {
  std::size_t bytes = 0;
  for (const auto& [position, row] : kept_) bytes += row.capacity() * sizeof(double);
  for (const auto& row : spare_) bytes += row.capacity() * sizeof(double);
  for (const auto& row : scratch_) bytes += row.capacity() * sizeof(double);
  return bytes;
}

}  // namespace kestrel::signal_tools
