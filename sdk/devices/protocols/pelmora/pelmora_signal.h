#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "devices/protocols/pelmora/iir_canonical_filter.h"
#include "devices/protocols/signal_data.h"
#include "devices/sensor/op_result.h"

// The Pelmora amplifier's parameter record, its 80-byte ADC configuration image
// and its signal packets: pure code over byte spans. Every decoder stays inside
// the bytes it is given.
namespace TsDevice::Pelmora {

inline constexpr std::size_t kChannelCount = 24;
inline constexpr std::size_t kAdcConfigSize = 80;
// Header of a signal packet; a packet needs at least one byte more to be read.
inline constexpr std::size_t kPacketHeaderSize = 12;

// What one amplifier channel does; any value above 4 is written like `Off`.
enum class ChannelMode : std::uint8_t {
  Off = 0,           // powered down, input shorted
  Shorted = 1,       // input shorted, lead-off current on
  SignalResist = 2,  // electrode input, lead-off current on; candidate referent
  Signal = 3,        // electrode input
  Test = 4,          // internal test signal, lead-off current on
};

#pragma pack(push, 1)
// The amplifier parameters, 51 bytes.
struct AmplifierParam {
  std::uint8_t referentResist = 0;                         // 1: measure the referents' resistance
  std::uint8_t frequency = 0;                              // sampling-rate code 4, 5 or 6; 255: a rate without code
  std::uint8_t referentMode = 0;                           // 1: one referent electrode; else two
  std::array<std::uint8_t, kChannelCount> channelModes{};  // ChannelMode values
  std::array<std::uint8_t, kChannelCount> channelGains{};  // gain codes
};
#pragma pack(pop)
static_assert(sizeof(AmplifierParam) == 51);

// One resistance sample: ohms per channel index and the three referent minima.
struct _PelmoraResistData {
  std::uint32_t packNum = 0;
  std::vector<double> resistances;
  double refResist1 = 0;
  double refResist2 = 0;
  double refResist3 = 0;
};

// Builds the image into `image` (zero-filled by the caller). Refusals, code 517:
// a frequency other than 4-6, a gain code 2 or above 7, too few `SignalResist`
// channels for the referents; the image is then incomplete and must not be sent.
OpResult encodeAdcConfig(const AmplifierParam& param, std::span<std::uint8_t, kAdcConfigSize> image);

// The parameters held in the last complete image of `bytes`; nothing when no
// image is complete. A rate without a code gives frequency 255, a gain field
// without a code gives gain 255.
std::optional<AmplifierParam> decodeAdcConfig(std::span<const std::uint8_t> bytes);

// The decoding state of the resistance measurement: parameters, last
// resistances and two banks of 24 low-pass filters (sine and cosine products).
//
// Shared by the protocol's worker, which decodes, and the threads that read the
// configuration or write parameters, which reload banks: `mutex` is held by
// every decode batch and every loader, so a reload never races a decode.
// Readers of the fields from outside take `mutex` too.
class SignalProcessParam {
 public:
  // Resistances at +∞; both banks from the 500 Hz text.
  explicit SignalProcessParam(const AmplifierParam& param);
  // Throws what building a filter throws.
  SignalProcessParam(const AmplifierParam& param, const char* sinText, const char* cosText);
  SignalProcessParam(const SignalProcessParam&) = delete;
  SignalProcessParam& operator=(const SignalProcessParam&) = delete;

  // Each bank becomes 24 copies of one filter built from its text (one `id` per
  // bank, zero state). A failure leaves the bank as it was.
  void loadFilters(const char* sinText, const char* cosText);
  void loadSinFilters(const char* text);
  void loadCosFilters(const char* text);
  // As the loaders; false (with a warning) when the text cannot be built.
  bool setSinFilterText(const char* text);
  bool setCosFilterText(const char* text);

  // Copies of `param`, under the lock.
  AmplifierParam currentParam() const;
  void setParam(const AmplifierParam& param);

  AmplifierParam param{};
  std::array<double, kChannelCount> channelResist{};
  double refResist1;
  double refResist2;
  double refResist3;
  std::vector<std::shared_ptr<ITFilter>> sinFilters;
  std::vector<std::shared_ptr<ITFilter>> cosFilters;
  mutable std::mutex mutex;
};

// Appends one signal record per sample and, for packets of resistance mode 1 or
// 2, one resistance record per sample; updates the state's resistances and
// filters. Packets shorter than 13 bytes are skipped; a packet shorter than its
// header announces yields its complete samples only. Throws std::runtime_error
// "Unsupported gain value" for a present channel with an unmapped gain code
// (records of earlier packets stay appended). Holds `state->mutex` throughout.
void decodeSignalPackets(std::span<const std::vector<std::uint8_t>> packets,
                         const std::shared_ptr<SignalProcessParam>& state, std::vector<Tindra::_SignalData>& signal,
                         std::vector<_PelmoraResistData>& resist);

// Splits a stream of concatenated packets at their header lengths, stopping at a
// header without samples or channels or at an incomplete packet, decodes the
// packets found and returns the bytes they took.
std::size_t parseRawSignal(std::span<const std::uint8_t> bytes, const std::shared_ptr<SignalProcessParam>& state,
                           std::vector<Tindra::_SignalData>& signal, std::vector<_PelmoraResistData>& resist);

}  // namespace TsDevice::Pelmora
