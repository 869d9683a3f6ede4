#pragma once

// A session's processor world for the processor benchmarks: a server session
// stand-in, a channel pair with the data provider on the server end, a bus
// whose pending queue stands for the session queue, a manual clock for both the
// monotonic time and the time stamps, and a spectrum of many channels.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "Include/Core/event_bus.h"
#include "Include/Core/queue_clock.h"
#include "Include/Utils/time.h"
#include "Source/Processors/processor_session.h"
#include "Source/Session/activity_tracker.h"
#include "Source/Session/protocol.h"
#include "Source/Session/session_connection.h"
#include "Source/Session/session_data_provider.h"

namespace bench {

class BenchSession final : public kestrel::core::processor::ProcessorSession {
 public:
  std::int64_t GetId() const override { return 0; }
  const std::string& GetUUID() const override { return uuid_; }
  kestrel::utils::TimePoint GetStartTime() const override { return {}; }
  spdlog::logger* GetLogger() override { return logger_.get(); }
  kestrel::session::ActivityTracker& GetActivityTracker() override { return activity; }
  std::filesystem::path GetDataDirectory() const override { return dataDirectory; }
  void MarkActivity(kestrel::utils::TimePoint, kestrel::session::ActivityMarker) override {}
  std::string GetCurrentDeviceId() override { return "bench"; }
  void RequestPSDCalculation(std::int64_t) override {}
  void AddNFBFunction(nlohmann::json) override {}
  void PostToPlatform(const std::string&, const std::string&, const std::string&, kestrel::network::RequestMethod,
                      std::string_view) override {}

  kestrel::session::ActivityTracker activity;
  std::filesystem::path dataDirectory;

 private:
  std::string uuid_ = "bench";
  std::shared_ptr<spdlog::logger> logger_ = std::make_shared<spdlog::logger>("bench");  // no sinks, info level
};

// `name` names the channel and the bus's temporary folder.
struct World {
  explicit World(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / name),
        context(std::make_shared<zmq::context_t>()),
        server(context, "bench"),
        client(context, "bench"),
        provider(server, "bench"),
        bus(dir) {
    session.dataDirectory = dir;
    server.Bind("inproc://" + name);
    client.Connect("inproc://" + name);
  }
  // Empties the client's end, so that sends never find it full.
  void Drain() {
    zmq::multipart_t message;
    while (client.ReceiveMultipart(message)) message.clear();
  }

  kestrel::event::ManualQueueClock clock;
  kestrel::event::ScopedQueueClock scopedClock{clock};
  kestrel::utils::ScopedClock scopedTime{clock};
  std::filesystem::path dir;
  std::shared_ptr<zmq::context_t> context;
  kestrel::session::SessionConnection server;
  kestrel::session::SessionConnection client;
  kestrel::session::SessionDataProvider provider;
  kestrel::event::Bus bus;
  BenchSession session;
};

// A Welch spectrum over 5 s with one-second segments (fs / 2 + 1 bins per
// channel); the first half of the channels are artifacts.
inline std::shared_ptr<const kestrel::event::PSDEvent> Spectrum(std::size_t channels, double fs) {
  auto psd = std::make_shared<kestrel::event::PSDEvent>();
  psd->deviceId = "bench";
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

// Runs `prepare` and then `step` once per iteration and reports the time of
// `step` alone as "us_per_step" and "rt_factor" (`stepSeconds` of device time
// / time per step); the clock moves by `stepSeconds` and the client end is
// emptied outside the measured part.
template <class Step, class Prepare>
void MeasureSteps(benchmark::State& state, World& world, double stepSeconds, Step&& step, Prepare&& prepare) {
  std::chrono::duration<double> busy{0.0};
  std::int64_t sent = 0;
  for (auto _ : state) {
    world.clock.Advance(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(stepSeconds)));
    prepare();
    const auto start = std::chrono::steady_clock::now();
    step();
    busy += std::chrono::steady_clock::now() - start;
    if (++sent % 256 == 0) world.Drain();
  }
  world.Drain();
  if (state.iterations() > 0) {
    const double perStep = busy.count() / static_cast<double>(state.iterations());
    state.counters["us_per_step"] = perStep * 1e6;
    state.counters["rt_factor"] = stepSeconds / perStep;
  }
}

template <class Step>
void MeasureSteps(benchmark::State& state, World& world, double stepSeconds, Step&& step) {
  MeasureSteps(state, world, stepSeconds, std::forward<Step>(step), [] {});
}

}  // namespace bench
