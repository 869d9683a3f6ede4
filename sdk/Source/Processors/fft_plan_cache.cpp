#include "Source/Processors/fft_plan_cache.h"

#include <fftw3.h>

#include <map>
#include <mutex>

#include "Include/Utils/exception.h"

namespace kestrel::signal_tools::detail {
namespace {

// Plans by length; made under the lock, kept until the process ends.
class PlanCache {
 public:
  static PlanCache& Instance() {
    static PlanCache cache;
    return cache;
  }

  bool Has(std::uint32_t n) {
    std::lock_guard lock(mutex_);
    return plans_.contains(n);
  }

  fftw_plan Get(std::uint32_t n) {
    std::lock_guard lock(mutex_);
    auto it = plans_.find(n);
    if (it != plans_.end()) return it->second;
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    fftw_free(in);
    fftw_free(out);
    if (plan == nullptr) throw Exception("Cannot plan an FFT of length " + std::to_string(n));
    plans_.emplace(n, plan);
    return plan;
  }

  PlanCache(const PlanCache&) = delete;
  PlanCache& operator=(const PlanCache&) = delete;

 private:
  PlanCache() = default;
  ~PlanCache() {
    std::lock_guard lock(mutex_);
    for (auto& [n, plan] : plans_) fftw_destroy_plan(plan);
  }

  std::mutex mutex_;
  std::map<std::uint32_t, fftw_plan> plans_;
};

// One thread's transform buffers, grown to the longest length seen and reused.
struct Workspace {
  double* in = nullptr;
  fftw_complex* out = nullptr;
  std::size_t capacity = 0;

  void Reserve(std::size_t n) {
    if (n <= capacity) return;
    fftw_free(in);
    fftw_free(out);
    in = fftw_alloc_real(n);
    out = fftw_alloc_complex(n / 2 + 1);
    if (in == nullptr || out == nullptr) throw Exception("Cannot allocate FFT buffers");
    capacity = n;
  }
  ~Workspace() {
    fftw_free(in);
    fftw_free(out);
  }
};

Workspace& ThreadWorkspace() {
  thread_local Workspace workspace;
  return workspace;
}

}  // namespace

void PlanAhead(std::span<const std::uint32_t> lengths) {
  for (std::uint32_t n : lengths) PlanCache::Instance().Get(n);
}

bool IsPlanned(std::uint32_t n) { return PlanCache::Instance().Has(n); }

RealFFT::RealFFT(std::uint32_t n) : n_(n), plan_(PlanCache::Instance().Get(n)) {
  Workspace& workspace = ThreadWorkspace();
  workspace.Reserve(n);
  in_ = workspace.in;
  out_ = reinterpret_cast<std::complex<double>*>(workspace.out);
}

std::span<double> RealFFT::Input() { return {in_, n_}; }

std::span<const std::complex<double>> RealFFT::Execute() {
  fftw_execute_dft_r2c(static_cast<fftw_plan>(plan_), in_, reinterpret_cast<fftw_complex*>(out_));
  return {out_, n_ / 2 + 1};
}

}  // namespace kestrel::signal_tools::detail
