// Event bus: events per second from one publisher to N subscribers on worker
// queues, and the time from FireEvent to the handler's call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "Include/Core/event_bus.h"

namespace {

using kestrel::event::Bus;
using kestrel::event::EEGTimeData;
using kestrel::event::Event;
using kestrel::event::Queue;

std::int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::filesystem::path BenchDirectory() {
  auto dir = std::filesystem::temp_directory_path() / "kestrel-event-bus-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

// One bus and N subscribers, each on a worker queue of its own. Every handler
// counts the delivery and keeps the publish-to-handler latency (the publisher
// puts its steady-clock time into the block's first time stamp).
class Subscribers {
 public:
  explicit Subscribers(int count) : bus_(BenchDirectory()) {
    latencies_.resize(count);
    for (int i = 0; i < count; ++i) {
      auto queue = std::make_shared<Queue>(bus_, "BenchQueue", std::filesystem::path(), nullptr, nullptr,
                                           std::chrono::seconds(1), nullptr);
      queue->Start();
      std::promise<void> started;
      queue->Post([&started] { started.set_value(); });
      started.get_future().wait();
      auto* samples = &latencies_[i];
      samples->reserve(1 << 20);
      bus_.Subscribe<Event::EEGData>(queue->GetThreadId(), this, [this, samples](auto block) {
        samples->push_back(SteadyNanoseconds() - block->timestamps.front());
        if (delivered_.fetch_add(1, std::memory_order_acq_rel) + 1 == target_.load(std::memory_order_acquire)) {
          delivered_.notify_all();
        }
      });
      queues_.push_back(std::move(queue));
    }
  }

  ~Subscribers() {
    for (const auto& queue : queues_) {
      queue->Stop();
    }
  }

  // Publishes `events` blocks, one every `spacing` (none: as fast as possible),
  // and waits until every subscriber has handled them.
  void PublishAndWait(int events, std::chrono::nanoseconds spacing = std::chrono::nanoseconds::zero()) {
    const std::int64_t start = delivered_.load();
    const std::int64_t target = start + static_cast<std::int64_t>(events) * static_cast<std::int64_t>(queues_.size());
    target_.store(target, std::memory_order_release);
    const auto first = std::chrono::steady_clock::now();
    for (int i = 0; i < events; ++i) {
      if (spacing.count() > 0) {
        std::this_thread::sleep_until(first + i * spacing);  // returns at once when behind
      }
      bus_.FireEvent<Event::EEGData>(std::make_shared<const EEGTimeData>(
          EEGTimeData{"bench-device", {{1.0f, 2.0f, 3.0f, 4.0f}}, {SteadyNanoseconds()}}));
    }
    for (std::int64_t now = delivered_.load(std::memory_order_acquire); now < target;
         now = delivered_.load(std::memory_order_acquire)) {
      delivered_.wait(now, std::memory_order_acquire);
    }
  }

  // Read after the queues have been stopped (every handler has run).
  std::vector<std::int64_t> AllLatencies() {
    for (const auto& queue : queues_) {
      queue->Stop();
    }
    std::vector<std::int64_t> all;
    for (const auto& samples : latencies_) {
      all.insert(all.end(), samples.begin(), samples.end());
    }
    std::sort(all.begin(), all.end());
    return all;
  }

 private:
  Bus bus_;
  std::vector<std::shared_ptr<Queue>> queues_;
  std::vector<std::vector<std::int64_t>> latencies_;
  std::atomic<std::int64_t> delivered_{0};
  std::atomic<std::int64_t> target_{0};
};

void ReportLatencies(benchmark::State& state, Subscribers& subscribers) {
  const auto all = subscribers.AllLatencies();
  if (all.empty()) {
    return;
  }
  state.counters["median_latency_us"] = static_cast<double>(all[all.size() / 2]) / 1000.0;
  state.counters["p99_latency_us"] = static_cast<double>(all[all.size() * 99 / 100]) / 1000.0;
}

// Throughput: batches of 1000 events fired as fast as possible; an iteration
// ends when every subscriber has handled the whole batch. items_per_second is
// events published (each reaches every subscriber).
void BM_EventsToSubscribers(benchmark::State& state) {
  constexpr int kBatch = 1000;
  Subscribers subscribers(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    subscribers.PublishAndWait(kBatch);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["deliveries_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kBatch * state.range(0)), benchmark::Counter::kIsRate);
  ReportLatencies(state, subscribers);
}
BENCHMARK(BM_EventsToSubscribers)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// Latency: one event at a time, the next only after every subscriber handled
// the previous one, so no queueing behind other events is measured.
void BM_PublishToHandlerLatency(benchmark::State& state) {
  Subscribers subscribers(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    subscribers.PublishAndWait(1);
  }
  ReportLatencies(state, subscribers);
}
BENCHMARK(BM_PublishToHandlerLatency)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Latency under a steady load: batches of 1000 events at the given rate
// (events per second) to four subscribers.
void BM_LatencyAtRate(benchmark::State& state) {
  constexpr int kBatch = 1000;
  Subscribers subscribers(4);
  const auto spacing = std::chrono::nanoseconds(1'000'000'000 / state.range(0));
  for (auto _ : state) {
    subscribers.PublishAndWait(kBatch, spacing);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  ReportLatencies(state, subscribers);
}
BENCHMARK(BM_LatencyAtRate)->Arg(1'000)->Arg(100'000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
