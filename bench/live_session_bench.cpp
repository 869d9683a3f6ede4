// A whole live session in process, on the manual clock: the simulated sine-wave
// device (24 channels at 500 Hz, 4 channels at 250 Hz, and 24 at 1000 Hz) through the device
// manager, the in-process server and its session with the spectral source (a
// step every 50 ms, as the NFB calibrator and an NFB processor at 50 ms ask),
// all six processors set going as a client would, the session recorder writing
// "session_eeg.h5", and the client pumping Update every 20 ms. After 10 s of
// warm-up, one simulated minute is measured. Uploads go to the tests' fake
// upload queue; nothing leaves the process. The simulated device gives no PPG
// or motion, so the cardio and motion processors wait idle.
// The bench thread waits for the device manager's, the session's and the
// server's queues at every tick (marker jobs, some through the bus), so each
// block reaches the client at the tick its newest sample falls due; those waits
// wake the queues more often than a live session would, so the figure is an
// upper bound. On the
// 20 ms ticks the 50 ms spectral repetition runs a little late and so less
// often than 20 times a second ("spectral_steps_per_s" says how often).
// Reported: "cpu_pct", the CPU time of every thread of the process per second
// of EEG in percent of one core; "wakeups_per_s", the context switches of the
// process's threads a second over the measured minute (from
// /proc/self/task/*/status), and "wakeups_per_s_<thread name>" each thread's
// (threads of one name summed, the bench's own main thread among them);
// "hops_per_block", the hand-offs between threads each EEG block of the device
// makes in the library on its way to the client: the bus's deliveries of it to
// the queues of the session and its writer (the bench's own queue left out) and
// the session's message to the client, per block the device published;
// "jobs_per_s_<queue>", the jobs the device manager's, the server's and the
// session's queues ran a second (beside their wake-ups: jobs taken in one wake-up
// share it); "spectral_steps_per_s"; "peak_rss_growth_MB",
// the growth of the peak resident memory over the process's size when the
// session began; "eeg_latency_p50_ms", "eeg_latency_p99_ms" and "eeg_latency_max_ms", from the newest
// sample of a processed block to the client's EEG callback, over the measured
// minute (after the first spectrum); "eeg_blocks_per_s"; "start_latency_max_ms",
// the worst of the same latency from the session's first block through the
// warm-up (the session's set-up and the first spectrum, in the fifth second, fall
// there; the library's data folder is fresh, so it holds no FFT wisdom yet);
// on the system clocks "start_update_max_ms", the longest client Update from
// the connection through the warm-up (the in-process server's jobs run in it),
// and "session_start_ms", from the session's start request to the client's
// seeing it active, and "first_block_ms", from that request to the session's
// first EEG block at the client (the session's set-up, its transforms' planning
// among it, comes before its first block).
// Targets: at most 2 % of one core at 24 x 500 Hz and 0.3 % at 4 x 250 Hz,
// and less than 30 MB of memory beyond the start (also at 24 x 1000 Hz).
// With LIVE_REAL_TIME set in the environment the same session runs on the
// system clocks instead, one real minute after 10 s of warm-up, the client
// pumping every 20 ms and nothing waiting on the queues: the threads then wake
// as they would for a user. The sine-wave device then hands each block over when
// its newest sample falls due (40 ms of samples a block), as late as its
// thread's wake-up.
// LIVE_PUMP_MS sets the client's pump period on the system clocks (default 20;
// 1 for a client that pumps every millisecond; 0 for a client that pumps when its
// event descriptor is readable and every 250 ms, as the application does); the warm-up and the measured
// minute keep their lengths. On either clock "first_30s_latency_p99_ms" and
// "first_30s_latency_max_ms" give the same latency over every block from the
// session's first through 30 s after its start request (the set-up and the first
// spectrum among them); "worst_latency_at_s" says when the worst block of the
// run reached the client, in seconds from that request. On the system clocks
// "first_30s_device_hop_p99_ms" and "first_30s_device_hop_max_ms" give, over the
// same blocks, the part of that road from the newest sample to a job on a queue
// of the bench's own that takes the device's blocks from the bus as the session's
// queue does (the sample's age at hand-over and one thread's wake-up); the rest
// is the session's work and the client's pump.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Include/Core/queue_clock.h"
#include "Source/Devices/device_manager.h"
#include "Source/Processors/cardio_data_proxy.h"
#include "Source/Processors/emotions_data_proxy.h"
#include "Source/Processors/mems_data_proxy.h"
#include "Source/Processors/nfb_data_proxy.h"
#include "Source/Processors/physiological_states_data_proxy.h"
#include "Source/Processors/productivity_data_proxy.h"
#include "Source/Session/protocol.h"
#include "Source/Session/server.h"
#include "Source/Session/server_session.h"
#include "Source/Utils/configs.h"
#include "client/client.h"
#include "client/client_private.h"
#include "client/device.h"
#include "client/device_locator.h"
#include "client/nfb_calibrator.h"
#include "client/session.h"
#include "client/session_private.h"
#include "nfb_generated.h"
#include "physiological_states_generated.h"
#include "productivity_generated.h"
#include "support/event_queue_sync.h"
#include "support/fake_upload.h"

namespace {

namespace client = kestrel::client;
namespace processor = kestrel::core::processor;
using kestrel::transport::InterfaceID;

constexpr auto kTick = std::chrono::milliseconds(20);
constexpr auto kWarmUp = std::chrono::seconds(10);
constexpr auto kMeasured = std::chrono::seconds(60);
constexpr auto kFromStart = std::chrono::seconds(30);

// The client's pump period: kTick, or LIVE_PUMP_MS milliseconds on the system clocks.
std::chrono::milliseconds PumpPeriod(bool realTime) {
  const char* text = std::getenv("LIVE_PUMP_MS");
  if (!realTime || text == nullptr) return kTick;
  const long ms = std::strtol(text, nullptr, 10);
  return ms > 0 ? std::chrono::milliseconds(ms) : kTick;
}

// The library's data folder of this run: a fresh temporary one, set before anything reads it.
const std::filesystem::path kDataFolder = [] {
  auto folder = std::filesystem::temp_directory_path() / ("live_session_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  return folder;
}();
const std::filesystem::path kClientFolder = kDataFolder / "client";

nlohmann::json SineConfig(int channels, int rate) {
  auto list = nlohmann::json::array();
  for (int c = 0; c < channels; ++c) {
    list.push_back({{"channel", "Ch" + std::to_string(c + 1)},
                    {"waves", nlohmann::json::array({{{"amplitude", 15}, {"frequency", 8 + c % 6}, {"phase", 0}},
                                                     {{"amplitude", 4}, {"frequency", 20 + c % 5}, {"phase", c}}})}});
  }
  return {{"sampleRate", rate}, {"channels", std::move(list)}};
}

// The library's recorder; the tests' fake upload queue and uploader.
kestrel::session::ServerServices Services() {
  kestrel::session::ServerServices services;
  services.makeUploadQueue = [](const std::filesystem::path& dir, bool flag) {
    return std::make_unique<lumaro::test::FakeUploadQueue>(dir, flag);
  };
  services.makeUploader = [](kestrel::storage::UploadQueueService&, const std::filesystem::path&) {
    return std::make_unique<lumaro::test::FakeUploader>();
  };
  return services;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The value of a "VmRSS:" or "VmHWM:" line of /proc/self/status in MB.
double StatusMegabytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
  }
  return 0.0;
}

// The context switches (voluntary and not) of every thread of the process so far,
// summed by thread name: each voluntary switch is a wake-up once the thread sleeps.
std::map<std::string, std::int64_t> ThreadSwitches() {
  std::map<std::string, std::int64_t> switches;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
        if (line.rfind(key, 0) == 0) switches[name] += std::strtoll(line.c_str() + std::strlen(key), nullptr, 10);
      }
    }
  }
  return switches;
}

// Starts the peak resident size (VmHWM) again from the current size.
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The manual clock of a run that is not in real time, installed before the client is made.
struct ManualClocks {
  kestrel::event::ManualQueueClock clock{kestrel::utils::FromTicks(17'672'256'000'000'000)};
  kestrel::event::ScopedQueueClock queueClock{clock};
  kestrel::utils::ScopedClock timeClock{clock};
};

class LiveSession {
 public:
  LiveSession(int channels, int rate, bool realTime) : manual_(MaybeManual(realTime)), pump_(PumpPeriod(realTime)) {
    // The store of the client's own folder: before the first session's server has
    // named it, Instance() would answer another folder and the source would keep its
    // default shape.
    kestrel::utils::Configs::For(kClientFolder).Create("sine", SineConfig(channels, rate));
  }

  // Advances one 20 ms tick; the session's queue runs the EEG the bus handed
  // it, then what fell due (the spectral step), then the processors' share of
  // the spectrum; the server's queue runs what fell due; the client pumps once.
  void Tick() {
    if (!manual_) {
      next_ += pump_;
      if (WaitsOnDescriptor()) {
        PumpOnDescriptorUntil(next_);
        return;
      }
      std::this_thread::sleep_until(next_);
      TimedUpdate();
      return;
    }
    manual_->clock.Advance(kTick);
    if (auto* server = client_.GetImpl()->GetServer()) {
      // The device's blocks that fell due by now first, so that the session
      // takes them at this tick.
      if (auto* devices = dynamic_cast<kestrel::device::DeviceManager*>(&server->GetDeviceManager())) {
        if (const auto& queue = devices->GetQueue()) lumaro::test::Flush(*queue);
      }
      if (const auto& queue = server->GetServerQueue()) lumaro::test::Flush(*queue);
      if (const auto queue = sessionQueue_.lock(); queue && queue->IsWorker()) {
        lumaro::test::FlushThroughBus(server->GetBus(), queue->GetThreadId());
        lumaro::test::Flush(*queue);
        lumaro::test::FlushThroughBus(server->GetBus(), queue->GetThreadId());
      }
    }
    client_.Update();
  }

  template <class Done>
  bool TickUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(40)) {
    for (std::int64_t i = 0; i < limit / pump_ && !done(); ++i) Tick();
    return done();
  }

  std::chrono::milliseconds Pump() const { return pump_; }

  // The jobs each of the library's queues has run so far (a block's hops among them).
  std::map<std::string, std::uint64_t> QueueJobs() {
    std::map<std::string, std::uint64_t> jobs;
    auto* server = client_.GetImpl()->GetServer();
    if (server == nullptr) return jobs;
    if (auto* devices = dynamic_cast<kestrel::device::DeviceManager*>(&server->GetDeviceManager())) {
      if (const auto& queue = devices->GetQueue()) jobs["DMQueue"] = queue->GetRunCount();
    }
    if (const auto& queue = server->GetServerQueue()) jobs["ServerQueue"] = queue->GetRunCount();
    if (const auto queue = sessionQueue_.lock()) jobs["SessionQueue"] = queue->GetRunCount();
    return jobs;
  }

  // The jobs the bench's own queue has run: the device's blocks it took from the bus.
  std::uint64_t BenchDeliveries() const { return hopQueue_ ? hopQueue_->GetRunCount() : 0; }

  // LIVE_PUMP_MS=0 on the system clocks: the client pumps when its event
  // descriptor is readable and every 250 ms for the heartbeats, as the application does.
  // Read once: the pump asks at every tick.
  static bool WaitsOnDescriptor() {
    static const bool waits = [] {
      const char* text = std::getenv("LIVE_PUMP_MS");
      return text != nullptr && std::strtol(text, nullptr, 10) == 0;
    }();
    return waits;
  }

  void TimedUpdate() {
    const auto start = std::chrono::steady_clock::now();
    client_.Update();
    longestUpdate_ = std::max(longestUpdate_, std::chrono::steady_clock::now() - start);
  }

  // Waits, pumping as above, until a wake-up at or after `end` (the thread is woken
  // by the descriptor and the heartbeat alone, never by `end`).
  void PumpOnDescriptorUntil(std::chrono::steady_clock::time_point end) {
    if (descriptor_ < 0) descriptor_ = client_.GetImpl()->GetEventDescriptor();
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
      const auto wait =
          std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(nextHeartbeat_ - now).count());
      pollfd item{descriptor_, POLLIN, 0};
      const bool readable = ::poll(&item, 1, static_cast<int>(wait)) > 0;
      const bool heartbeat = std::chrono::steady_clock::now() >= nextHeartbeat_;
      if (heartbeat) nextHeartbeat_ += std::chrono::milliseconds(250);
      if (readable || heartbeat) TimedUpdate();
    }
  }

  // Connects, starts the device and the session and sets every processor going.
  std::optional<std::string> Start() {
    bool connected = false;
    client_.GetOnConnectedEvent() = [&](client::Client&) { connected = true; };
    client_.Connect("inproc://kestrel", "");
    if (!TickUntil([&] { return connected; })) return "not connected";
    if (!manual_) WatchDeviceBlocks();
    locator_.emplace(client_.ChooseDeviceType(kestrel::device::DeviceType::SinWave));
    std::optional<client::DeviceListResult> list;
    locator_->GetOnDevicesEvent() = [&](client::DeviceLocator&, const client::DeviceListResult& r) { list = r; };
    locator_->RequestDevices(1);
    if (!TickUntil([&] { return list.has_value(); }) || !list->has_value() || (*list)->empty()) return "no device";
    device_.emplace(locator_->CreateDevice((*list)->front().id));
    device_->Connect();
    if (!TickUntil([&] { return device_->IsConnected(); })) return "device not connected";
    device_->SwitchMode(client::DeviceMode::signal);
    session_.emplace(client_.CreateSession(*device_, false, true));
    session_->GetOnSessionEEGDataEvent() = [this](client::Session&, const client::EEGTimedData& data) {
      if (data.timePoints.empty()) return;
      if (firstBlockMs == 0.0) {
        firstBlockMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - starting_).count();
      }
      onEEG(data.timePoints.back());
    };
    starting_ = std::chrono::steady_clock::now();
    startTicks = kestrel::utils::ToTicks(kestrel::utils::Now());
    session_->Start();
    if (!TickUntil([&] { return session_->IsActive(); })) return "session not active";
    sessionStartMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - starting_).count();
    // Read once the server has made it; the server's queue has flushed since.
    for (const auto& [id, session] : Server().GetSessions()) sessionQueue_ = session->GetQueue();
    calibrator_.emplace(*session_);

    auto* channel = session_->GetImpl();
    const auto send = [&](InterfaceID id, std::int32_t command, const flatbuffers::FlatBufferBuilder* table = nullptr) {
      auto message = kestrel::transport::MakeSessionData(
          id, command, table != nullptr ? kestrel::transport::MakeTableFrame(*table) : zmq::message_t());
      return channel->SendOnChannel(message);
    };
    using Productivity = processor::ProductivityDataProxy;
    flatbuffers::FlatBufferBuilder productivity;
    productivity.Finish(kestrel::transport::productivity::CreateInitializeRequestDataDirect(productivity, ""));
    send(InterfaceID::Productivity, Productivity::kInitialize, &productivity);
    send(InterfaceID::Productivity, Productivity::kStartBaselineCalibration);

    using NFB = processor::NFBDataProxy;
    flatbuffers::FlatBufferBuilder nfb;
    nfb.Finish(kestrel::transport::nfb::CreateInitializeRequestData(nfb, 0.05F));
    send(InterfaceID::NFB, NFB::kInitialize, &nfb);
    for (const char* formula : {"alpha", "theta", "alpha / (alpha + theta)"}) {
      flatbuffers::FlatBufferBuilder feedback;
      feedback.Finish(kestrel::transport::nfb::CreateAddFeedbackRequestData(
          feedback, kestrel::transport::nfb::CreateFeedbackFunctionDataDirect(feedback, formula)));
      send(InterfaceID::NFB, NFB::kAddFeedback, &feedback);
    }

    send(InterfaceID::Emotions, processor::EmotionsDataProxy::kStartCalibration);
    using States = processor::PhysiologicalStatesDataProxy;
    flatbuffers::FlatBufferBuilder states;
    states.Finish(kestrel::transport::physiological_states::CreateInitializeRequestData(states, 60.0F));
    send(InterfaceID::PhysiologicalStates, States::kInitialize, &states);
    send(InterfaceID::PhysiologicalStates, States::kStartCalibration);
    send(InterfaceID::Cardio, processor::CardioDataProxy::kInitialize);
    send(InterfaceID::MEMS, processor::MEMSDataProxy::kStartStreaming);

    // Spectra from the sixth second on; the NFB processor can be trained then.
    bool ready = false;
    calibrator_->GetOnCalibratorReadyEvent() = [&](client::NFBCalibrator&) { ready = true; };
    if (!TickUntil([&] { return ready; })) return "no spectra";
    send(InterfaceID::NFB, NFB::kTrain);
    return std::nullopt;
  }

  void Stop() {
    if (hopQueue_) {
      Server().GetBus().Unsubscribe<kestrel::event::Event::EEGData>(hopQueue_->GetThreadId(), this);
      hopQueue_->Stop();
    }
    bool stopped = false;
    session_->GetOnSessionStoppedEvent() = [&](client::Session&) { stopped = true; };
    session_->Stop();
    TickUntil([&] { return stopped; });
    bool disconnected = false;
    client_.GetOnDisconnectedEvent() = [&](client::Client&, client::DisconnectReason) { disconnected = true; };
    client_.Disconnect();
    TickUntil([&] { return disconnected; });
  }

  kestrel::session::Server& Server() { return *client_.GetImpl()->GetServer(); }

  // The longest client Update on the system clocks so far (the in-process
  // server's jobs, the session's set-up among them, run inside it), and a fresh start.
  double TakeLongestUpdateMs() {
    const double ms = std::chrono::duration<double, std::milli>(longestUpdate_).count();
    longestUpdate_ = {};
    return ms;
  }

  // From the session's start request to the client's seeing it active, in
  // milliseconds of the steady clock (on the manual clock only the bench's own work).
  double sessionStartMs = 0.0;
  // From the same request to the session's first EEG block at the client.
  double firstBlockMs = 0.0;
  // The session's start request on the library's clock, in 100 ns ticks.
  std::atomic<std::int64_t> startTicks{0};

  // Newest sample to the bench's own queue, in milliseconds, for every device
  // block within 30 s of the session's start request (system clocks only).
  std::vector<double> TakeDeviceHops() {
    std::lock_guard lock(hopMutex_);
    return std::move(hops_);
  }

  // Called on the bench thread with the newest time point of every processed
  // EEG block that reaches the client.
  std::function<void(std::int64_t)> onEEG = [](std::int64_t) {};

 private:
  static std::optional<ManualClocks> MaybeManual(bool realTime) {
    if (realTime) return std::nullopt;
    return std::optional<ManualClocks>(std::in_place);
  }

  // Takes the device's blocks from the bus on a worker queue of the bench's own.
  void WatchDeviceBlocks() {
    auto& bus = Server().GetBus();
    hopQueue_ = std::make_shared<kestrel::event::Queue>(bus, "BenchBlocks", kDataFolder, nullptr, nullptr,
                                                        std::chrono::nanoseconds(0), nullptr);
    hopQueue_->Start();
    std::promise<kestrel::event::ThreadId> started;
    auto id = started.get_future();
    hopQueue_->Post([&] { started.set_value(hopQueue_->GetThreadId()); });
    bus.Subscribe<kestrel::event::Event::EEGData>(
        id.get(), this, [this](std::shared_ptr<const kestrel::event::EEGTimeData> data) {
          if (data->timestamps.empty() || startTicks == 0) return;
          const std::int64_t now = kestrel::utils::ToTicks(kestrel::utils::Now());
          if (now - startTicks > kFromStartTicks) return;
          const double ms = static_cast<double>(now - data->timestamps.back() * 10) / 1e4;
          std::lock_guard lock(hopMutex_);
          hops_.push_back(ms);
        });
  }

  static constexpr std::int64_t kFromStartTicks =
      std::chrono::duration_cast<std::chrono::microseconds>(kFromStart).count() * 10;

  std::optional<ManualClocks> manual_;
  std::shared_ptr<kestrel::event::Queue> hopQueue_;
  std::mutex hopMutex_;
  std::vector<double> hops_;
  std::chrono::milliseconds pump_;
  std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point nextHeartbeat_ = next_;
  int descriptor_ = -1;
  client::ScopedServerServices services_{Services};
  client::Client client_{kClientFolder, "bench"};
  std::optional<client::DeviceLocator> locator_;
  std::optional<client::Device> device_;
  std::optional<client::Session> session_;
  std::optional<client::NFBCalibrator> calibrator_;
  std::weak_ptr<kestrel::event::Queue> sessionQueue_;
  std::chrono::steady_clock::duration longestUpdate_{};
  std::chrono::steady_clock::time_point starting_;
};

void LiveSessionMinute(benchmark::State& state) {
  const auto channels = static_cast<int>(state.range(0));
  const auto rate = static_cast<int>(state.range(1));
  const bool realTime = std::getenv("LIVE_REAL_TIME") != nullptr;
  for (auto _ : state) {
    const double rssStart = StatusMegabytes("VmRSS:");
    ResetPeakRss();
    LiveSession live(channels, rate, realTime);
    // Newest sample to the client's EEG callback (time points in microseconds,
    // or in 100 ns ticks), in milliseconds, into `into`.
    // Also into `fromStart` while within 30 s of the session's start request.
    std::vector<double> fromStart;
    // The worst latency of the run and when it came, in seconds from the start request.
    double worstMs = 0.0;
    double worstAtSeconds = 0.0;
    const auto latencyInto = [&](std::vector<double>& into) {
      return [target = &into, &fromStart, &live, &worstMs, &worstAtSeconds](std::int64_t newest) {
        const std::int64_t now = kestrel::utils::ToTicks(kestrel::utils::Now());
        const std::int64_t newestTicks = newest > 10'000'000'000'000'000 ? newest : newest * 10;
        const double ms = static_cast<double>(now - newestTicks) / 1e4;
        target->push_back(ms);
        if (ms > worstMs) {
          worstMs = ms;
          worstAtSeconds = static_cast<double>(now - live.startTicks) / 1e7;
        }
        if (now - live.startTicks <= std::chrono::duration_cast<std::chrono::microseconds>(kFromStart).count() * 10) {
          fromStart.push_back(ms);
        }
      };
    };
    // From the session's first block through the warm-up: the set-up, the first spectrum.
    std::vector<double> startLatencies;
    live.onEEG = latencyInto(startLatencies);
    if (auto error = live.Start()) {
      state.SkipWithError(error->c_str());
      return;
    }
    auto& bus = live.Server().GetBus();
    std::int64_t spectra = 0;
    int marker = 0;
    bus.Subscribe<kestrel::event::Event::PSDReady>(bus.GetOwnerThreadId(), &marker, [&](auto) { ++spectra; });
    for (std::int64_t i = 0; i < kWarmUp / live.Pump(); ++i) live.Tick();
    const double startUpdateMs = live.TakeLongestUpdateMs();

    spectra = 0;
    // The blocks of the measured minute, long after the first spectrum.
    std::vector<double> latencies;
    live.onEEG = latencyInto(latencies);
    const auto jobsStart = live.QueueJobs();
    const std::uint64_t publishedStart = bus.GetPublishedCount<kestrel::event::Event::EEGData>();
    const std::uint64_t deliveredStart = bus.GetDeliveredCount<kestrel::event::Event::EEGData>();
    const std::uint64_t benchStart = live.BenchDeliveries();
    const auto switchesStart = ThreadSwitches();
    const double cpuStart = CpuSeconds();
    for (std::int64_t i = 0; i < kMeasured / live.Pump(); ++i) live.Tick();
    const double cpu = CpuSeconds() - cpuStart;
    const auto switchesEnd = ThreadSwitches();
    const auto jobsEnd = live.QueueJobs();
    const std::uint64_t published = bus.GetPublishedCount<kestrel::event::Event::EEGData>() - publishedStart;
    const std::uint64_t delivered = bus.GetDeliveredCount<kestrel::event::Event::EEGData>() - deliveredStart -
                                    (live.BenchDeliveries() - benchStart);
    live.onEEG = [](std::int64_t) {};
    const double eegSeconds = std::chrono::duration<double>(kMeasured).count();

    // Wake-ups a second, per thread name and in all (threads alive at both ends).
    double wakeUps = 0.0;
    for (const auto& [name, end] : switchesEnd) {
      const auto start = switchesStart.find(name);
      if (start == switchesStart.end()) continue;
      const double perSecond = static_cast<double>(end - start->second) / eegSeconds;
      wakeUps += perSecond;
      state.counters["wakeups_per_s_" + name] = perSecond;
    }
    state.counters["wakeups_per_s"] = wakeUps;
    for (const auto& [name, end] : jobsEnd) {
      if (const auto start = jobsStart.find(name); start != jobsStart.end()) {
        state.counters["jobs_per_s_" + name] = static_cast<double>(end - start->second) / eegSeconds;
      }
    }

    state.counters["cpu_pct"] = 100.0 * cpu / eegSeconds;
    state.counters["spectral_steps_per_s"] = static_cast<double>(spectra) / eegSeconds;
    state.counters["peak_rss_growth_MB"] = StatusMegabytes("VmHWM:") - rssStart;
    if (!latencies.empty()) {
      std::sort(latencies.begin(), latencies.end());
      state.counters["eeg_latency_p50_ms"] = latencies[latencies.size() / 2];
      state.counters["eeg_latency_p99_ms"] = latencies[latencies.size() * 99 / 100];
      state.counters["eeg_latency_max_ms"] = latencies.back();
      state.counters["eeg_blocks_per_s"] = static_cast<double>(latencies.size()) / eegSeconds;
    }
    if (published > 0) {
      // The library's deliveries of each block to a queue of another thread,
      // and its message from the session to the client.
      state.counters["hops_per_block"] =
          static_cast<double>(delivered + latencies.size()) / static_cast<double>(published);
    }
    if (realTime) {
      state.counters["start_update_max_ms"] = startUpdateMs;
      state.counters["session_start_ms"] = live.sessionStartMs;
      state.counters["first_block_ms"] = live.firstBlockMs;
    }
    state.counters["worst_latency_at_s"] = worstAtSeconds;
    if (!fromStart.empty()) {
      std::sort(fromStart.begin(), fromStart.end());
      state.counters["first_30s_latency_p99_ms"] = fromStart[fromStart.size() * 99 / 100];
      state.counters["first_30s_latency_max_ms"] = fromStart.back();
    }
    if (auto hops = live.TakeDeviceHops(); !hops.empty()) {
      std::sort(hops.begin(), hops.end());
      state.counters["first_30s_device_hop_p99_ms"] = hops[hops.size() * 99 / 100];
      state.counters["first_30s_device_hop_max_ms"] = hops.back();
    }
    if (!startLatencies.empty()) {
      state.counters["start_latency_max_ms"] = *std::max_element(startLatencies.begin(), startLatencies.end());
    }
    bus.Unsubscribe<kestrel::event::Event::PSDReady>(bus.GetOwnerThreadId(), &marker);
    live.Stop();
  }
}

BENCHMARK(LiveSessionMinute)
    ->ArgNames({"channels", "fs"})
    ->Args({4, 250})
    ->Args({24, 500})
    ->Args({24, 1000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
