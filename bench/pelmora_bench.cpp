// The Pelmora amplifier's decoding on one core.
// Targets: decoding 24-channel complex-resistance packets (two samples each, as
// the image gives for 24 channels) at least 100,000 packets per second, 200
// times the amplifier's 1000 Hz; one filter step at most 20 ns per sample and
// without allocation; reloading both filter banks at most 2 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "devices/protocols/pelmora/iir_canonical_filter.h"
#include "devices/protocols/pelmora/pelmora_signal.h"

// Every allocation of the process is counted, so the filter step can show it makes none.
// GCC pairs the replaced operators with the library's own when it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace TsDevice::Pelmora;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSamplesPerPacket = 2;  // 146 / (3 · 24 + 1)
constexpr std::size_t kBatch = 64;            // packets per worker round

// A complex-resistance packet over all 24 channels, phases cycling.
Bytes complexPacket(std::uint32_t number) {
  Bytes p{static_cast<std::uint8_t>(number),
          static_cast<std::uint8_t>(number >> 8),
          static_cast<std::uint8_t>(number >> 16),
          static_cast<std::uint8_t>(number >> 24),
          kSamplesPerPacket,
          2,
          0xFF,
          0xFF,
          0xFF,
          0,
          0,
          0};
  for (std::size_t s = 0; s < kSamplesPerPacket; ++s) {
    p.push_back(static_cast<std::uint8_t>(0x08 | ((number / 64) % 3)));
    for (std::size_t c = 0; c < 24; ++c) {
      const auto v = static_cast<std::uint32_t>((number * 7919u + c * 104729u + s) & 0xFFFFu);
      p.push_back(static_cast<std::uint8_t>(v));
      p.push_back(static_cast<std::uint8_t>(v >> 8));
      p.push_back(0);
    }
  }
  return p;
}

AmplifierParam allResist() {
  AmplifierParam param;
  param.frequency = 6;
  param.referentResist = 1;
  param.channelModes.fill(static_cast<std::uint8_t>(ChannelMode::SignalResist));
  param.channelGains.fill(7);
  return param;
}

void BM_DecodeComplexResistancePackets(benchmark::State& state) {
  auto sp = std::make_shared<SignalProcessParam>(allResist(), kResistFilterText1000Hz, kResistFilterText1000Hz);
  std::vector<Bytes> packets;
  for (std::uint32_t i = 0; i < kBatch; ++i) packets.push_back(complexPacket(i * kSamplesPerPacket));
  std::vector<TsDevice::Tindra::_SignalData> signal;
  std::vector<_PelmoraResistData> resist;
  for (auto _ : state) {
    signal.clear();
    resist.clear();
    decodeSignalPackets(packets, sp, signal, resist);
    benchmark::DoNotOptimize(resist.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
  state.counters["real_time_factor_at_1000Hz"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kBatch * kSamplesPerPacket) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeComplexResistancePackets);

void BM_FilterStep(benchmark::State& state) {
  IIRCanonicalFilter filter(kResistFilterText500Hz);
  double x = 0.25;
  const auto before = allocations.load();
  for (auto _ : state) {
    x = filter.filter(x) + 1e-3;
    benchmark::DoNotOptimize(x);
  }
  state.counters["allocations"] = static_cast<double>(allocations.load() - before);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FilterStep);

void BM_ReloadBothBanks(benchmark::State& state) {
  SignalProcessParam sp(allResist());
  bool fast = false;
  for (auto _ : state) {
    sp.loadFilters(fast ? kResistFilterText1000Hz : kResistFilterText250Hz,
                   fast ? kResistFilterText1000Hz : kResistFilterText250Hz);
    fast = !fast;
  }
}
BENCHMARK(BM_ReloadBothBanks)->Unit(benchmark::kMicrosecond);

}  // namespace
