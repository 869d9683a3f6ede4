// Device layer data path on one core: 24-channel sample records written into a
// ring buffer, read back by position and published on a typed bus to 4
// subscribers, as a protocol's notification handler and worker do.
// Target: at least 1 million records per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devices/protocols/signal_data.h"
#include "devices/sensor/event_bus.h"
#include "devices/sensor/rbuffer.h"

namespace {

using TsDevice::Tindra::_SignalData;
using SignalBus = TsDevice::Utility::EventBus<std::vector<_SignalData>>;

constexpr std::size_t kChannels = 24;

std::vector<_SignalData> Block(std::size_t records) {
  std::vector<_SignalData> block(records);
  for (std::size_t i = 0; i < records; ++i) {
    block[i].PackNum = static_cast<std::uint32_t>(i);
    block[i].Samples.assign(kChannels, 1e-6 * static_cast<double>(i));
  }
  return block;
}

// Batch size: records per notification (one packet's worth, one worker round).
void BM_RingBufferToFourSubscribers(benchmark::State& state) {
  const auto batch = static_cast<std::size_t>(state.range(0));
  TsDevice::Utility::RBuffer<_SignalData> buffer(1024);
  SignalBus bus(2048);
  std::uint64_t seen = 0;
  std::vector<std::shared_ptr<std::function<void(std::vector<_SignalData>)>>> subscribers;
  for (int i = 0; i < 4; ++i) {
    subscribers.push_back(std::make_shared<std::function<void(std::vector<_SignalData>)>>(
        [&seen](std::vector<_SignalData> records) { seen += records.back().Samples.size(); }));
    bus.subscribe(subscribers.back());
  }
  auto block = Block(batch);
  std::vector<_SignalData> read(batch);
  std::size_t position = 0;
  for (auto _ : state) {
    for (auto& record : block) record.PackNum += static_cast<std::uint32_t>(batch);
    buffer.write(block.data(), block.size());
    const std::size_t n = buffer.read(read.data(), position, read.size());
    position += n;
    bus.notify(std::vector<_SignalData>(read.begin(), read.begin() + static_cast<long>(n)));
  }
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
}
BENCHMARK(BM_RingBufferToFourSubscribers)->Arg(1)->Arg(5)->Arg(25)->Arg(100);

}  // namespace
