#include "Include/Signal/welch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numeric>
#include <optional>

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
  std::vector<double> row;         // a row that is not kept
  std::vector<double> sum;         // the window's rows added
  std::size_t segmentUsed = 0;     // extents written by the last user, to be zeroed again
  std::size_t longUsed = 0;

  static void Grow(detail::AlignedReals& buffer, std::size_t n) {
    if (buffer.size() < n) buffer = detail::AlignedReals(n);
  }

  void Prepare(std::size_t nperseg, std::size_t shortLength, std::size_t nfft) {
    Grow(segment, shortLength);
    Grow(shortBins, shortLength + 2);
    Grow(lags, shortLength);
    Grow(longIn, nfft);
    Grow(longBins, nfft + 2);
    if (segmentUsed > nperseg) std::fill(segment.data() + nperseg, segment.data() + segmentUsed, 0.0);
    if (longUsed > nperseg) std::fill(longIn.data() + nperseg, longIn.data() + longUsed, 0.0);
    segmentUsed = std::max(segmentUsed, nperseg);
    longUsed = std::max(longUsed, nperseg);
    row.resize(shortLength / 2 + 1);
    sum.resize(shortLength / 2 + 1);
  }
};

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
  const double scale = GetPSDScale(scaling_, fs_, window_);
  const std::size_t step = nperseg_ - noverlap_;
  const std::size_t segments = (x.size() - nperseg_) / step + 1;
  const std::size_t bins = nfft_ / 2 + 1;

  // What starts before this window is of no use to this or any later window.
  const auto firstInWindow = std::lower_bound(kept_.begin(), kept_.end(), firstPosition,
                                              [](const Row& row, std::uint64_t p) { return row.position < p; });
  for (auto it = kept_.begin(); it != firstInWindow; ++it) free_.push_back(it->slot);
  kept_.erase(kept_.begin(), firstInWindow);
  ChooseOffset(x);

  LeverWorkspace& ws = ThreadLeverWorkspace();
  ws.Prepare(nperseg_, shortLength_, nfft_);
  double* __restrict sum = ws.sum.data();
  SumRows(x, firstPosition, segments, sum);

  // The rows' sum is the power spectrum of the summed autocorrelation on the
  // short length, which holds every lag without wrapping; back to lags...
  std::complex<double>* shortBins = ws.shortBins.complex();
  for (std::size_t j = 0; j < rowSize_; ++j) shortBins[j] = {sum[j], 0.0};
  detail::ExecuteInverse(detail::PlanCache::Instance().Get({shortLength_, detail::Direction::Inverse}), shortBins,
                         ws.lags.data());
  // ...and on to the nfft bins: bin k is lag 0 plus twice the cosine sum of the
  // positive lags (the real part of the one-sided sequence's transform).
  const double* lags = ws.lags.data();
  double* __restrict longIn = ws.longIn.data();
  longIn[0] = lags[0];
  for (std::size_t m = 1; m < nperseg_; ++m) longIn[m] = 2.0 * lags[m];
  void* longPlan = detail::PlanCache::Instance().Get(nfft_);
  detail::ExecuteForward(longPlan, longIn, ws.longBins.complex());

  std::vector<double>& power = spectrum.second;
  power.resize(bins);
  const std::complex<double>* longBins = ws.longBins.complex();
  const double inverseScale = 1.0 / static_cast<double>(shortLength_);
  for (std::size_t k = 0; k < bins; ++k) power[k] = longBins[k].real() * inverseScale;

  if (offset_ != 0.0) {
    // The segments were analysed about the offset c: |X|^2 = |D|^2 +
    // 2c Re(D W*) + c^2 |W|^2 for the segment's D and the window's W. Summed over
    // the segments, the cross term needs the transform of the windowed
    // segments' sum alone, which is small beside c (no offset in it).
    const std::vector<std::complex<double>>& window = WindowBins();
    const double c = offset_;
    std::fill(longIn, longIn + nperseg_, 0.0);
    for (std::size_t s = 0; s < segments; ++s) {
      const double* segment = x.data() + s * step;
      for (std::size_t n = 0; n < nperseg_; ++n) longIn[n] += segment[n] - c;
    }
    for (std::size_t n = 0; n < nperseg_; ++n) longIn[n] *= window_[n];
    detail::ExecuteForward(longPlan, longIn, ws.longBins.complex());
    const double squares = static_cast<double>(segments) * c * c;
    for (std::size_t k = 0; k < bins; ++k) {
      const std::complex<double> a = longBins[k];
      const std::complex<double> w = window[k];
      power[k] += 2.0 * c * (a.real() * w.real() + a.imag() * w.imag()) + squares * std::norm(w);
    }
  }

  // Scaled, averaged and folded into the one-sided estimate, as WelchDouble
  // does. A bin of rounding noise may come out a little below zero, which no
  // power can be: it is 0 then (a value that is not a number stays one).
  const double factor = scale / static_cast<double>(segments);
  const std::size_t lastDoubled = nfft_ % 2 == 0 ? bins - 1 : bins;
  for (std::size_t k = 0; k < bins; ++k) {
    const bool doubled = k > 0 && k < lastDoubled;
    const double p = power[k] * (doubled ? 2.0 * factor : factor);
    power[k] = p < 0.0 ? 0.0 : p;
  }
  std::vector<double>& frequencies = spectrum.first;
  frequencies.resize(bins);
  const double df = fs_ / static_cast<double>(nfft_);
  for (std::size_t k = 0; k < bins; ++k) frequencies[k] = static_cast<double>(k) * df;
}

void WelchSegmentCache::ChooseOffset(std::span<const double> x) {
  double total = 0.0;
  for (const double v : x) total += v;
  const double mean = total / static_cast<double>(x.size());
  // A value that is not a number spoils every bin anyway; what is kept stays.
  if (!std::isfinite(mean)) return;
  double squares = 0.0;
  for (const double v : x) squares += (v - mean) * (v - mean);
  const double deviation = std::sqrt(squares / static_cast<double>(x.size()));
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
  for (std::size_t s = 0; s < segments; ++s) {
    const std::uint64_t position = firstPosition + s * step;
    next =
        std::lower_bound(next, kept_.end(), position, [](const Row& row, std::uint64_t p) { return row.position < p; });
    const double* row = nullptr;
    if (next != kept_.end() && next->position == position) {
      row = rows_.data() + next->slot * rowSize_;
    } else {
      ++transforms_;
      double* fresh = ws.row.data();
      if (kept_.size() < maxKept_) {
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
      TransformSegment(x.data() + s * step, fresh);
      row = fresh;
    }
    for (std::size_t j = 0; j < rowSize_; ++j) sum[j] += row[j];
  }
}

void WelchSegmentCache::TransformSegment(const double* segment, double* __restrict row) {
  LeverWorkspace& ws = ThreadLeverWorkspace();
  double* __restrict in = ws.segment.data();
  const double c = offset_;
  for (std::size_t n = 0; n < nperseg_; ++n) in[n] = window_[n] * (segment[n] - c);
  detail::ExecuteForward(detail::PlanCache::Instance().Get(shortLength_), in, ws.shortBins.complex());
  const double* __restrict bin = ws.shortBins.data();
  for (std::size_t j = 0; j < rowSize_; ++j) row[j] = bin[2 * j] * bin[2 * j] + bin[2 * j + 1] * bin[2 * j + 1];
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
