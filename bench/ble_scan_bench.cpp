// BLE scanner: advertisements per second through merge, filter (with a name
// pattern) and store, with 5,000 distinct advertisers around, so the table of
// heard advertisers stays at its cap and keeps evicting. Target: at least
// 50,000 advertisements per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/transport/ble/ble_scanner.h"
#include "devices/transport/sim/sim_radio.h"

namespace {

using namespace TsDevice::BLE;

constexpr std::uint64_t kAdvertisers = 5000;

std::vector<Platform::Advertisement> makeAdvertisements() {
  std::vector<Platform::Advertisement> all;
  all.reserve(kAdvertisers);
  for (std::uint64_t i = 0; i < kAdvertisers; ++i) {
    Platform::Advertisement adv;
    adv.address = 0x100000 + i;
    // Signal strengths cycle through 50 values: i = 0 gives -40, i = 49 gives -89, and i = 50 is
    // back at -40.
    adv.rssi = static_cast<std::int16_t>(-40 - static_cast<int>(i % 50));
    // One name in 50 starts with "Band", 100 of the 5,000: i = 50 gives "Band 50", i = 51 gives
    // "Noise 51".
    const std::string name = (i % 50 == 0 ? "Band " : "Noise ") + std::to_string(i);
    adv.localName.assign(name.begin(), name.end());
    adv.flags = 0x06;
    adv.serviceUuids.push_back(Sim::guidFromText("6E400001-B5A3-F393-E0A9-E50E24DCCA9E"));
    adv.manufacturerData.push_back({0xFFFF, {0x08, 0x01, 0x39, 0x30, 0x00, 0x49, 0x02, 0x01, 0x42}});
    adv.sections.push_back({0x09, {static_cast<std::uint8_t>('A' + i % 26)}});
    all.push_back(std::move(adv));
  }
  return all;
}

void BM_AdvertisementsThroughScanner(benchmark::State& state) {
  Sim::SimRadio radio;
  // Kept for the restore at the end; the inner block releases the scanner pointer first, while the
  // radio is still installed and alive.
  auto* previous = Platform::installPlatform(&radio);
  {
    _ScanParam param;
    param.deviceTimeoutSeconds = 3600;
    param.filters = {{.namePattern = "band", .productCodeByte0 = 'I'}};
    const auto scanner = std::dynamic_pointer_cast<DevScan>(createScan(param));
    scanner->start();
    // Built ahead of the loop, so making the advertisements is not timed.
    const auto advertisements = makeAdvertisements();
    std::size_t next = 0;
    for (auto _ : state) {
      radio.hear(advertisements[next]);
      // Wraps from 4999 to 0, so an address comes round again only after the other 4,999 have been
      // heard.
      next = (next + 1) % advertisements.size();
    }
    state.SetItemsProcessed(state.iterations());
    // Both counters are table sizes read once after the last advertisement, not rates.
    state.counters["heard"] = static_cast<double>(scanner->heardCount());
    state.counters["published"] = static_cast<double>(scanner->devices().size());
  }
  Platform::installPlatform(previous);
}
BENCHMARK(BM_AdvertisementsThroughScanner)->MinTime(2.0);

}  // namespace
