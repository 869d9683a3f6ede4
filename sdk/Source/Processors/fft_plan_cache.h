#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace kestrel::signal_tools::detail {

// Plans the real transforms of these lengths now, on the caller's thread (a
// measured plan takes up to a few hundred milliseconds per length the first
// time; a length already planned costs a lookup). Call it where a wait does no
// harm, before the transforms are due.
void PlanAhead(std::span<const std::uint32_t> lengths);

// Whether a plan of this length has been made.
bool IsPlanned(std::uint32_t n);

// Forward real-to-complex FFT of length n (unnormalised), on the caller's
// thread. Plans are made once per length under one process-wide lock (the
// planner is not thread-safe) and kept; executing them is. Each thread reuses
// its own aligned input and output buffers, so a transform allocates nothing
// once its length has been seen on that thread. Use one RealFFT at a time per
// thread: making another may move the buffers.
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
