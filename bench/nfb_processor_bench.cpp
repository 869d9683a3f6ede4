// The processors' share of a session step, measured in process with the table
// sent on a session channel to a client end:
//  - NfbStep: one NFB computation with three formulas on a spectrum of 24
//    channels of 500 Hz EEG in which the first half of the channels are
//    artifacts (the walk marks them all), quality, and the UserStateData sent;
//  - MotionBlock: one 32-sample motion block turned into MEMSTimedData and sent.
// Reported: time per step and "rt_factor", the real-time factor at a 50 ms step
// (0.05 s / time per step). Targets: at most 50 us per NFB step and 20 us per
// motion block, small beside the spectrum step itself (about 5 ms per 0.1 s at
// 24 x 500 Hz, spectral_bench).

#include <benchmark/benchmark.h>

#include "Source/Processors/mems_data_proxy.h"
#include "Source/Processors/nfb_data_proxy.h"
#include "processor_bench_world.h"

namespace {

namespace processor = kestrel::core::processor;
using bench::MeasureSteps;
using bench::Spectrum;
using bench::World;
using kestrel::transport::InterfaceID;

void NfbStep(benchmark::State& state) {
  World world("nfb_processor_bench");
  processor::NFBDataProxy proxy(world.session, world.provider, *world.bus.GetPendingQueue());
  auto& handler = proxy.GetHandler();
  for (const char* formula : {"alpha", "theta", "alpha / (alpha + theta)"}) handler.AddFeedback(formula);
  handler.Train();
  const auto psd = Spectrum(24, 500.0);

  MeasureSteps(state, world, 0.05, [&] { proxy.OnPSD(psd); });
}

void MotionBlock(benchmark::State& state) {
  World world("nfb_processor_bench");
  processor::MEMSDataProxy proxy(world.session, world.provider, *world.bus.GetPendingQueue());
  zmq::multipart_t start;
  start.add(kestrel::transport::MakeInt32Frame(processor::MEMSDataProxy::kStartStreaming));
  start.add(zmq::message_t());
  proxy.OnInterfaceDataReceived(InterfaceID::MEMS, start);

  kestrel::event::MEMSTimeData block;
  for (int i = 0; i < 32; ++i) {
    const float v = 0.01F * static_cast<float>(i);
    block.samples.push_back({{v, 0.5F + v, 9.81F}, {0.1F, -v, 0.2F}});
    block.timePoints.push_back(17'000'000'000'000'000 + i * 100'000);
  }

  MeasureSteps(state, world, 0.05, [&] { proxy.OnMEMSData(block); });
}

// The activity tracker keeps every artifact mark (12 per formula per step), so
// the NFB step runs a fixed number of times.
BENCHMARK(NfbStep)->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(MotionBlock)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
