// One spectrum step of the spectral data source: filtering of the EEG blocks
// that arrived since the last step plus Welch over the last 5 s plus band
// powers and artifact flags. Three shapes of input:
// - "fixed": a 0.1 s block, then a step (every window starts at the same place
//   within a segment step, so a kept segment serves the next windows);
// - "live": as a device delivers in a live session: blocks ending on the
//   source's 40 ms grid, of which about 3 in 25 come a sample or two late
//   (longer, and the next one shorter, back on the grid), a step every 50 ms,
//   so windows start at the grid's few places within a segment step and now
//   and then at another;
// - "timer" (live 2): as a session on the system clocks runs: blocks every
//   20 ms after the last one woke (up to 1 ms late), of the samples due by
//   then, steps 50 ms after the previous one ended
//   (a step takes 0 to 2 ms), so windows start anywhere within a segment step
//   and seldom where a kept row does (about all 21 segments are transformed).
// Over 4 to 32 channels and 250 to 1000 Hz. Reported: time per step (filtering
// included), "rt_factor" (the step period over the time per step),
// "segments_per_step" (segments transformed per channel and step, alone or in
// pairs; 21 when nothing is kept), "kept_MB" (memory of the kept segment rows)
// and "planned_in_steps" (transforms planned after the set-up; must stay 0).
// Targets: at most 1 ms per step at 24 x 500 Hz in the live shape; at
// 24 x 1000 Hz at most 2.2 times the 24 x 500 Hz figure, and at 16 x 500 Hz at
// most 2.2 times the 8 x 500 Hz figure, on one core. To compare with another
// build of the library, build this bench there too and run both alternately on
// the same core (e.g. `taskset -c 7`).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Source/Devices/eeg_data_source.h"
#include "Source/Processors/fft_plan_cache.h"
#include "Source/Processors/psd_calculator.h"

namespace {

// The library's data folder of this run (where it keeps FFT wisdom): a fresh
// temporary one, set before anything reads it.
const std::filesystem::path kDataFolder = [] {
  auto folder = std::filesystem::temp_directory_path() / ("spectral_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  return folder;
}();

class BenchSource : public kestrel::device::EEGDataSource {
 public:
  BenchSource(double rate, std::uint32_t channels) : rate_(rate), channels_(channels) {}
  double GetSampleRate() const override { return rate_; }
  std::uint32_t GetChannelCount() const override { return channels_; }
  std::vector<std::string> GetChannelNames() const override {
    std::vector<std::string> names;
    for (std::uint32_t c = 0; c < channels_; ++c) names.push_back("Ch" + std::to_string(c + 1));
    return names;
  }
  void Update() override {}
  std::string_view GetConfigName() const override { return "bench"; }
  kestrel::device::DeviceType GetDeviceType() const override { return kestrel::device::DeviceType::SinWave; }

 private:
  double rate_;
  std::uint32_t channels_;
};

// Feeds blocks of a 10 Hz alpha plus noise; each call to Next feeds what
// arrives before the next step.
class Feed {
 public:
  Feed(kestrel::core::PSDCalculator& calc, const BenchSource& source, std::uint32_t channels, double rate, int shape)
      : calc_(calc), source_(source), channels_(channels), rate_(rate), live_(shape != 0), timer_(shape == 2) {}

  double StepSeconds() const { return live_ ? 0.05 : 0.1; }

  // The blocks that end before the next step.
  void Next() {
    // Counted, not summed, so that a long run's step ends do not drift past
    // the blocks' arrivals (the timer shape adds each step's own time).
    if (timer_) lateness_ += stepTime_(rng_);
    stepEnd_ = static_cast<double>(++steps_) * StepSeconds() + lateness_;
    for (;;) {
      if (timer_) {
        // The samples due at each tick, 20 ms after the last one woke (up to 1 ms late).
        if (nextTick_ > stepEnd_) break;
        const double tick = nextTick_;
        nextTick_ += 0.02 + wakeUp_(rng_);
        ++blocks_;
        const auto due = static_cast<std::int64_t>(std::floor(tick * rate_)) + 1;
        if (due > fed_) Push(static_cast<std::size_t>(due - fed_));
        continue;
      }
      const double blockSeconds = live_ ? 0.04 : 0.1;
      const double nominalArrival = static_cast<double>(blocks_ + 1) * blockSeconds;
      // A late live block takes the samples due by its wake-up.
      const double arrival = nominalArrival + static_cast<double>(late_) / rate_;
      if (arrival > stepEnd_ + 1e-9) break;
      ++blocks_;
      const std::int64_t end = std::llround(nominalArrival * rate_) + late_;
      if (end > fed_) Push(static_cast<std::size_t>(end - fed_));
      late_ = live_ && lateShare_(rng_) < 3 ? lateSamples_(rng_) : 0;
    }
  }

 private:
  void Push(std::size_t n) {
    std::vector<std::vector<float>> block(n, std::vector<float>(channels_));
    std::vector<std::int64_t> times(n);
    for (std::size_t i = 0; i < n; ++i, ++fed_) {
      const double t = static_cast<double>(fed_) / rate_;
      for (auto& v : block[i])
        v = static_cast<float>(1e-5 * std::sin(2.0 * std::numbers::pi * 10.0 * t)) + noise_(rng_);
      times[i] = kStartUs + std::llround(t * 1e6);
    }
    calc_.ProcessBlock(block, times, source_);
  }

  static constexpr std::int64_t kStartUs = 1'700'000'000'000'000;
  kestrel::core::PSDCalculator& calc_;
  const BenchSource& source_;
  std::uint32_t channels_;
  double rate_;
  bool live_;
  bool timer_;
  std::uniform_real_distribution<double> stepTime_{0.0, 0.002};
  std::uniform_real_distribution<double> wakeUp_{0.0, 0.001};
  double nextTick_ = 0.02;
  std::mt19937 rng_{7};
  std::normal_distribution<float> noise_{0.0f, 2e-6f};
  // Of every 25 live blocks about 3 are late, by one or two samples.
  std::uniform_int_distribution<int> lateShare_{0, 24};
  std::uniform_int_distribution<int> lateSamples_{1, 2};
  std::int64_t late_ = 0;
  double stepEnd_ = 0.0;
  double lateness_ = 0.0;
  std::int64_t steps_ = 0;
  std::int64_t blocks_ = 0;
  std::int64_t fed_ = 0;
};

void SpectrumStep(benchmark::State& state) {
  const auto channels = static_cast<std::uint32_t>(state.range(0));
  const auto rate = static_cast<double>(state.range(1));
  const auto shape = static_cast<int>(state.range(2));
  BenchSource source(rate, channels);
  kestrel::core::PSDCalculator calc(nullptr);
  calc.SetBipolarMode(false, source);
  calc.SetSignalQualityParams(source.GetSignalQualityParams());
  Feed feed(calc, source, channels, rate, shape);
  // The steps are timed on the measured plan, not on the estimated one that
  // serves until it is ready.
  kestrel::signal_tools::detail::PlanCache::Instance().WaitForMeasurements();
  // 6 s buffered, then a few steps to settle what is kept.
  while (!calc.CalculateStep()) feed.Next();
  for (int i = 0; i < 30; ++i) {
    feed.Next();
    calc.CalculateStep();
  }

  std::chrono::duration<double> busy{0.0};
  const std::uint64_t transformsBefore = calc.GetSegmentTransformCount();
  const std::uint64_t plannedBefore = kestrel::signal_tools::detail::PlanCache::Instance().PlannedCount();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    feed.Next();
    // As the session publishes it: into an event whose memory an earlier step left.
    auto step = calc.CalculateEvent("bench");
    busy += std::chrono::steady_clock::now() - start;
    if (!step) {
      state.SkipWithError("step produced no spectrum");
      break;
    }
    benchmark::DoNotOptimize(step);
  }
  if (state.iterations() > 0) {
    const double perStep = busy.count() / static_cast<double>(state.iterations());
    const auto channelSteps = static_cast<double>(state.iterations() * calc.GetBuffer().GetChannelCount());
    state.counters["ms_per_step"] = perStep * 1e3;
    state.counters["rt_factor"] = feed.StepSeconds() / perStep;
    state.counters["segments_per_step"] =
        static_cast<double>(calc.GetSegmentTransformCount() - transformsBefore) / channelSteps;
    state.counters["kept_MB"] = static_cast<double>(calc.GetKeptSegmentBytes()) / 1e6;
    state.counters["planned_in_steps"] =
        static_cast<double>(kestrel::signal_tools::detail::PlanCache::Instance().PlannedCount() - plannedBefore);
  }
}

void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"channels", "fs", "live"});
  for (const int live : {0, 1, 2}) {
    b->Args({4, 250, live});
    b->Args({24, 500, live});
  }
  b->Args({24, 1000, 2});
  // Scaling, live shape.
  for (const int channels : {4, 8, 16, 24, 32}) {
    for (const int fs : {250, 500, 1000}) {
      if ((channels == 4 && fs == 250) || (channels == 24 && fs == 500)) continue;
      b->Args({channels, fs, 1});
    }
  }
}

BENCHMARK(SpectrumStep)->Apply(Shapes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// What a session's set-up waits for to have the steps' plan of length n (10 x
// the rate) ready: without wisdom (a fresh process, a first run: an estimated
// plan, the measured one then made on the planner thread, which is not timed)
// and with the wisdom file a run before has left.
void SetUpPlan(benchmark::State& state) {
  namespace fft = kestrel::signal_tools::detail;
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const bool wisdom = state.range(1) != 0;
  const auto file = kDataFolder / "bench_wisdom";
  if (wisdom) {
    fft::ForgetWisdom();
    fft::PlanCache cache(file);
    cache.Get(n);
    cache.WaitForMeasurements();
  }
  for (auto _ : state) {
    state.PauseTiming();
    fft::ForgetWisdom();
    state.ResumeTiming();
    // Reading the wisdom file is part of it (the process's first set-up does it).
    std::optional<fft::PlanCache> cache(std::in_place, wisdom ? std::optional(file) : std::nullopt);
    benchmark::DoNotOptimize(cache->Get(n));
    state.PauseTiming();
    cache.reset();  // waits for the measurement behind the estimated plan
    state.ResumeTiming();
  }
}

BENCHMARK(SetUpPlan)
    ->ArgNames({"n", "wisdom"})
    ->ArgsProduct({{2500, 5000, 10000}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
