#include "Source/Processors/fft_plan_cache.h"

#include <fftw3.h>
#include <fmt/format.h>
#include <openssl/sha.h>
#include <pthread.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "Include/Utils/exception.h"
#include "Source/Utils/environment.h"
#include "Source/Utils/safe_file_read.h"

namespace kestrel::signal_tools::detail {
namespace {

constexpr const char* kWisdomFileName = "fftw_wisdom";
// Far above what the wisdom of a few lengths takes; a larger file is no wisdom of ours.
constexpr std::uintmax_t kWisdomFileLimit = 4u << 20;

// FFTW's planner (plans, wisdom, destroying plans) is not thread-safe: every
// call into it, from any cache, holds this lock. Executing plans needs no lock.
std::mutex& PlannerMutex() {
  static std::mutex mutex;
  return mutex;
}

// Forward plans keep their input (a segment is transformed from where it lies);
// inverse plans may overwrite theirs, which FFTW's complex-to-real transforms
// need to run at full speed.
void* MakePlan(Transform transform, unsigned flags) {
  const std::uint32_t n = transform.n;
  if (transform.direction == Direction::Complex) {
    fftw_complex* in = fftw_alloc_complex(n);
    fftw_complex* out = fftw_alloc_complex(n);
    fftw_plan plan = nullptr;
    if (in != nullptr && out != nullptr) {
      plan = fftw_plan_dft_1d(static_cast<int>(n), in, out, FFTW_FORWARD, flags | FFTW_PRESERVE_INPUT);
    }
    fftw_free(in);
    fftw_free(out);
    return plan;
  }
  double* reals = fftw_alloc_real(n);
  fftw_complex* bins = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = nullptr;
  if (reals != nullptr && bins != nullptr) {
    plan = transform.direction == Direction::Forward
               ? fftw_plan_dft_r2c_1d(static_cast<int>(n), reals, bins, flags | FFTW_PRESERVE_INPUT)
               : fftw_plan_dft_c2r_1d(static_cast<int>(n), bins, reals, flags | FFTW_DESTROY_INPUT);
  }
  fftw_free(reals);
  fftw_free(bins);
  return plan;
}

std::string Describe(Transform transform) {
  const char* kind = transform.direction == Direction::Forward   ? "an FFT"
                     : transform.direction == Direction::Inverse ? "an inverse FFT"
                                                                 : "a complex FFT";
  return std::string(kind) + " of length " + std::to_string(transform.n);
}

// The wisdom file holds FFTW's text after one line of its own that proves the
// text whole and of this FFTW build:
//   kestrel-fft-wisdom <FFTW's version> <the text's length> <its SHA-256 in hex>
// FFTW's import trusts what it reads (some damaged fields end in its own
// assertion, aborting the process), so no other text ever reaches it.
constexpr std::string_view kWisdomTag = "kestrel-fft-wisdom";

std::string Sha256Hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  ::SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  for (unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
  return hex;
}

std::string WithProof(const std::string& wisdom) {
  return fmt::format("{} {} {} {}\n{}", kWisdomTag, fftw_version, wisdom.size(), Sha256Hex(wisdom), wisdom);
}

// FFTW's text of a wisdom file, or why the file is not this library's own, unchanged.
std::expected<std::string, std::string> ProvenWisdom(const std::string& file) {
  const std::size_t end = file.find('\n');
  if (end == std::string::npos) {
    return std::unexpected("it has no proof of its contents");
  }
  // The version is what lies between the tag and the last two fields.
  const std::string_view proof(file.data(), end);
  const std::size_t digestAt = proof.rfind(' ');
  const std::size_t lengthAt = digestAt == std::string_view::npos ? digestAt : proof.rfind(' ', digestAt - 1);
  if (!proof.starts_with(kWisdomTag) || proof.size() <= kWisdomTag.size() || proof[kWisdomTag.size()] != ' ' ||
      lengthAt == std::string_view::npos || lengthAt <= kWisdomTag.size()) {
    return std::unexpected("it has no proof of its contents");
  }
  const std::string_view version = proof.substr(kWisdomTag.size() + 1, lengthAt - kWisdomTag.size() - 1);
  const std::string_view length = proof.substr(lengthAt + 1, digestAt - lengthAt - 1);
  const std::string_view digest = proof.substr(digestAt + 1);
  if (version != fftw_version) {
    return std::unexpected(fmt::format("it is of {}, not of {}", version, fftw_version));
  }
  std::string wisdom = file.substr(end + 1);
  if (length != std::to_string(wisdom.size())) {
    return std::unexpected(fmt::format("it holds {} bytes of wisdom where its proof says {}", wisdom.size(), length));
  }
  if (digest != Sha256Hex(wisdom)) {
    return std::unexpected("its digest disagrees with its contents");
  }
  return wisdom;
}

// Writes the text beside the file and renames it over the file, so that a
// reader sees the old wisdom or the new one, never a part.
void WriteFileWhole(const std::filesystem::path& path, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::filesystem::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      throw Exception("cannot write " + temporary.string());
    }
  }
  utils::RestrictToUser(temporary);  // as every file of the library's data folder
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    throw Exception("cannot replace " + path.string());
  }
}

// The wisdom file in the library's data folder; none when that folder is unknown.
std::optional<std::filesystem::path> LibraryWisdomFile() {
  try {
    return utils::GetLibraryDataDirectory() / kWisdomFileName;
  } catch (const std::exception& e) {
    spdlog::default_logger()->warn("No FFT wisdom is kept: {}", e.what());
    return std::nullopt;
  }
}

// The cache whose planner thread a fork must see stopped (the process's own).
PlanCache* forkingCache = nullptr;

}  // namespace

PlanCache::PlanCache(std::optional<std::filesystem::path> wisdomFile) : wisdomFile_(std::move(wisdomFile)) {
  if (!wisdomFile_) return;
  auto file = utils::ReadRegularFileNoFollow(*wisdomFile_, kWisdomFileLimit);
  if (!file && file.error().reason == utils::FileRefusal::Missing) return;
  std::string reason;
  if (!file) {
    reason = file.error().reason == utils::FileRefusal::Unreadable ? "it cannot be read: " + file.error().message
                                                                   : "it is " + file.error().message;
  } else if (auto wisdom = ProvenWisdom(*file); !wisdom) {
    reason = std::move(wisdom.error());
  } else {
    std::lock_guard planner(PlannerMutex());
    // FFTW checks the whole text and keeps none of it when any part fails.
    if (fftw_import_wisdom_from_string(wisdom->c_str()) != 0) return;
    reason = "FFTW does not take it";
  }
  // Set aside, not deleted (whoever looks into it finds it), and not read again.
  if (const auto aside = utils::SetAsideDamaged(*wisdomFile_)) {
    spdlog::default_logger()->warn(
        "FFT wisdom in {} is not usable ({}); moved it to {}, its transforms are measured again", wisdomFile_->string(),
        reason, aside->string());
  } else {
    spdlog::default_logger()->warn(
        "FFT wisdom in {} is not usable ({}) and cannot be moved aside: {}; its transforms are measured again",
        wisdomFile_->string(), reason, std::system_category().message(errno));
  }
}

PlanCache::~PlanCache() {
  StopPlanner(true);
  if (forkingCache == this) forkingCache = nullptr;
  std::lock_guard planner(PlannerMutex());
  for (auto& [n, entry] : plans_) fftw_destroy_plan(static_cast<fftw_plan>(entry.plan));
  for (void* plan : replaced_) fftw_destroy_plan(static_cast<fftw_plan>(plan));
}

void PlanCache::StopPlanner(bool forGood) {
  std::unique_lock lock(mutex_);
  paused_ = true;
  if (forGood) stopped_ = true;
  idle_.wait(lock, [this] { return !plannerRunning_; });
  if (planner_.joinable()) planner_.join();
}

PlanCache& PlanCache::Instance() {
  // Never destroyed: a session still running while the process ends (its server is
  // stopped by an exit handler that may run after this cache's destructor would have)
  // keeps transforming with these plans. Only the planner thread is stopped at exit.
  static PlanCache& cache = *new PlanCache(LibraryWisdomFile());
  static const bool registered = [] {
    std::atexit([] { cache.StopPlanner(true); });
    forkingCache = &cache;
    ::pthread_atfork(
        [] {
          if (forkingCache != nullptr) forkingCache->PrepareFork();
        },
        [] {
          if (forkingCache != nullptr) forkingCache->AfterFork(false);
        },
        [] {
          if (forkingCache != nullptr) forkingCache->AfterFork(true);
        });
    return true;
  }();
  (void)registered;
  return cache;
}

void* PlanCache::Get(Transform transform) {
  {
    std::lock_guard lock(mutex_);
    auto it = plans_.find(transform);
    if (it != plans_.end()) return it->second.plan;
  }
  std::lock_guard planner(PlannerMutex());
  {
    std::lock_guard lock(mutex_);
    auto it = plans_.find(transform);
    if (it != plans_.end()) return it->second.plan;
  }
  void* plan = MakePlan(transform, FFTW_MEASURE | FFTW_WISDOM_ONLY);
  const bool measured = plan != nullptr;
  if (!measured) plan = MakePlan(transform, FFTW_ESTIMATE);
  if (plan == nullptr) throw Exception("Cannot plan " + Describe(transform));
  std::lock_guard lock(mutex_);
  plans_[transform] = {plan, measured};
  ++planned_;
  if (!measured) {
    pending_.push_back(transform);
    StartPlannerLocked();
  }
  return plan;
}

bool PlanCache::Has(Transform transform) {
  std::lock_guard lock(mutex_);
  return plans_.contains(transform);
}

bool PlanCache::IsMeasured(Transform transform) {
  std::lock_guard lock(mutex_);
  auto it = plans_.find(transform);
  return it != plans_.end() && it->second.measured;
}

void PlanCache::WaitForMeasurements() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_.empty() || !plannerRunning_; });
}

std::uint64_t PlanCache::PlannedCount() {
  std::lock_guard lock(mutex_);
  return planned_;
}

std::uint64_t PlanCache::MeasuredPlanCount() {
  std::lock_guard lock(mutex_);
  return measured_;
}

// Under mutex_. The thread before, if any, has ended its loop (it said so under
// this lock), so the join returns at once. A thread that cannot be started
// leaves the estimated plans serving; the next length planned tries again.
void PlanCache::StartPlannerLocked() {
  if (plannerRunning_ || paused_ || pending_.empty()) return;
  if (planner_.joinable()) planner_.join();
  try {
    planner_ = std::thread([this] { Measure(); });
  } catch (const std::system_error& e) {
    spdlog::default_logger()->warn("FFT plans are not measured for now: {}", e.what());
    return;
  }
  plannerRunning_ = true;  // the thread reads it under mutex_, which this caller holds
}

// The planner thread: measured plans, one length at a time, until none is
// pending or the cache pauses; the estimated plan it replaces stays alive for
// transforms that still run it.
void PlanCache::Measure() {
  ::pthread_setname_np(::pthread_self(), "FFTPlanner");
  for (;;) {
    Transform transform;
    {
      std::lock_guard lock(mutex_);
      if (paused_ || pending_.empty()) {
        plannerRunning_ = false;
        idle_.notify_all();
        return;
      }
      transform = pending_.front();
    }
    void* plan = nullptr;
    {
      std::lock_guard planner(PlannerMutex());
      plan = MakePlan(transform, FFTW_MEASURE);
    }
    {
      std::lock_guard lock(mutex_);
      pending_.pop_front();
      if (plan != nullptr) {
        Entry& entry = plans_[transform];
        replaced_.push_back(entry.plan);
        entry = {plan, true};
        ++measured_;
      }
      if (pending_.empty()) idle_.notify_all();
    }
    try {
      if (plan == nullptr) {
        spdlog::default_logger()->warn("Cannot measure {}; its estimated plan stays", Describe(transform));
      } else {
        ExportWisdom();
      }
    } catch (const std::exception& e) {
      spdlog::default_logger()->warn("FFT wisdom not kept: {}", e.what());
    }
  }
}

void PlanCache::ExportWisdom() {
  if (!wisdomFile_) return;
  std::string text;
  {
    std::lock_guard planner(PlannerMutex());
    char* wisdom = fftw_export_wisdom_to_string();
    if (wisdom == nullptr) return;
    text = wisdom;
    std::free(wisdom);
  }
  WriteFileWhole(*wisdomFile_, WithProof(text));
}

// Before a fork: the measurement in progress ends and the planner thread with
// it, so the child starts from a process with no planner thread and with no
// lock of FFTW's or ours held by a thread it does not have.
void PlanCache::PrepareFork() {
  StopPlanner(false);
  PlannerMutex().lock();
  mutex_.lock();
}

// The parent goes on with its pending measurements; the child measures only
// once it plans a length of its own.
void PlanCache::AfterFork(bool child) {
  mutex_.unlock();
  PlannerMutex().unlock();
  std::lock_guard lock(mutex_);
  paused_ = stopped_;
  if (!child) StartPlannerLocked();
}

void ForgetWisdom() {
  std::lock_guard planner(PlannerMutex());
  fftw_forget_wisdom();
}

void PlanAhead(std::span<const std::uint32_t> lengths) {
  for (std::uint32_t n : lengths) PlanCache::Instance().Get(n);
}

void PlanAhead(std::span<const Transform> transforms) {
  for (const Transform& transform : transforms) PlanCache::Instance().Get(transform);
}

bool IsPlanned(std::uint32_t n) { return PlanCache::Instance().Has(n); }

bool IsPlanned(Transform transform) { return PlanCache::Instance().Has(transform); }

AlignedReals::AlignedReals(std::size_t n) : data_(n > 0 ? fftw_alloc_real(n) : nullptr), size_(n) {
  if (n > 0 && data_ == nullptr) throw Exception("Cannot allocate FFT buffers");
  std::fill_n(data_, n, 0.0);
}

AlignedReals::AlignedReals(AlignedReals&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

AlignedReals& AlignedReals::operator=(AlignedReals&& other) noexcept {
  if (this != &other) {
    fftw_free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

AlignedReals::~AlignedReals() { fftw_free(data_); }

void ExecuteForward(void* plan, double* in, std::complex<double>* out) {
  fftw_execute_dft_r2c(static_cast<fftw_plan>(plan), in, reinterpret_cast<fftw_complex*>(out));
}

void ExecuteComplex(void* plan, std::complex<double>* in, std::complex<double>* out) {
  fftw_execute_dft(static_cast<fftw_plan>(plan), reinterpret_cast<fftw_complex*>(in),
                   reinterpret_cast<fftw_complex*>(out));
}

void ExecuteInverse(void* plan, std::complex<double>* in, double* out) {
  fftw_execute_dft_c2r(static_cast<fftw_plan>(plan), reinterpret_cast<fftw_complex*>(in), out);
}

namespace {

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
