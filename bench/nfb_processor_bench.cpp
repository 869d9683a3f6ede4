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

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "Include/Core/event_bus.h"
#include "Include/Core/queue_clock.h"
#include "Source/Processors/mems_data_proxy.h"
#include "Source/Processors/nfb_data_proxy.h"
#include "Source/Session/activity_tracker.h"
#include "Source/Session/protocol.h"
#include "Source/Session/session_connection.h"
#include "Source/Session/session_data_provider.h"

namespace {

namespace processor = kestrel::core::processor;
using kestrel::transport::InterfaceID;

constexpr double kStepSeconds = 0.05;

class BenchSession final : public processor::ProcessorSession {
 public:
  std::int64_t GetId() const override { return 0; }
  const std::string& GetUUID() const override { return uuid_; }
  kestrel::utils::TimePoint GetStartTime() const override { return {}; }
  spdlog::logger* GetLogger() override { return logger_.get(); }
  kestrel::session::ActivityTracker& GetActivityTracker() override { return activity; }
  std::filesystem::path GetDataDirectory() const override { return std::filesystem::temp_directory_path(); }
  void MarkActivity(kestrel::utils::TimePoint, kestrel::session::ActivityMarker) override {}
  std::string GetCurrentDeviceId() override { return "bench"; }
  void RequestPSDCalculation(std::int64_t) override {}
  void AddNFBFunction(nlohmann::json) override {}
  void PostToPlatform(const std::string&, const std::string&, const std::string&, kestrel::network::RequestMethod,
                      std::string_view) override {}

  kestrel::session::ActivityTracker activity;

 private:
  std::string uuid_ = "bench";
  std::shared_ptr<spdlog::logger> logger_ = std::make_shared<spdlog::logger>("bench");  // no sinks, info level
};

// A session's processor world: a channel pair, the provider on the server end,
// a bus whose pending queue stands for the session queue, and a manual clock.
struct World {
  World()
      : dir(std::filesystem::temp_directory_path() / "nfb_processor_bench"),
        context(std::make_shared<zmq::context_t>()),
        server(context, "bench"),
        client(context, "bench"),
        provider(server, "bench"),
        bus(dir) {
    server.Bind("inproc://nfb_processor_bench");
    client.Connect("inproc://nfb_processor_bench");
  }
  // Empties the client's end, so that sends never find it full.
  void Drain() {
    zmq::multipart_t message;
    while (client.ReceiveMultipart(message)) message.clear();
  }

  kestrel::event::ManualQueueClock clock;
  kestrel::event::ScopedQueueClock scopedClock{clock};
  std::filesystem::path dir;
  std::shared_ptr<zmq::context_t> context;
  kestrel::session::SessionConnection server;
  kestrel::session::SessionConnection client;
  kestrel::session::SessionDataProvider provider;
  kestrel::event::Bus bus;
  BenchSession session;
};

std::shared_ptr<const kestrel::event::PSDEvent> Spectrum(std::size_t channels, double fs) {
  auto psd = std::make_shared<kestrel::event::PSDEvent>();
  psd->deviceId = "bench";
  // Welch over 5 s with one-second segments: fs / 2 + 1 bins per channel.
  const auto bins = static_cast<std::size_t>(fs / 2) + 1;
  psd->bandPowers.assign(5, std::vector<double>(channels, 2e-10));
  for (std::size_t c = 0; c < channels; ++c) {
    psd->spectra.push_back({std::vector<double>(bins, 1.0), std::vector<double>(bins, 1e-12)});
    psd->relativeBandPowers.push_back({0.1, 0.2, 0.4 + 0.01 * static_cast<double>(c), 0.1, 0.2});
    psd->artifacts.push_back(c < channels / 2 ? 1 : 0);
  }
  psd->powerLimit = 1e-9;
  return psd;
}

// Runs `step` once per iteration and reports its time alone (the clock moves
// and the client end is emptied outside the measured part).
template <class Step>
void MeasureSteps(benchmark::State& state, World& world, Step&& step) {
  std::chrono::duration<double> busy{0.0};
  std::int64_t sent = 0;
  for (auto _ : state) {
    world.clock.Advance(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    step();
    busy += std::chrono::steady_clock::now() - start;
    if (++sent % 256 == 0) world.Drain();
  }
  world.Drain();
  if (state.iterations() > 0) {
    const double perStep = busy.count() / static_cast<double>(state.iterations());
    state.counters["us_per_step"] = perStep * 1e6;
    state.counters["rt_factor"] = kStepSeconds / perStep;
  }
}

void NfbStep(benchmark::State& state) {
  World world;
  processor::NFBDataProxy proxy(world.session, world.provider, *world.bus.GetPendingQueue());
  auto& handler = proxy.GetHandler();
  for (const char* formula : {"alpha", "theta", "alpha / (alpha + theta)"}) handler.AddFeedback(formula);
  handler.Train();
  const auto psd = Spectrum(24, 500.0);

  MeasureSteps(state, world, [&] { proxy.OnPSD(psd); });
}

void MotionBlock(benchmark::State& state) {
  World world;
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

  MeasureSteps(state, world, [&] { proxy.OnMEMSData(block); });
}

// The activity tracker keeps every artifact mark (12 per formula per step), so
// the NFB step runs a fixed number of times.
BENCHMARK(NfbStep)->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(MotionBlock)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
