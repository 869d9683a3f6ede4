// One call of the client's update pump while a session is active and both the
// session EEG stream and the device EEG stream run at 24 channels and 500 Hz
// (the "sine" configuration), with the in-process server, on real time. The
// application calls Update every 20 ms on its UI thread; each iteration waits
// (untimed) for the next 20 ms tick, then times one Update.
// Target: under 1 ms per call on average.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Source/Utils/configs.h"
#include "client/client.h"
#include "client/client_private.h"
#include "client/device.h"
#include "client/device_locator.h"
#include "client/session.h"
#include "support/fake_recorder.h"
#include "support/fake_upload.h"

namespace {

namespace client = kestrel::client;

// The library's data folder of this run: a fresh temporary one, set before anything reads it.
const std::filesystem::path kDataFolder = [] {
  auto folder = std::filesystem::temp_directory_path() / ("client_update_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  return folder;
}();

nlohmann::json SineConfig24x500() {
  auto channels = nlohmann::json::array();
  for (int c = 0; c < 24; ++c) {
    channels.push_back(
        {{"channel", "Ch" + std::to_string(c + 1)},
         {"waves", nlohmann::json::array({{{"amplitude", 15}, {"frequency", 8 + c % 6}, {"phase", 0}}})}});
  }
  return {{"sampleRate", 500}, {"channels", std::move(channels)}};
}

kestrel::session::ServerServices Storage() {
  kestrel::session::ServerServices services;
  services.makeUploadQueue = [](const std::filesystem::path& dir, bool flag) {
    return std::make_unique<lumaro::test::FakeUploadQueue>(dir, flag);
  };
  services.makeUploader = [](kestrel::storage::UploadQueueService&, const std::filesystem::path&) {
    return std::make_unique<lumaro::test::FakeUploader>();
  };
  services.makeRecorder = [](const std::filesystem::path& folder) {
    return std::make_unique<lumaro::test::FakeRecorder>(folder);
  };
  return services;
}

template <class Done>
bool PumpUntil(client::Client& c, Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < limit) {
    c.Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

void BM_UpdateWithActiveSession24x500(benchmark::State& state) {
  kestrel::utils::Configs::Instance().Create("sine", SineConfig24x500());
  client::ScopedServerServices services(Storage);
  client::Client c(kDataFolder / "client", "bench");
  bool connected = false;
  c.GetOnConnectedEvent() = [&](client::Client&) { connected = true; };
  c.Connect("inproc://kestrel", "");
  if (!PumpUntil(c, [&] { return connected; })) {
    state.SkipWithError("not connected");
    return;
  }
  auto locator = c.ChooseDeviceType(kestrel::device::DeviceType::SinWave);
  std::optional<client::DeviceListResult> list;
  locator.GetOnDevicesEvent() = [&](client::DeviceLocator&, const client::DeviceListResult& r) { list = r; };
  locator.RequestDevices(1);
  if (!PumpUntil(c, [&] { return list.has_value(); }) || !list->has_value() || (*list)->empty()) {
    state.SkipWithError("no device listed");
    return;
  }
  auto device = locator.CreateDevice((*list)->front().id);
  std::size_t deviceSamples = 0;
  std::size_t sessionSamples = 0;
  device.GetOnEEGDataEvent() = [&](client::Device&, const client::EEGTimedData& d) {
    deviceSamples += d.timePoints.size();
  };
  device.Connect();
  PumpUntil(c, [&] { return device.IsConnected(); });
  device.SwitchMode(client::DeviceMode::signal);
  auto session = c.CreateSession(device);
  session.GetOnSessionEEGDataEvent() = [&](client::Session&, const client::EEGTimedData& d) {
    sessionSamples += d.timePoints.size();
  };
  session.Start();
  if (!PumpUntil(c, [&] { return sessionSamples > 0 && deviceSamples > 0; })) {
    state.SkipWithError("no streams");
    return;
  }

  deviceSamples = 0;
  sessionSamples = 0;
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    state.PauseTiming();
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
    state.ResumeTiming();
    c.Update();
  }
  const double seconds = static_cast<double>(state.iterations()) * 0.02;
  state.counters["device_Hz"] = static_cast<double>(deviceSamples) / seconds;
  state.counters["session_Hz"] = static_cast<double>(sessionSamples) / seconds;

  session.Stop();
  c.Disconnect();
  PumpUntil(c, [&] { return !c.IsConnected(); });
}

BENCHMARK(BM_UpdateWithActiveSession24x500)->Iterations(500)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
