/*
 * Fills a device record from four texts and turns code bytes and raw sample bytes into numbers.
 * Each text is read through one retry helper and stored before the next is requested, so an abort
 * or exception later on leaves the earlier fields filled. Revisions and the model number share one
 * approach: a pattern decides whether the text looks like a dotted version, then a scan from its
 * start takes the numbers. The conversions further down are stateless table lookups and byte
 * arithmetic that do not depend on a prior read.
 */
#include "devices/protocols/device_information.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <regex>
#include <stdexcept>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/device_info_strings.h"

namespace TsDevice {
namespace {

using Reader = bool (*)(const BLE::ChannelMap&, std::string&);

enum class ReadOutcome { Read, Aborted };

// Up to three attempts while `abort` stays clear.
ReadOutcome ReadWithRetries(Reader reader, const BLE::ChannelMap& channels, std::string& text,
                            const std::atomic<bool>& abort, const char* failure) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The flag is looked at only between attempts, so a read in progress is not cut short. If it
    // is set during a third failing read, the loop ends and the exception is thrown instead of
    // Aborted.
    if (abort.load(std::memory_order_acquire)) return ReadOutcome::Aborted;
    if (reader(channels, text)) return ReadOutcome::Read;
  }
  throw Utility::rt_exception(failure);
}

// The pattern is compiled on the first call and shared afterwards; initialization of a local
// static is thread-safe.
const std::regex& TwoNumbers() {
  static const std::regex pattern("([0-9]+).([0-9]+)");
  return pattern;
}

const std::regex& ThreeNumbers() {
  static const std::regex pattern("([0-9]+).([0-9]+).([0-9]+)");
  return pattern;
}

// The search accepts the pattern anywhere, but the scan starts at the first character: "80.1"
// gives 80 and 1, whereas "v1.2" matches, scans nothing and throws. A scan that yields one number
// sets the major part only. Text that is neither dotted nor purely decimal changes nothing.
void StoreModel(const std::string& text, DeviceInfoRecord& record) {
  if (std::regex_search(text, TwoNumbers())) {
    unsigned first = 0;
    unsigned second = 0;
    const int scanned = std::sscanf(text.c_str(), "%u.%u", &first, &second);
    if (scanned < 1) throw Utility::rt_exception("Can not parse Model number");
    record.modelMajor = static_cast<std::uint8_t>(first);
    if (scanned == 2) record.modelMinor = static_cast<std::uint8_t>(second);
  } else if (isDecimalNumber(text)) {
    record.modelMajor = static_cast<std::uint8_t>(std::stoi(text));
  }
}

// Works as StoreModel does, with three numbers: "1.4.2" sets 1, 4 and 2, and a plain "7" sets the
// major part alone. The parts are references into the record, so whatever the scan did not reach
// keeps its earlier value.
void StoreRevision(const std::string& text, std::uint32_t& major, std::uint32_t& minor, std::uint32_t& patch,
                   const char* failure) {
  if (std::regex_search(text, ThreeNumbers())) {
    unsigned values[3] = {major, minor, patch};
    const int scanned = std::sscanf(text.c_str(), "%u.%u.%u", &values[0], &values[1], &values[2]);
    if (scanned < 1) throw Utility::rt_exception(failure);
    major = values[0];
    if (scanned >= 2) minor = values[1];
    if (scanned >= 3) patch = values[2];
  } else if (isDecimalNumber(text)) {
    major = static_cast<std::uint32_t>(std::stoi(text));
  }
}

}  // namespace

bool readDeviceInformation(BLE::ChannelMap channels, DeviceInfoRecord& record, const std::atomic<bool>& abort) {
  std::string text;
  if (ReadWithRetries(readDeviceInfoString4, channels, text, abort, "Can not read Serial number") ==
      ReadOutcome::Aborted) {
    return false;
  }
  // Clearing first matters when the record is reused, since a shorter serial would otherwise keep
  // the tail of the longer one. A 20-character serial is cut to 16; one of 5 leaves 11 zeros.
  std::memset(record.serialNumber, 0, sizeof record.serialNumber);
  std::memcpy(record.serialNumber, text.data(), std::min(text.size(), sizeof record.serialNumber));

  // One string serves all four reads, so it is emptied before each to keep the previous text away
  // from the next parser.
  text.clear();
  if (ReadWithRetries(readDeviceInfoString3, channels, text, abort, "Can not read Model number") ==
      ReadOutcome::Aborted) {
    return false;
  }
  StoreModel(text, record);

  text.clear();
  if (ReadWithRetries(readDeviceInfoString2, channels, text, abort, "Can not read Hardware Revision") ==
      ReadOutcome::Aborted) {
    return false;
  }
  StoreRevision(text, record.hardwareMajor, record.hardwareMinor, record.hardwarePatch,
                "Can not parse Hardware Revision");

  text.clear();
  if (ReadWithRetries(readDeviceInfoString, channels, text, abort, "Can not read Firmware Revision") ==
      ReadOutcome::Aborted) {
    return false;
  }
  StoreRevision(text, record.firmwareMajor, record.firmwareMinor, record.firmwarePatch,
                "Can not parse Firmware Revision");
  return true;
}

double gainToValue(std::uint8_t code) {
  static constexpr std::array<double, 11> kGains = {1, 2, 3, 4, 6, 8, 12, 24, 5, 0.5, 0.25};
  // The check must precede the indexing, which has no bounds check of its own.
  if (code >= kGains.size()) throw std::runtime_error("Unsupported gain value");
  return kGains[code];
}

// Code 4 gives 250 Hz. An unknown code gives 0, so a caller that divides by the rate has to test
// it first.
double samplingFrequencyToHz(std::uint8_t code) {
  static constexpr std::array<double, 10> kRates = {10, 20, 100, 125, 250, 500, 1000, 2000, 4000, 8000};
  return code < kRates.size() ? kRates[code] : 0.0;
}

double currentToValue(std::uint8_t code) {
  static constexpr std::array<double, 7> kCurrents = {0, 6e-09, 1.2e-08, 1.8e-08, 2.4e-08, 6e-06, 2.4e-05};
  return code < kCurrents.size() ? kCurrents[code] : 0.0;
}

// The device numbers its gains differently from the interface: gain 6 is interface code 4 and
// device code 3, while gain 3 is interface code 2 and device code 6. Codes above 6 fall back to 0,
// the device code of gain 1.
std::uint8_t gainToDeviceCode(std::uint8_t code) {
  static constexpr std::array<std::uint8_t, 7> kCodes = {0, 1, 6, 2, 3, 4, 5};
  return code < kCodes.size() ? kCodes[code] : 0;
}

std::uint8_t currentToDeviceCode(std::uint8_t code) { return code <= 4 ? code : 0; }

double accelerometerSensitivityToValue(std::uint8_t code) {
  static constexpr std::array<double, 4> kScales = {2, 4, 8, 16};
  return code < kScales.size() ? kScales[code] : 0.0;
}

double gyroscopeSensitivityToValue(std::uint8_t code) {
  static constexpr std::array<double, 4> kScales = {250, 500, 1000, 2000};
  return code < kScales.size() ? kScales[code] : 0.0;
}

double maxSampleValue(std::uint8_t width) {
  switch (width) {
    case 1: return 127;
    case 2: return 32767;
    case 3: return 8388607;
    case 4: return 2147483647;
    default: return 1;
  }
}

std::uint32_t readUInt(const std::uint8_t* bytes, std::size_t width, bool littleEndian) {
  if (width < 1 || width > 4) return 0;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // The most significant byte is taken first in either order: the little-endian bytes 01 02 03
    // are visited as 03, 02, 01 and give 0x030201.
    const std::uint8_t byte = littleEndian ? bytes[width - 1 - i] : bytes[i];
    value = (value << 8) | byte;
  }
  return value;
}

std::int32_t readInt(const std::uint8_t* bytes, std::size_t width, bool littleEndian) {
  if (width < 1 || width > 4) return 0;
  const std::uint32_t value = readUInt(bytes, width, littleEndian);
  // Width 4 has to leave here, because the mask below would shift a 32-bit value by 32 bits, which
  // is undefined.
  if (width == 4) return static_cast<std::int32_t>(value);
  const std::uint32_t allOnes = (1u << (8 * width)) - 1;
  const bool negative = (value >> (8 * width - 1)) & 1u;
  // With width 2, 0x8000 gives 32768 - 65535 = -32767, the mirror of the 32767 that maxSampleValue
  // returns for that width.
  return negative ? static_cast<std::int32_t>(value) - static_cast<std::int32_t>(allOnes)
                  : static_cast<std::int32_t>(value);
}

bool isDecimalNumber(const std::string& text) {
  // Without this an empty text would pass the loop and reach std::stoi, which throws on it. Signs
  // and spaces fail the loop, so std::stoi sees digits only.
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool byteToBool(std::uint8_t value) { return value != 0; }

}  // namespace TsDevice
