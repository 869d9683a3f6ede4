#include "Source/Processors/fft_plan_cache.h"

#include <fftw3.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Include/Utils/exception.h"

namespace kestrel::signal_tools::detail {
namespace {

using PlanKey = std::uint32_t;  // the length

fftw_plan MakePlan(PlanKey n, unsigned flags) {
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = nullptr;
  if (in != nullptr && out != nullptr) {
    plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, flags | FFTW_PRESERVE_INPUT);
  }
  fftw_free(in);
  fftw_free(out);
  return plan;
}

// Plans by length. The planner itself is not thread-safe, so
// every call into it holds plannerMutex_; the table of ready plans has a lock
// of its own, so a lookup never waits for a planning. Plans live until the
// process ends (a replaced quick plan may still be running on another thread).
class PlanCache {
 public:
  // Never destroyed: plans may run on other threads until the process ends,
  // and the planner's thread is never joined (a process forked from one that
  // had it started would wait for a thread it does not have).
  static PlanCache& Instance() {
    static PlanCache* cache = new PlanCache;
    return *cache;
  }

  fftw_plan Get(PlanKey key) {
    {
      std::lock_guard lock(tableMutex_);
      auto it = ready_.find(key);
      if (it != ready_.end()) return it->second.load(std::memory_order_acquire);
    }
    return Plan(key);
  }

  void Ahead(std::span<const std::uint32_t> lengths) {
    for (std::uint32_t n : lengths) Get(n);
  }

  bool Has(PlanKey key) {
    std::lock_guard lock(tableMutex_);
    return ready_.contains(key);
  }

  void Wait() {
    std::unique_lock lock(tableMutex_);
    idle_.wait(lock, [this] { return pending_.empty() && !measuring_; });
  }

  PlanCache(const PlanCache&) = delete;
  PlanCache& operator=(const PlanCache&) = delete;

 private:
  PlanCache() = default;
  ~PlanCache() = delete;

  // A quick plan now, a measured one queued for the planner's thread.
  fftw_plan Plan(PlanKey key) {
    fftw_plan quick = nullptr;
    {
      std::lock_guard planner(plannerMutex_);
      std::lock_guard lock(tableMutex_);
      auto it = ready_.find(key);
      if (it != ready_.end()) return it->second.load(std::memory_order_acquire);
      quick = MakePlan(key, FFTW_ESTIMATE);
      if (quick == nullptr) throw Exception("Cannot plan an FFT of length " + std::to_string(key));
      ready_[key].store(quick, std::memory_order_release);
      pending_.push_back(key);
      if (!plannerStarted_) {
        std::thread([this] { Measure(); }).detach();
        plannerStarted_ = true;
      }
    }
    wake_.notify_one();
    return quick;
  }

  // The planner's thread: measured plans, one at a time, while any are asked for.
  void Measure() {
    ::pthread_setname_np(::pthread_self(), "FFTPlanner");
    std::unique_lock lock(tableMutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !pending_.empty(); });
      const PlanKey key = pending_.front();
      pending_.pop_front();
      measuring_ = true;
      lock.unlock();
      fftw_plan measured = nullptr;
      {
        std::lock_guard planner(plannerMutex_);
        measured = MakePlan(key, FFTW_MEASURE);
      }
      lock.lock();
      measuring_ = false;
      if (measured != nullptr) ready_[key].store(measured, std::memory_order_release);
      if (pending_.empty()) idle_.notify_all();
    }
  }

  std::mutex plannerMutex_;  // taken before tableMutex_ when both are held
  std::mutex tableMutex_;
  std::map<PlanKey, std::atomic<fftw_plan>> ready_;
  std::deque<PlanKey> pending_;
  bool measuring_ = false;
  bool plannerStarted_ = false;
  std::condition_variable wake_;
  std::condition_variable idle_;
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

void PlanAhead(std::span<const std::uint32_t> lengths) { PlanCache::Instance().Ahead(lengths); }

bool IsPlanned(std::uint32_t n) { return PlanCache::Instance().Has(n); }

void WaitForPlans() { PlanCache::Instance().Wait(); }

RealFFT::RealFFT(std::uint32_t n) : n_(n) {
  Workspace& workspace = ThreadWorkspace();
  workspace.Reserve(n);
  in_ = workspace.in;
  out_ = reinterpret_cast<std::complex<double>*>(workspace.out);
}

std::span<double> RealFFT::Input() { return {in_, n_}; }

std::span<const std::complex<double>> RealFFT::Execute() {
  // Looked up at every call, so a measured plan takes over as soon as it is ready.
  fftw_plan plan = PlanCache::Instance().Get(n_);
  fftw_execute_dft_r2c(plan, in_, reinterpret_cast<fftw_complex*>(out_));
  return {out_, n_ / 2 + 1};
}

}  // namespace kestrel::signal_tools::detail
