#pragma once

#include <complex>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace kestrel::signal_tools::detail {

// Which transform: real to complex (forward, the half-spectrum of n real
// values), complex to real (inverse: n real values from a Hermitian
// half-spectrum, unnormalised), or complex to complex (forward, n values).
enum class Direction : std::uint8_t { Forward = 0, Inverse = 1, Complex = 2 };

// A transform to plan: its length and direction.
struct Transform {
  std::uint32_t n = 0;
  Direction direction = Direction::Forward;

  auto operator<=>(const Transform&) const = default;
};

// Makes sure a plan of each length is ready before its transforms are due, on
// the caller's thread and without a measurement's wait: a length the wisdom
// file knows gets its measured plan at once, any other a quick estimated plan
// at once and its measured plan later (see PlanCache). Throws
// kestrel::Exception when FFTW cannot plan a length.
void PlanAhead(std::span<const std::uint32_t> lengths);
void PlanAhead(std::span<const Transform> transforms);

// Whether a plan of this length (measured or not yet) has been made.
bool IsPlanned(std::uint32_t n);
bool IsPlanned(Transform transform);

// Plans of transforms by length and direction (see Direction). A length is planned from
// wisdom (FFTW's record of measured plans, kept in a file between runs) when
// the wisdom knows it; otherwise a quick estimated plan serves at once and the
// measured one is made on the cache's planner thread ("FFTPlanner"), which is
// started only while measurements are pending and ends when none are; the
// measured plan then serves every transform set up after it, and the wisdom
// file is rewritten (whole, by rename). The file keeps, before FFTW's text, a
// line that proves the text whole and of this FFTW build (its length and
// SHA-256); FFTW is given no other text. A file that is damaged, foreign
// (wisdom without that line, as earlier builds wrote it, included), not a
// regular file or unreadable is set aside as "<name>.damaged-<UTC time>" with
// one warning, and its lengths are measured afresh. Plans live as long as the cache.
// A fork waits for a measurement in progress and leaves no planner thread
// running in either process; the parent's measurements go on after the fork.
// Thread-safe; the planner of FFTW is only ever called under one process-wide lock.
class PlanCache {
 public:
  // wisdomFile: where wisdom is read at construction and written after each
  // measured plan; none: neither.
  explicit PlanCache(std::optional<std::filesystem::path> wisdomFile);
  // Waits for a measurement in progress; the pending ones are dropped.
  ~PlanCache();
  PlanCache(const PlanCache&) = delete;
  PlanCache& operator=(const PlanCache&) = delete;

  // The process's cache, with its wisdom in the library's data folder. It lives
  // until the process ends; its planner thread stops at exit.
  static PlanCache& Instance();

  // The best plan of length n ready now (an fftw_plan); plans it first when
  // there is none (see PlanAhead). Throws kestrel::Exception when FFTW cannot.
  void* Get(std::uint32_t n) { return Get(Transform{n}); }
  void* Get(Transform transform);
  bool Has(std::uint32_t n) { return Has(Transform{n}); }
  bool Has(Transform transform);
  // Whether the plan of length n was measured (or read from wisdom).
  bool IsMeasured(std::uint32_t n) { return IsMeasured(Transform{n}); }
  bool IsMeasured(Transform transform);
  // Blocks until no measurement is pending, or at once when no planner thread
  // runs (for tests and benchmarks; never from the planner thread).
  void WaitForMeasurements();
  // Plans this cache measured itself (plans read from wisdom are not counted).
  std::uint64_t MeasuredPlanCount();
  // Transforms this cache planned when asked for them (by Get or PlanAhead),
  // estimated or from wisdom; the measured plans that later replace estimated
  // ones on the planner thread are not counted. Once a session is set up, a
  // transform it runs must not add to this.
  std::uint64_t PlannedCount();

 private:
  struct Entry {
    void* plan = nullptr;
    bool measured = false;
  };

  // Waits for a measurement in progress and joins the planner thread. forGood:
  // none starts again (the cache ends, or the process does), so lengths planned
  // afterwards keep their estimated plans; otherwise until a fork is over.
  void StopPlanner(bool forGood);
  void Measure();
  void StartPlannerLocked();
  void ExportWisdom();
  void PrepareFork();
  void AfterFork(bool child);

  const std::optional<std::filesystem::path> wisdomFile_;
  std::mutex mutex_;  // the table, the queue and the planner thread's state
  std::condition_variable idle_;
  std::map<Transform, Entry> plans_;
  std::vector<void*> replaced_;  // estimated plans a transform may still be running
  std::deque<Transform> pending_;
  std::thread planner_;
  bool plannerRunning_ = false;
  bool paused_ = false;  // while a fork is under way, or for good once stopped_
  bool stopped_ = false;
  std::uint64_t measured_ = 0;
  std::uint64_t planned_ = 0;
};

// Forgets the wisdom this process has gathered (plans already made stay
// valid), so that a cache made afterwards relies on its file alone. For tests.
void ForgetWisdom();

// Memory for transforms' input and output, aligned as FFTW's plans expect.
// Owned, movable, zero-filled when made.
class AlignedReals {
 public:
  AlignedReals() = default;
  explicit AlignedReals(std::size_t n);
  AlignedReals(AlignedReals&& other) noexcept;
  AlignedReals& operator=(AlignedReals&& other) noexcept;
  ~AlignedReals();

  double* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<double> span() const { return {data_, size_}; }
  // Complex values over the same memory (size() / 2 of them).
  std::complex<double>* complex() const { return reinterpret_cast<std::complex<double>*>(data_); }

 private:
  double* data_ = nullptr;
  std::size_t size_ = 0;
};

// Runs a planned transform (from PlanCache::Get) on the caller's arrays, which
// must be AlignedReals memory: forward from n reals to n/2 + 1 complex values,
// inverse from n/2 + 1 complex values (overwritten) to n reals, complex from
// n complex values to n.
void ExecuteForward(void* plan, double* in, std::complex<double>* out);
void ExecuteComplex(void* plan, std::complex<double>* in, std::complex<double>* out);
void ExecuteInverse(void* plan, std::complex<double>* in, double* out);

// Forward real-to-complex FFT of length n (unnormalised), on the caller's
// thread, with the best plan ready when it is made. Each thread reuses its own
// aligned input and output buffers, so a transform allocates nothing once its
// length has been seen on that thread. Use one RealFFT at a time per thread:
// making another may move the buffers.
class RealFFT {
 public:
  explicit RealFFT(std::uint32_t n);

  std::uint32_t Size() const { return n_; }
  // The n input values; fill them before Execute.
  std::span<double> Input();
  // Runs the transform; the n/2 + 1 bins stay valid until the next transform on this thread.
  std::span<const std::complex<double>> Execute();

 private:
  std::uint32_t n_;
  void* plan_;
  double* in_;
  std::complex<double>* out_;
};

}  // namespace kestrel::signal_tools::detail
