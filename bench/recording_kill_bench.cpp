// Kills a recording process at random moments (SIGKILL, 20 runs): a child
// records four channels at 250 Hz in 0.1 s blocks on a clock of its own that
// moves 0.1 s per block, so that the kill falls at a random point of the
// session's time and of the recorder's work (buffering, writing, flushing).
// After each kill the file is opened and read back through HDF5's C interface.
// Reported: "unreadable" (files that did not open or held a record that was
// never handed over; target 0), "max_lost_s" and "mean_lost_s" (seconds of
// EEG handed to the recorder and not in the file; target at most 5 s),
// "mean_session_s" (session time reached at the kill).

#include <benchmark/benchmark.h>
#include <hdf5.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "Include/Utils/time.h"
#include "Source/Collector/session_recorder.h"

namespace {

constexpr int kBlockFrames = 25;  // 0.1 s at 250 Hz
constexpr double kRate = 250.0;
constexpr std::int64_t kStartUs = 1'767'225'600'000'000;
constexpr int kRuns = 20;

float Value(std::int64_t frame) { return static_cast<float>(frame % 1'000'000); }

[[noreturn]] void Record(const std::filesystem::path& dir, std::atomic<std::int64_t>* handed) {
  kestrel::utils::ManualClock clock(kestrel::utils::FromMicroseconds(kStartUs));
  kestrel::utils::ScopedClock installed(clock);
  kestrel::utils::SessionRecorder recorder(dir);
  recorder.Open(dir / "session", {"O1", "O2", "T3", "T4"}, 0);
  std::vector<std::vector<float>> block(kBlockFrames, std::vector<float>(4));
  std::vector<std::int64_t> times(kBlockFrames);
  for (std::int64_t frame = 0;;) {
    for (int i = 0; i < kBlockFrames; ++i, ++frame) {
      std::fill(block[i].begin(), block[i].end(), Value(frame));
      times[i] = kStartUs + frame * 4000;
    }
    clock.Advance(kestrel::utils::SecondsToTicks(0.1));
    recorder.WriteEEG(block, times);
    handed->store(frame, std::memory_order_release);
  }
}

// The EEG records of the file; nullopt when it does not open or a record is
// not the one handed over at its place.
std::optional<std::size_t> ReadBack(const std::filesystem::path& file) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t h5 = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (h5 < 0) {
    return std::nullopt;
  }
  std::optional<std::size_t> count = 0;
  if (H5Lexists(h5, "eeg4_datasetName", H5P_DEFAULT) > 0) {
    const hid_t dataset = H5Dopen2(h5, "eeg4_datasetName", H5P_DEFAULT);
    const hid_t type = H5Dget_type(dataset);
    const hid_t space = H5Dget_space(dataset);
    struct Record {
      std::uint32_t timestamp;
      float values[4];
    };
    std::vector<Record> records(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    if (!records.empty() && H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, records.data()) < 0) {
      count.reset();
    }
    for (std::size_t i = 0; count && i < records.size(); ++i) {
      if (records[i].values[0] != Value(static_cast<std::int64_t>(i)) || records[i].timestamp != i * 4) {
        count.reset();
      }
    }
    if (count) {
      count = records.size();
    }
    H5Sclose(space);
    H5Tclose(type);
    H5Dclose(dataset);
  }
  H5Fclose(h5);
  return count;
}

void BM_KillWhileRecording(benchmark::State& state) {
  auto* handed = static_cast<std::atomic<std::int64_t>*>(
      mmap(nullptr, sizeof(std::atomic<std::int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  std::mt19937 random(20261219);
  std::uniform_int_distribution<int> delayMs(5, 400);
  int unreadable = 0;
  double maxLost = 0.0;
  double totalLost = 0.0;
  double totalSession = 0.0;
  int runs = 0;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      const auto dir = std::filesystem::temp_directory_path() / ("kestrel-kill-bench-" + std::to_string(getpid()));
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      new (handed) std::atomic<std::int64_t>(0);
      const pid_t pid = fork();
      if (pid == 0) {
        Record(dir, handed);
      }
      // The moment of the kill is chosen by the wall clock: the benchmark may wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      const auto frames = handed->load(std::memory_order_acquire);
      const auto records = ReadBack(dir / "session" / "session_eeg.h5");
      ++runs;
      totalSession += static_cast<double>(frames) / kRate;
      if (!records || static_cast<std::int64_t>(*records) > frames + kBlockFrames) {
        ++unreadable;
      } else {
        const double lost =
            std::max<double>(0.0, static_cast<double>(frames - static_cast<std::int64_t>(*records)) / kRate);
        maxLost = std::max(maxLost, lost);
        totalLost += lost;
      }
      std::filesystem::remove_all(dir);
    }
  }
  munmap(handed, sizeof(std::atomic<std::int64_t>));
  state.counters["unreadable"] = unreadable;
  state.counters["max_lost_s"] = maxLost;
  state.counters["mean_lost_s"] = runs > unreadable ? totalLost / (runs - unreadable) : 0.0;
  state.counters["mean_session_s"] = runs > 0 ? totalSession / runs : 0.0;
}

BENCHMARK(BM_KillWhileRecording)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
