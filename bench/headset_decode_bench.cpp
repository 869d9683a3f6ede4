// Packets per second through each headset family's data channels (the
// protocols' decoders with the families' own channel settings) and through the
// sensor device's raw EEG parser. Target: at least 100,000 packets per second
// per family on one core; a headset sends 31 to 250 packets a second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "Include/Core/event_bus.h"
#include "Include/Core/queue_clock.h"
#include "Source/Devices/device_manager.h"
#include "Source/Devices/eeg_tessaro_device.h"
#include "devices/protocols/headband_ble_protocol.h"
#include "devices/protocols/headphones2_ble_protocol.h"
#include "devices/protocols/headphones_ble_protocol.h"
#include "devices/protocols/smart_band_ble_protocol.h"
#include "devices/protocols/smart_band_ble_protocol2.h"

namespace {

using TsDevice::Tindra::HeadsetProfile;

// One notification of `size` bytes with a varying waveform.
std::vector<std::uint8_t> Packet(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // The cast keeps the low eight bits, so the values wrap: byte 6 is 233, and byte 7 is 270 - 256
  // = 14. As 37 is odd, no value repeats within 256 bytes.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return bytes;
}

// Times one decodeSignal call per iteration. The packet is built once, before the loop, and takes
// its length from the profile so that it matches the channel settings passed with it.
void DecodeSignal(benchmark::State& state, const HeadsetProfile& profile) {
  const auto packet = Packet(profile.signal.packetSize);
  std::vector<TsDevice::Tindra::_SignalData> out;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so memory it has already grown to is reused and later
    // iterations need not allocate it again.
    out.clear();
    // Both the return value and the output buffer are marked as used; otherwise the compiler could
    // drop decoding work whose result nobody reads.
    benchmark::DoNotOptimize(
        TsDevice::Tindra::decodeSignal(packet.data(), packet.size(), profile.signal, profile.littleEndian, out));
    benchmark::DoNotOptimize(out.data());
  }
  // One iteration is one packet, so the iteration count divided by the measured time gives the
  // packet rate.
  state.counters["packets/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same loop as DecodeSignal, but packet length and decoding follow the profile's resist
// settings, which may differ from its signal settings.
void DecodeResist(benchmark::State& state, const HeadsetProfile& profile) {
  const auto packet = Packet(profile.resist.packetSize);
  std::vector<TsDevice::Tindra::_ResistData> out;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(
        TsDevice::Tindra::decodeResist(packet.data(), packet.size(), profile.resist, profile.littleEndian, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["packets/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// This profile is computed from a device record, of which only modelMajor is set here. It is
// returned by value, and the temporary lives until the DecodeSignal call that takes it by
// reference has ended.
HeadsetProfile SmartBand2Profile() {
  TsDevice::DeviceInfoRecord record;
  record.modelMajor = 73;
  return TsDevice::Tindra::SmartBandBleProtocol2::profileFor(record);
}

void BM_HeadbandSignal(benchmark::State& state) {
  DecodeSignal(state, TsDevice::Headband::HeadbandBleProtocol::headbandProfile());
}
void BM_SmartBandSignal(benchmark::State& state) { DecodeSignal(state, TsDevice::Tindra::smartBandProfile()); }
void BM_SmartBandResist(benchmark::State& state) { DecodeResist(state, TsDevice::Tindra::smartBandProfile()); }
void BM_SmartBand2Signal(benchmark::State& state) { DecodeSignal(state, SmartBand2Profile()); }
void BM_Headphones2Signal(benchmark::State& state) {
  DecodeSignal(state, TsDevice::Headphones2::Headphones2BLEProtocol::headphones2Profile());
}
void BM_Headphones2Resist(benchmark::State& state) {
  DecodeResist(state, TsDevice::Headphones2::Headphones2BLEProtocol::headphones2Profile());
}
void BM_HeadphonesSignal(benchmark::State& state) {
  DecodeSignal(state, TsDevice::Headphones::HeadphonesBLEProtocol::headphonesProfile());
}

// The sensor device's parser: 108-byte packets of 8 samples, a block of 32
// samples handed to the manager every fourth packet (dropped there: no current device).
void BM_CoreRawEEGParser(benchmark::State& state) {
  // The clock is declared first because both scoped clocks refer to it; being destroyed in reverse
  // order, they go before it does. Nothing in this function advances it.
  kestrel::event::ManualQueueClock clock;
  kestrel::event::ScopedQueueClock scopedClock{clock};
  kestrel::utils::ScopedClock scopedTime{clock};
  const auto dir = std::filesystem::temp_directory_path() / "headset_decode_bench";
  kestrel::event::Bus bus(dir);
  // The callback discards each job it is given, so work the manager hands over this way never runs
  // and adds nothing to the timing.
  kestrel::device::DeviceManager manager(dir, bus, [](kestrel::device::DeviceManager::Job) {});
  kestrel::device::EEGTessaroDevice device(manager);
  _SensorInfo info{};
  info.family = SensorFamilyHeadband;
  info.model = 5;
  // The source is set up for this sensor once, before any packet arrives and outside the timed
  // loop.
  device.TessaroSource().ChooseDelegate(info);
  const auto packet = Packet(108);
  // The device lives across iterations, so samples gather from packet to packet: 4 x 8 = 32
  // complete a block, and the mean time per packet includes a quarter of a block's hand-over.
  for (auto _ : state) device.TessaroSource().OnRawPacket(packet.data(), packet.size());
  state.counters["packets/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// With no unit set, times print in nanoseconds per packet; 100,000 packets per second corresponds
// to 10,000 ns each.
BENCHMARK(BM_HeadbandSignal);
BENCHMARK(BM_SmartBandSignal);
BENCHMARK(BM_SmartBandResist);
BENCHMARK(BM_SmartBand2Signal);
BENCHMARK(BM_Headphones2Signal);
BENCHMARK(BM_Headphones2Resist);
BENCHMARK(BM_HeadphonesSignal);
BENCHMARK(BM_CoreRawEEGParser);

}  // namespace
