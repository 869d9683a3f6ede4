// The productivity processor's share of a session step, measured in process
// with the tables sent on a session channel to a client end:
//  - ProductivityStep: one calibrated step: the NFB handler's alpha, beta and
//    theta on a spectrum of 24 channels of 500 Hz EEG (the first half in
//    artifact), the indices, the scan of the 6000 top fatigue values, the state
//    window with its baseline medians, the score, the minute aggregation and
//    the UserStateData sent.
// Reported: time per step and "rt_factor", the real-time factor at a 50 ms step
// (0.05 s / time per step). Target: at most 100 us per step (rt_factor >= 500).

#include <benchmark/benchmark.h>

#include "Source/Processors/productivity_data_proxy.h"
#include "processor_bench_world.h"
#include "productivity_generated.h"

namespace {

namespace processor = kestrel::core::processor;
using bench::MeasureSteps;
using bench::Spectrum;
using bench::World;
using kestrel::transport::InterfaceID;
using Proxy = processor::ProductivityDataProxy;

void Command(Proxy& proxy, std::int32_t command, const flatbuffers::FlatBufferBuilder* table = nullptr) {
  zmq::multipart_t message;
  message.add(kestrel::transport::MakeInt32Frame(command));
  message.add(table != nullptr ? kestrel::transport::MakeTableFrame(*table) : zmq::message_t());
  proxy.OnInterfaceDataReceived(InterfaceID::Productivity, message);
}

void ProductivityStep(benchmark::State& state) {
  World world("productivity_bench");
  Proxy proxy(world.session, world.provider, *world.bus.GetPendingQueue());
  flatbuffers::FlatBufferBuilder table;
  table.Finish(kestrel::transport::productivity::CreateInitializeRequestDataDirect(table, ""));
  Command(proxy, Proxy::kInitialize, &table);
  Command(proxy, Proxy::kStartBaselineCalibration);
  const auto psd = Spectrum(24, 500.0);
  // The first calibration: 99 values 0.3 s apart.
  for (int step = 0; step < 600 && proxy.GetHandler().IsCalibrating(); ++step) {
    world.clock.Advance(std::chrono::milliseconds(50));
    proxy.OnPSD(psd);
    world.Drain();
  }
  if (proxy.GetHandler().IsCalibrating()) {
    state.SkipWithError("the first calibration did not end");
    return;
  }

  MeasureSteps(state, world, 0.05, [&] { proxy.OnPSD(psd); });
}

// The activity tracker keeps every artifact mark (12 per band per step), so the
// step runs a fixed number of times, as the NFB benchmark does.
BENCHMARK(ProductivityStep)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
