// Fuzz target for the decoders of what the Pelmora amplifier sends: every
// decoder must stay inside the bytes it is given, whatever they hold.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "devices/protocols/pelmora/pelmora_records.h"
#include "devices/protocols/pelmora/pelmora_signal.h"
#include "pelmora_decoders_fuzz.h"

namespace {

using namespace TsDevice::Pelmora;

// Every channel demodulated at gain 24, so resistance paths run too.
std::shared_ptr<SignalProcessParam> decodingState() {
  AmplifierParam param;
  param.frequency = 5;
  param.channelModes.fill(static_cast<std::uint8_t>(ChannelMode::SignalResist));
  param.channelGains.fill(7);
  return std::make_shared<SignalProcessParam>(param);
}

// Aborts rather than returning an error, so a broken rule ends the process and the fuzzer records
// the input. Unlike assert, it still works when NDEBUG is defined.
void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A one-byte input gives an empty span, so each decoder is also tried on no bytes at all.
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (static_cast<lumaro::fuzz::PelmoraDecoder>(data[0] % lumaro::fuzz::kPelmoraDecoderCount)) {
    case lumaro::fuzz::PelmoraDecoder::AdcConfig: {
      const auto param = decodeAdcConfig(bytes);
      // Checked in both directions: a short image must be refused, and one of at least
      // kAdcConfigSize bytes must be accepted whatever it holds.
      check(param.has_value() == (bytes.size() >= kAdcConfigSize));
      if (param) {
        std::array<std::uint8_t, kAdcConfigSize> image{};
        encodeAdcConfig(*param, image);
      }
      break;
    }
    case lumaro::fuzz::PelmoraDecoder::Status:
      lastStatusRecord(bytes);
      batteryCharge(bytes);
      break;
    case lumaro::fuzz::PelmoraDecoder::FileSystemStatus: fsStatusFromRecords(bytes); break;
    case lumaro::fuzz::PelmoraDecoder::CommandReply:
      if (const auto reply = parseCommandReplyRecord(bytes)) {
        // The data must fit behind the 20 bytes before it: 6 data bytes need a record of at least
        // 26.
        check(reply->data.size() + 20 <= bytes.size());
        reply->toOpResult();
      }
      break;
    case lumaro::fuzz::PelmoraDecoder::FileStream: {
      std::size_t taken = 0;
      // Each chunk counts as its data plus 12 bytes, so 4 data bytes add 16. The sum would pass
      // the input size if chunks overlapped or ran past the end.
      walkFileStream(
          bytes, [&](_FileData chunk) { taken += chunk.data.size() + 12; },
          [&](_FileInfo file) { check(file.name.size() <= 13); }, [] {});
      check(taken <= bytes.size());
      break;
    }
    case lumaro::fuzz::PelmoraDecoder::RawSignal: {
      // Built by the first input that gets here and kept until the process ends, so later inputs
      // share it. The SignalPacket case has its own.
      static const auto state = decodingState();
      std::vector<TsDevice::Tindra::_SignalData> signal;
      std::vector<_PelmoraResistData> resist;
      check(parseRawSignal(bytes, state, signal, resist) <= bytes.size());
      break;
    }
    case lumaro::fuzz::PelmoraDecoder::SignalPacket: {
      static const auto state = decodingState();
      std::vector<TsDevice::Tindra::_SignalData> signal;
      std::vector<_PelmoraResistData> resist;
      const std::vector<std::vector<std::uint8_t>> packets{{bytes.begin(), bytes.end()}};
      decodeSignalPackets(packets, state, signal, resist);
      // The sample count is a single byte in the packet, so one packet can yield at most 255.
      check(signal.size() <= 255);
      break;
    }
  }
  return 0;
}
