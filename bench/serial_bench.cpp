// The serial transport over a pseudo-terminal with a scripted peer.
// - Request-reply round trips: a 14-byte request answered by 1 KiB, as the
//   amplifier is polled. Target: at least 2,000 per second (it polls every 20 ms).
// - Streamed bytes to one subscriber. Target: at least 1 MB/s, ten times the
//   line rate at 921,600 baud.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/transport/serial/sp_device.h"
#include "support/pty_peer.h"

namespace {

using lumaro::test::Bytes;
using lumaro::test::PtyPeer;
using TsDevice::SerialPortUSB::DeviceId;
using TsDevice::SerialPortUSB::SPDevice;

void BM_RequestReplyRoundTrip(benchmark::State& state) {
  PtyPeer peer;
  const Bytes reply(1024, 0x42);
  peer.setScript(14, [&](const Bytes&) { return std::vector<Bytes>{reply}; });
  SPDevice device(DeviceId(0x10C4, 0xEA60, peer.slavePath(), "bench"));
  device.setBaudRate(921600);
  const auto channel = device.channels().front();
  const Bytes request(14, 0x5A);
  Bytes out;
  out.reserve(reply.size());
  for (auto _ : state) {
    out.clear();
    if (!channel->write(request, 1.0) || !channel->read(out, 0, 1024, 1.0)) {
      state.SkipWithError("exchange failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestReplyRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One iteration: the peer sends 64 KiB and the subscriber has seen all of it.
void BM_StreamToSubscriber(benchmark::State& state) {
  constexpr std::size_t kBlock = 64 * 1024;
  PtyPeer peer;
  SPDevice device(DeviceId(0x10C4, 0xEA60, peer.slavePath(), "bench"));
  device.setBaudRate(921600);
  const auto channel = device.channels().front();
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t seen = 0;
  const auto onData = std::make_shared<std::function<void(const std::vector<std::uint8_t>&)>>(
      [&](const std::vector<std::uint8_t>& chunk) {
        std::lock_guard lock(mutex);
        seen += chunk.size();
        arrived.notify_all();
      });
  channel->eventBus().lock()->subscribe(onData);
  channel->startNotify();
  const Bytes block(kBlock, 0x24);
  std::size_t expected = 0;
  for (auto _ : state) {
    peer.send(block);
    expected += kBlock;
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return seen >= expected; });
  }
  channel->stopNotify();
  state.SetBytesProcessed(static_cast<std::int64_t>(expected));
}
BENCHMARK(BM_StreamToSubscriber)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
