// Recording one hour of 24 channels at 500 Hz, handed to the session recorder
// in 0.1 s blocks as a session does, then flushed at the stop. Reported:
// "rt_factor" (one hour divided by the time taken, one core), "file_MB" (size
// of "session_eeg.h5") and "rss_growth_MB" (growth of the peak resident size
// while recording: the recorder holds at most one flush threshold of records).
// Targets: at least 100x real time, at most 40 MB per hour, memory bounded by
// the flush threshold. Argument 1 runs the library's clock with the session
// (0.1 s per block), so that the file is also written and flushed every few
// seconds of session time, as in a live session; argument 0 leaves the clock
// alone, so that only the block size triggers writes.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "Include/Utils/time.h"
#include "Source/Collector/session_recorder.h"

namespace {

constexpr int kChannels = 24;
constexpr double kRate = 500.0;
constexpr int kBlockFrames = 50;    // 0.1 s
constexpr int kBlocks = 3600 * 10;  // one hour
constexpr std::int64_t kStartUs = 1'767'225'600'000'000;

double PeakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_RecordOneHour(benchmark::State& state) {
  std::vector<std::vector<float>> block(kBlockFrames, std::vector<float>(kChannels));
  for (int f = 0; f < kBlockFrames; ++f) {
    for (int c = 0; c < kChannels; ++c) {
      block[f][c] = static_cast<float>(1e-5 * std::sin(0.1 * f + c));
    }
  }
  std::vector<std::int64_t> timePoints(kBlockFrames);
  std::vector<std::string> names;
  for (int c = 0; c < kChannels; ++c) {
    names.push_back("Ch" + std::to_string(c + 1));
  }

  double fileMegabytes = 0.0;
  double rssGrowth = 0.0;
  const bool sessionClock = state.range(0) != 0;
  kestrel::utils::ManualClock clock(kestrel::utils::FromMicroseconds(kStartUs));
  std::optional<kestrel::utils::ScopedClock> installed;
  if (sessionClock) {
    installed.emplace(clock);
  }
  for (auto _ : state) {
    state.PauseTiming();
    const auto dir = std::filesystem::temp_directory_path() / "kestrel-recording-bench";
    std::filesystem::remove_all(dir);
    const double rssBefore = PeakRssMegabytes();
    state.ResumeTiming();

    kestrel::utils::SessionRecorder recorder(dir);
    recorder.Open(dir / "session", names, 0);
    for (int b = 0; b < kBlocks; ++b) {
      for (int f = 0; f < kBlockFrames; ++f) {
        timePoints[f] = kStartUs + static_cast<std::int64_t>((b * kBlockFrames + f) * (1e6 / kRate));
      }
      if (sessionClock) {
        clock.Advance(kestrel::utils::SecondsToTicks(0.1));
      }
      recorder.WriteEEG(block, timePoints);
    }
    recorder.SetDeviceInfo(0, "fw", "sn");
    recorder.Flush();

    state.PauseTiming();
    fileMegabytes = static_cast<double>(std::filesystem::file_size(recorder.GetFilePath())) / 1e6;
    rssGrowth = std::max(rssGrowth, PeakRssMegabytes() - rssBefore);
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::hours(1)).count();
  state.counters["rt_factor"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["file_MB"] = fileMegabytes;
  state.counters["rss_growth_MB"] = rssGrowth;
}

BENCHMARK(BM_RecordOneHour)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
