// The cardio processor's share of a session, measured in process with the
// tables sent on a session channel to a client end: one 32-sample PPG block
// (0.32 s at 100 Hz) through the CardioDataHandler with a full 180-s interval
// window, its Metrics table sent after the block (and the average every 0.1 s).
// Reported: time per block and "rt_factor" (0.32 s / time per block). Target:
// at most 100 us per block, a real-time factor of at least 3,000.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Source/Processors/cardio_data_proxy.h"
#include "processor_bench_world.h"

namespace {

namespace processor = kestrel::core::processor;

constexpr std::size_t kBlock = 32;
constexpr double kFs = 100.0;
constexpr double kBlockSeconds = static_cast<double>(kBlock) / kFs;

// A PPG at DC 0.002 with pulses of 0.0001 whose spacing swings between 0.7 and
// 0.8 s; sample n of an endless signal.
class SyntheticPPG {
 public:
  kestrel::event::EEGTimeData NextBlock() {
    kestrel::event::EEGTimeData block{"bench", {}, {}};
    for (std::size_t k = 0; k < kBlock; ++k, ++n_) {
      const double t = static_cast<double>(n_) / kFs;
      while (t > nextBeat_ + 0.4) {
        beat_ = nextBeat_;
        nextBeat_ += 0.75 + 0.05 * std::sin(static_cast<double>(++beats_) / 7.0);
      }
      const double pulse =
          std::exp(-0.5 * std::pow((t - beat_) / 0.1, 2)) + std::exp(-0.5 * std::pow((t - nextBeat_) / 0.1, 2));
      block.samples.push_back({static_cast<float>(0.002 + 0.0001 * pulse)});
      block.timestamps.push_back(kStartUs + static_cast<std::int64_t>(n_) * 10'000);
    }
    return block;
  }

 private:
  static constexpr std::int64_t kStartUs = 1'767'225'600'000'000;
  std::int64_t n_ = 0;
  std::int64_t beats_ = 0;
  double beat_ = -1.0;
  double nextBeat_ = 0.5;
};

void CardioBlock(benchmark::State& state) {
  bench::World world("cardio_bench");
  processor::CardioDataProxy proxy(world.session, world.provider, *world.bus.GetPendingQueue());
  zmq::multipart_t initialize;
  initialize.add(kestrel::transport::MakeInt32Frame(processor::CardioDataProxy::kInitialize));
  initialize.add(zmq::message_t());
  proxy.OnInterfaceDataReceived(kestrel::transport::InterfaceID::Cardio, initialize);

  // 200 s of signal: the interval window spans its full 180 s.
  SyntheticPPG ppg;
  for (int i = 0; i < static_cast<int>(200.0 / kBlockSeconds); ++i) {
    world.clock.Advance(std::chrono::milliseconds(320));
    proxy.OnPPGData(ppg.NextBlock());
    if (i % 128 == 0) world.Drain();
  }
  if (!proxy.GetHandler().IsReady()) {
    state.SkipWithError("the handler is not ready after 200 s of signal");
    return;
  }

  kestrel::event::EEGTimeData block;
  bench::MeasureSteps(
      state, world, kBlockSeconds, [&] { proxy.OnPPGData(block); }, [&] { block = ppg.NextBlock(); });
}

BENCHMARK(CardioBlock)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
