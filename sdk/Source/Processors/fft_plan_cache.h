#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace kestrel::signal_tools::detail {

// Plans the real transforms of these lengths ahead of their first use: a quick
// plan is made at once on the caller's thread (under the planner lock, so it
// waits while another thread plans), and a measured plan is made on the
// planner's own thread ("FFTPlanner") and replaces the quick one when it is
// ready. A transform never waits for a measured plan. Lengths already planned
// cost a lookup.
void PlanAhead(std::span<const std::uint32_t> lengths);

// Whether a plan of this length is ready (quick or measured).
bool IsPlanned(std::uint32_t n);

// Waits until every measured plan asked for so far is in place (for figures
// that must not include planning). Never call it from the planner's thread.
void WaitForPlans();

// Real FFT of length n (unnormalised), on the caller's thread. A length seen
// for the first time is planned as PlanAhead does; executing plans is
// thread-safe. Each thread reuses its own aligned input and output buffers, so
// a transform allocates nothing once its length has been seen on that thread.
// Use one RealFFT at a time per thread: making one of a longer length than any
// before on this thread moves the buffers.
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
  double* in_;
  std::complex<double>* out_;
};

}  // namespace kestrel::signal_tools::detail
