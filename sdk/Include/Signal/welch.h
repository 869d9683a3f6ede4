#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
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

// The same estimate computed from the segments' autocorrelations (see
// WelchSegmentCache, which it runs once without keeping anything). Agrees with
// WelchDouble as WelchSegmentCache does. Same checks and exceptions; plans the
// transforms it needs when they are new.
Spectrum WelchAutocorrelation(std::span<const double> x, double fs, std::uint32_t nperseg, std::uint32_t noverlap,
                              std::uint32_t nfft, std::span<const double> window, Scaling scaling, Average average);

// Welch over a window that slides along one channel's recording, as the
// spectral data source computes it every step, through the segments'
// autocorrelations. A zero-padded periodogram is the transform of its
// segment's windowed autocorrelation, so the mean of a window's periodograms
// is the transform of the sum of its segments' autocorrelations. The
// autocorrelations are held as power spectra on 2 * nperseg points (nperseg + 1
// doubles, exact for every lag), two segments to a row: segments that start at
// an even multiple of the segment step in the recording are paired with the
// next, and a pair's row (the sum of both spectra) comes from one complex
// transform. A window's rows are added, taken back to lags by one short inverse
// transform and then to the nfft bins by one long one. A window whose mean
// stands out from its spread is analysed about a reference offset, whose terms
// are added back exactly in the bins, so that the bins away from zero keep
// their precision. Against the plain Welch of the same window, every bin agrees
// within 1e-6 of itself plus 1e-12 of the largest bin (bins far below the peak
// are rounding noise in either computation); band powers agree within about
// 1e-13 where the bands hold power near the peak's (a band many decades below
// the peak, beside a bare sine, holds rounding noise in both).
// Pair rows are kept under the absolute position of their first segment's first
// sample in the recording, so a later window that holds the same pair does not
// transform it again; a window's rows are added in order, so a result does not
// depend on what was kept (with the same offset). Positions must name the same
// samples for as long as anything is kept: the owner calls Clear whenever the
// samples behind a position could change (a new buffer, another rate or
// channel layout). Windows are expected to move forward: a call drops what
// starts before its window. At most `maxKept` rows are kept, and more than one
// window's worth only while most windows start where one of the last few began
// within a segment step (blocks of a steady size): windows that start anywhere
// (blocks that vary with a timer's jitter) seldom meet a kept row again, so
// their rows would cost memory for next to no transforms; a pair beyond the
// rows kept is transformed for the call alone. Every transform it runs is
// planned when it is made. Not thread-safe; the scratch memory of its
// transforms is the calling thread's, shared by every cache on that thread.
class WelchSegmentCache {
 public:
  WelchSegmentCache(double fs, std::uint32_t nperseg, std::uint32_t noverlap, std::uint32_t nfft,
                    std::vector<double> window, Scaling scaling, std::size_t maxKept);

  // Welch of `x` (the window; `firstPosition` is the absolute position of x[0]).
  // Throws kestrel::Exception like WelchDouble on the same arguments, keeping
  // nothing new then.
  Spectrum Compute(std::span<const double> x, std::uint64_t firstPosition);
  // The same into `spectrum`, reusing its vectors' memory. Frequencies it
  // already holds with this spacing from 0 to the last bin (those of an
  // earlier call) are taken as they stand.
  void Compute(std::span<const double> x, std::uint64_t firstPosition, Spectrum& spectrum);
  // Drops every kept row; the memory stays for the rows to come until the cache goes.
  void Clear();

  // Rows kept (each of two segments).
  std::size_t KeptCount() const { return kept_.size(); }
  // Memory held for kept rows (in use or ready for reuse).
  std::size_t KeptBytes() const;
  // Bytes of one kept row.
  std::size_t RowBytes() const { return rowSize_ * sizeof(double); }
  // Segments transformed since construction (for tests and figures).
  std::uint64_t TransformCount() const { return transforms_; }

 private:
  struct Row {
    std::uint64_t position;
    std::size_t slot;
  };

  // Chooses the offset the segments are analysed about; drops the rows when it changes.
  void ChooseOffset(std::span<const double> x);
  // Records where within a segment step a window starts; true once most recent
  // windows started where an earlier one of the last few did, until fewer than
  // a quarter do.
  bool NotePhase(std::uint64_t phase);
  // Keeps at most `capacity` rows from now on, and the memory of no more.
  void Limit(std::size_t capacity);
  // Adds the window's rows in segment order into `sum`.
  void SumRows(std::span<const double> x, std::uint64_t firstPosition, std::size_t segments, double* sum);
  // The row of one segment: its power spectrum about the offset on the short length.
  void TransformSegment(const double* segment, double* row);
  // The row of two segments: the sum of their power spectra, from one complex transform.
  void TransformPair(const double* first, const double* second, double* row);
  // The window's transform on nfft points (made on first use of an offset).
  const std::vector<std::complex<double>>& WindowBins();

  double fs_;
  std::uint32_t nperseg_;
  std::uint32_t noverlap_;
  std::uint32_t nfft_;
  std::uint32_t shortLength_;  // 2 * nperseg: every lag of a segment without wrapping
  std::size_t rowSize_;        // shortLength_ / 2 + 1
  std::vector<double> window_;
  Scaling scaling_;
  std::size_t maxKept_;
  std::size_t capacity_ = 0;                      // rows that may be kept now (see NotePhase)
  std::optional<double> scale_;                   // GetPSDScale's, once a call has passed the checks
  std::vector<Row> kept_;                         // by position
  std::vector<std::size_t> free_;                 // slots of rows dropped, reused first
  std::vector<double> rows_;                      // the slots' rows, grown as rows are kept
  double offset_ = 0.0;                           // what the kept rows were analysed about
  std::vector<std::complex<double>> windowBins_;  // the window's nfft bins, once an offset is used
  // Where the last windows started within a segment step, and which of them
  // started where an earlier one in the list did.
  static constexpr std::size_t kPhasesToJudge = 8;
  std::array<std::uint64_t, 32> phases_{};
  std::array<bool, 32> recurred_{};
  std::size_t phaseNext_ = 0;
  std::size_t phaseCount_ = 0;
  std::size_t recurring_ = 0;
  bool phasesRecur_ = false;
  void* shortPlan_ = nullptr;  // the short transforms' plans, looked up at each Compute
  void* pairPlan_ = nullptr;
  std::uint64_t transforms_ = 0;
};

}  // namespace kestrel::signal_tools
