// The emotions and physiological-states processors' share of a session step,
// measured in process with their tables sent on a session channel:
//  - EmotionsStep: one emotions step on a spectrum of 24 channels of 500 Hz EEG
//    (the NFB computation of "alpha", "beta" and "theta", the five adapted
//    scores, the pair limits, five command-2 messages and command 3);
//  - EmotionsWarmUpStep: the same during warm-up (percentiles and deviation of
//    each tracker's baseline), for comparison;
//  - PhysiologicalStatesStep: one calibrated states step on the same spectrum;
//  - ProcessorsStep: one 50 ms step of all six of the session's processors:
//    productivity (calibrated), NFB, emotions and physiological states on that
//    spectrum, plus 50 ms of PPG (5 samples, through the cardio processor and
//    the states processor's cardio handler) and of motion (5 samples).
// Reported: time per step and "rt_factor", the real-time factor at a 50 ms step.
// Targets: at most 50 us per emotions or states step and 0.3 ms per 50 ms step
// of all processors, under a tenth of the spectrum step itself (about 5 ms per
// 0.1 s at 24 x 500 Hz, spectral_bench).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Source/Processors/cardio_data_proxy.h"
#include "Source/Processors/emotions_data_proxy.h"
#include "Source/Processors/mems_data_proxy.h"
#include "Source/Processors/nfb_data_proxy.h"
#include "Source/Processors/physiological_states_data_proxy.h"
#include "Source/Processors/productivity_data_proxy.h"
#include "physiological_states_generated.h"
#include "processor_bench_world.h"
#include "productivity_generated.h"
#include "support/event_queue_sync.h"
#include "support/ppg_fixture.h"

namespace {

namespace processor = kestrel::core::processor;
using bench::World;
using kestrel::transport::InterfaceID;

constexpr double kStepSeconds = 0.05;

// 5 s Welch spectra of 24 channels at 500 Hz (251 bins) with relative theta,
// alpha and beta that differ a little from channel to channel; every fourth
// channel is an artifact.
std::shared_ptr<const kestrel::event::PSDEvent> EEGSpectrum() {
  constexpr std::size_t kChannels = 24;
  constexpr std::size_t kBins = 251;
  auto psd = std::make_shared<kestrel::event::PSDEvent>();
  psd->deviceId = "bench";
  psd->bandPowers.resize(5);
  for (std::size_t c = 0; c < kChannels; ++c) {
    const double shift = 0.005 * static_cast<double>(c % 5);
    const std::vector<double> relative{0.15, 0.2 - shift, 0.35 + shift, 0.1, 0.2};
    std::vector<double> frequencies(kBins);
    std::vector<double> power(kBins);
    for (std::size_t k = 0; k < kBins; ++k) {
      frequencies[k] = static_cast<double>(k);
      power[k] = 1e-11 / (1.0 + static_cast<double>(k));
    }
    psd->spectra.emplace_back(std::move(frequencies), std::move(power));
    for (std::size_t b = 0; b < 5; ++b) psd->bandPowers[b].push_back(relative[b] * 5e-10);
    psd->relativeBandPowers.push_back(relative);
    psd->artifacts.push_back(c % 4 == 0 ? 1 : 0);
  }
  psd->powerLimit = 1e-9;
  return psd;
}

zmq::multipart_t Command(std::int32_t command, const flatbuffers::FlatBufferBuilder* table = nullptr) {
  zmq::multipart_t message;
  message.add(kestrel::transport::MakeInt32Frame(command));
  message.add(table != nullptr ? kestrel::transport::MakeTableFrame(*table) : zmq::message_t());
  return message;
}

// The emotions processor initialised, trained and, unless `warmUp`, past its
// warm-up (99 spectra 0.3 s apart).
std::unique_ptr<processor::EmotionsDataProxy> MakeEmotions(World& world, bool warmUp,
                                                           const std::shared_ptr<const kestrel::event::PSDEvent>& psd) {
  auto proxy =
      std::make_unique<processor::EmotionsDataProxy>(world.session, world.provider, *world.bus.GetPendingQueue());
  proxy->OnInterfaceDataReceived(InterfaceID::Emotions, Command(processor::EmotionsDataProxy::kStartCalibration));
  if (!warmUp) {
    for (int i = 0; i < 99; ++i) {
      world.clock.Advance(std::chrono::milliseconds(300));
      proxy->OnPSD(psd);
      world.Drain();
    }
  }
  return proxy;
}

// The synthetic PPG in 32-sample blocks until the cardio handler is ready.
void MakeCardioReady(processor::PhysiologicalStatesDataProxy& proxy) {
  const auto values = lumaro::test::LoadPPGFixture().Values();
  std::int64_t us = 1'700'000'000'000'000;
  for (std::size_t i = 0; i + 32 <= values.size() && !proxy.GetCardioHandler().IsReady(); i += 32) {
    kestrel::event::EEGTimeData block;
    block.deviceId = "bench";
    for (std::size_t k = 0; k < 32; ++k, us += 10'000) {
      block.samples.push_back({values[i + k]});
      block.timestamps.push_back(us);
    }
    proxy.OnPPGData(block);
  }
}

// The physiological-states processor trained, with a successful individual
// NFB result, sub-band ratios, a ready cardio handler and full baselines.
std::unique_ptr<processor::PhysiologicalStatesDataProxy> MakeStates(
    World& world, const std::shared_ptr<const kestrel::event::PSDEvent>& psd) {
  auto proxy = std::make_unique<processor::PhysiologicalStatesDataProxy>(world.session, world.provider,
                                                                         *world.bus.GetPendingQueue());
  auto& queue = *world.bus.GetPendingQueue();
  lumaro::test::DrainThroughBus(world.bus, queue);
  flatbuffers::FlatBufferBuilder init;
  init.Finish(kestrel::transport::physiological_states::CreateInitializeRequestData(init, 60.0F));
  proxy->OnInterfaceDataReceived(InterfaceID::PhysiologicalStates,
                                 Command(processor::PhysiologicalStatesDataProxy::kInitialize, &init));
  proxy->OnInterfaceDataReceived(InterfaceID::PhysiologicalStates,
                                 Command(processor::PhysiologicalStatesDataProxy::kStartCalibration));
  const auto& uuid = world.session.GetUUID();
  auto outcome = std::make_shared<kestrel::event::IndividualNFBEvent>();
  outcome->sessionUuid = uuid;
  outcome->outcome = kestrel::nfb::IndividualNFBData{};
  world.bus.FireEvent<kestrel::event::Event::IndividualNFBReady>(outcome);
  world.bus.FireEvent<kestrel::event::Event::IndividualAlphaReady>(
      std::make_shared<const kestrel::event::IndividualAlphaEvent>(
          kestrel::event::IndividualAlphaEvent{uuid, 0.2F, 0.3F}));
  world.bus.FireEvent<kestrel::event::Event::IndividualBetaReady>(
      std::make_shared<const kestrel::event::IndividualBetaEvent>(
          kestrel::event::IndividualBetaEvent{uuid, 0.1F, 0.05F}));
  lumaro::test::DrainThroughBus(world.bus, queue);
  MakeCardioReady(*proxy);
  for (int i = 0; i < 99; ++i) {
    world.clock.Advance(std::chrono::milliseconds(300));
    proxy->OnPSD(psd);
  }
  world.Drain();
  if (!proxy->GetStatesHandler().IsCalibrated()) {
    throw std::runtime_error("the states handler did not calibrate");
  }
  return proxy;
}

void EmotionsStep(benchmark::State& state) {
  World world("session_processors_bench_emotions");
  const kestrel::utils::ScopedClock deviceClock(world.clock);
  const auto psd = EEGSpectrum();
  const auto proxy = MakeEmotions(world, false, psd);
  bench::MeasureSteps(
      state, world, kStepSeconds, [&] { proxy->OnPSD(psd); }, [&] { world.Drain(); });
}

void EmotionsWarmUpStep(benchmark::State& state) {
  World world("session_processors_bench_warm_up");
  const kestrel::utils::ScopedClock deviceClock(world.clock);
  const auto psd = EEGSpectrum();
  std::unique_ptr<processor::EmotionsDataProxy> proxy;
  std::chrono::duration<double> busy{0.0};
  std::int64_t steps = 0;
  for (auto _ : state) {
    // The baselines are full after 99 steps; a fresh proxy every 90 keeps them filling.
    if (steps++ % 90 == 0) proxy = MakeEmotions(world, true, psd);
    world.clock.Advance(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    proxy->OnPSD(psd);
    busy += std::chrono::steady_clock::now() - start;
    world.Drain();
  }
  if (state.iterations() > 0) {
    state.counters["us_per_step"] = busy.count() / static_cast<double>(state.iterations()) * 1e6;
  }
}

void PhysiologicalStatesStep(benchmark::State& state) {
  World world("session_processors_bench_states");
  const kestrel::utils::ScopedClock deviceClock(world.clock);
  const auto psd = EEGSpectrum();
  const auto proxy = MakeStates(world, psd);
  bench::MeasureSteps(
      state, world, kStepSeconds, [&] { proxy->OnPSD(psd); }, [&] { world.Drain(); });
}

void ProcessorsStep(benchmark::State& state) {
  World world("session_processors_bench_all");
  const kestrel::utils::ScopedClock deviceClock(world.clock);
  const auto psd = EEGSpectrum();
  // The productivity processor past its first calibration (99 values 0.3 s apart).
  using Productivity = processor::ProductivityDataProxy;
  Productivity productivity(world.session, world.provider, *world.bus.GetPendingQueue());
  flatbuffers::FlatBufferBuilder productivityTable;
  productivityTable.Finish(kestrel::transport::productivity::CreateInitializeRequestDataDirect(productivityTable, ""));
  productivity.OnInterfaceDataReceived(InterfaceID::Productivity,
                                       Command(Productivity::kInitialize, &productivityTable));
  productivity.OnInterfaceDataReceived(InterfaceID::Productivity, Command(Productivity::kStartBaselineCalibration));
  for (int step = 0; step < 600 && productivity.GetHandler().IsCalibrating(); ++step) {
    world.clock.Advance(std::chrono::milliseconds(50));
    productivity.OnPSD(psd);
    world.Drain();
  }
  if (productivity.GetHandler().IsCalibrating()) {
    state.SkipWithError("the productivity calibration did not end");
    return;
  }
  processor::NFBDataProxy nfb(world.session, world.provider, *world.bus.GetPendingQueue());
  for (const char* formula : {"alpha", "theta", "alpha / (alpha + theta)"}) nfb.GetHandler().AddFeedback(formula);
  nfb.GetHandler().Train();
  const auto emotions = MakeEmotions(world, false, psd);
  const auto states = MakeStates(world, psd);
  processor::CardioDataProxy cardio(world.session, world.provider, *world.bus.GetPendingQueue());
  cardio.OnInterfaceDataReceived(InterfaceID::Cardio, Command(processor::CardioDataProxy::kInitialize));
  processor::MEMSDataProxy motion(world.session, world.provider, *world.bus.GetPendingQueue());
  motion.OnInterfaceDataReceived(InterfaceID::MEMS, Command(processor::MEMSDataProxy::kStartStreaming));

  // 50 ms of PPG (100 Hz) and of motion, 5 samples each.
  const auto values = lumaro::test::LoadPPGFixture().Values();
  kestrel::event::EEGTimeData ppg;
  ppg.deviceId = "bench";
  kestrel::event::MEMSTimeData mems;
  std::int64_t us = 1'800'000'000'000'000;
  std::size_t at = 0;
  for (int i = 0; i < 5; ++i) mems.samples.push_back({{0.01F, 0.5F, 9.81F}, {0.1F, -0.1F, 0.2F}});
  mems.timePoints.assign(5, 0);

  const auto nextPPG = [&] {
    world.Drain();
    ppg.samples.clear();
    ppg.timestamps.clear();
    for (int k = 0; k < 5; ++k, us += 10'000, at = (at + 1) % values.size()) {
      ppg.samples.push_back({values[at]});
      ppg.timestamps.push_back(us);
    }
  };
  bench::MeasureSteps(
      state, world, kStepSeconds,
      [&] {
        productivity.OnPSD(psd);
        nfb.OnPSD(psd);
        emotions->OnPSD(psd);
        states->OnPSD(psd);
        cardio.OnPPGData(ppg);
        states->OnPPGData(ppg);
        motion.OnMEMSData(mems);
      },
      nextPPG);
}

// The NFB handler's activity tracker keeps every artifact mark, so the steps
// that run it run a fixed number of times.
BENCHMARK(EmotionsStep)->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(EmotionsWarmUpStep)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(PhysiologicalStatesStep)->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(ProcessorsStep)->Unit(benchmark::kMicrosecond)->Iterations(10000);

}  // namespace
