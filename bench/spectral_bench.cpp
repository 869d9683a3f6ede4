// One spectrum step of the spectral data source: filtering of a 0.1 s EEG
// block plus Welch over the last 5 s plus band powers and artifact flags, for
// 4 channels at 250 Hz and 24 channels at 500 Hz. Reported: time per step,
// "rt_factor", the real-time factor at a 0.1 s step (0.1 s / time per step),
// "segments_per_step", the Welch segments transformed per channel and step (21
// when nothing is kept), and "kept_MB", the memory of the kept periodograms.
// Targets: at most 1 ms per step at 24 x 500 Hz (about 5.6 ms when every step
// transformed all 21 segments) and 0.2 ms at 4 x 250 Hz, on one core.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "Source/Devices/eeg_data_source.h"
#include "Source/Processors/psd_calculator.h"

namespace {

constexpr double kStepSeconds = 0.1;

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

void SpectrumStep(benchmark::State& state) {
  const auto channels = static_cast<std::uint32_t>(state.range(0));
  const auto rate = static_cast<double>(state.range(1));
  const auto blockSize = static_cast<std::size_t>(rate * kStepSeconds);
  BenchSource source(rate, channels);

  // 2 s of distinct blocks (10 Hz alpha plus noise), reused in turn.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 2e-6f);
  std::vector<std::vector<std::vector<float>>> blocks(20);
  std::size_t n = 0;
  for (auto& block : blocks) {
    for (std::size_t i = 0; i < blockSize; ++i, ++n) {
      std::vector<float> sample(channels);
      for (auto& v : sample) {
        v = static_cast<float>(1e-5 * std::sin(2.0 * std::numbers::pi * 10.0 * static_cast<double>(n) / rate)) + noise(rng);
      }
      block.push_back(std::move(sample));
    }
  }

  kestrel::core::PSDCalculator calc(nullptr);
  calc.SetBipolarMode(false, source);
  calc.SetSignalQualityParams(source.GetSignalQualityParams());
  std::vector<std::int64_t> times(blockSize);
  std::int64_t nextUs = 1'700'000'000'000'000;
  const auto samplePeriodUs = static_cast<std::int64_t>(1e6 / rate);
  std::size_t turn = 0;
  const auto feed = [&] {
    for (auto& t : times) {
      t = nextUs;
      nextUs += samplePeriodUs;
    }
    calc.ProcessBlock(blocks[turn], times, source);
    turn = (turn + 1) % blocks.size();
  };
  for (int i = 0; i < 60; ++i) feed();  // 6 s buffered
  if (!calc.CalculateStep()) state.SkipWithError("no spectrum after 6 s of data");

  std::chrono::duration<double> busy{0.0};
  const std::uint64_t transformsBefore = calc.GetSegmentTransformCount();
  const std::uint64_t plainBefore = calc.GetPlainWindowCount();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    feed();
    auto step = calc.CalculateStep();
    busy += std::chrono::steady_clock::now() - start;
    if (!step) {
      state.SkipWithError("step produced no spectrum");
      break;
    }
    benchmark::DoNotOptimize(step);
  }
  if (state.iterations() > 0) {
    const double perStep = busy.count() / static_cast<double>(state.iterations());
    state.counters["ms_per_step"] = perStep * 1e3;
    state.counters["rt_factor"] = kStepSeconds / perStep;
    state.counters["segments_per_step"] =
        static_cast<double>(calc.GetSegmentTransformCount() - transformsBefore) /
        static_cast<double>(state.iterations() * calc.GetBuffer().GetChannelCount());
    state.counters["plain_share"] = static_cast<double>(calc.GetPlainWindowCount() - plainBefore) /
                                    static_cast<double>(state.iterations() * calc.GetBuffer().GetChannelCount());
    state.counters["kept_MB"] = static_cast<double>(calc.GetKeptSegmentBytes()) / 1e6;
  }
}

BENCHMARK(SpectrumStep)
    ->ArgNames({"channels", "fs"})
    ->Args({4, 250})
    ->Args({24, 500})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
