#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace kestrel::signal_tools {

// PSD scaling: Density is power per hertz, Spectrum is power.
enum class Scaling : std::int32_t { Density = 0, Spectrum = 1 };

// How segment spectra are combined; only the mean is implemented.
enum class Average : std::int32_t { Mean = 0 };

// A spectrum: frequencies in Hz (uniform, ascending from 0) and power values.
using Spectrum = std::pair<std::vector<double>, std::vector<double>>;

// The factor by which each squared FFT magnitude is multiplied:
// Density 1 / (fs * sum(w^2)), Spectrum 1 / sum(w)^2.
// Throws kestrel::Exception "Undefined scaling option!" for any other value.
double GetPSDScale(Scaling scaling, double fs, std::span<const double> window);

// The nfft/2 + 1 frequencies k * (fs / nfft) of a one-sided real FFT.
std::vector<double> RFFTFrequencies(std::uint32_t nfft, double fs);

// Read-only views of the channels, in order: the whole vector when n is 0,
// else its last n elements (at most the whole vector), limited to count
// elements (count -1 meaning n).
std::vector<std::span<const double>> MakeChannelSpans(const std::vector<std::vector<double>>& channels,
                                                      std::size_t n = 0, std::int64_t count = -1);

// One-sided Welch estimate without detrending, on the double-precision path.
// Throws kestrel::Exception, computing nothing, when nperseg > x.size(),
// nfft < nperseg, noverlap > nperseg, window.size() != nperseg, or
// noverlap == nperseg (a zero step between segments; checked after the empty
// case). An empty x gives two empty vectors. Safe to call from any thread: FFT plans are made once per
// length under one lock and executed on the caller's thread.
Spectrum WelchDouble(std::span<const double> x, double fs, std::uint32_t nperseg, std::uint32_t noverlap,
                     std::uint32_t nfft, std::span<const double> window, Scaling scaling, Average average);

// Welch over samples of any floating type (computed in doubles).
template <typename T>
Spectrum Welch(std::span<const T> x, double fs, std::uint32_t nperseg, std::uint32_t noverlap, std::uint32_t nfft,
               std::span<const T> window, Scaling scaling, Average average) {
  if constexpr (std::is_same_v<T, double>) {
    return WelchDouble(x, fs, nperseg, noverlap, nfft, window, scaling, average);
  } else {
    const std::vector<double> xd(x.begin(), x.end());
    const std::vector<double> wd(window.begin(), window.end());
    return WelchDouble(xd, fs, nperseg, noverlap, nfft, wd, scaling, average);
  }
}

// Welch over a window that slides along one channel's recording, as the
// spectral data source computes it every step. Each segment's windowed
// periodogram (|X|^2 before scaling, kept in single precision) is kept under the
// absolute position of the segment's first sample in the recording, so a later
// window that holds the same segment does not transform it again; the kept
// periodograms are averaged in segment order, as the plain Welch sums its
// segments, and give its result within 1e-6 relative. Positions must name the
// same samples for as long as anything is kept: the owner calls Clear whenever
// the samples behind a position could change (a new buffer, another rate or
// channel layout). Windows are expected to move forward: a call drops what
// starts before its window. At most `maxKept` periodograms are kept; a segment
// beyond that is transformed for the call alone. Not thread-safe.
class WelchSegmentCache {
 public:
  WelchSegmentCache(double fs, std::uint32_t nperseg, std::uint32_t noverlap, std::uint32_t nfft,
                    std::vector<double> window, Scaling scaling, std::size_t maxKept);

  // Welch of `x` (the window; `firstPosition` is the absolute position of x[0]).
  // Throws kestrel::Exception like WelchDouble on the same arguments, keeping
  // nothing new then.
  Spectrum Compute(std::span<const double> x, std::uint64_t firstPosition);
  // Drops every kept periodogram and releases its memory.
  void Clear();

  std::size_t KeptCount() const { return kept_.size(); }
  // Memory held by kept and reusable periodograms.
  std::size_t KeptBytes() const;
  // Segments transformed since construction (for tests and figures).
  std::uint64_t TransformCount() const { return transforms_; }

 private:
  double fs_;
  std::uint32_t nperseg_;
  std::uint32_t noverlap_;
  std::uint32_t nfft_;
  std::vector<double> window_;
  Scaling scaling_;
  std::size_t maxKept_;
  std::map<std::uint64_t, std::vector<float>> kept_;
  std::vector<std::vector<float>> spare_;    // periodograms dropped from kept_, reused before allocating
  std::vector<std::vector<float>> scratch_;  // periodograms of segments beyond maxKept, during one call
  std::uint64_t transforms_ = 0;
};

}  // namespace kestrel::signal_tools
