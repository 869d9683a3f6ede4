/*
 * Holds the fixed table of Ombrel device types and turns its rows into DeviceInfo objects. A
 * lookup finds the row by type code, and build copies its values and derives the record size and
 * sample scale from them. Layouts and name lists are spans over static arrays, which several rows
 * share. Rows marked as cached are built on first use and then handed out as one shared object,
 * with a single mutex guarding the search and the slots.
 */
#include "devices/protocols/ombrel/ombrel_device_info.h"

#include <array>
#include <cmath>
#include <mutex>
#include <span>

namespace TsDevice::Ombrel {

namespace {

using Layout = std::span<const EEGChannelInfo>;
using Names = std::span<const char* const>;

// Entries stand in the order of the values in a data record, so reordering them assigns samples to
// the wrong electrodes. The number of entries is also the R used throughout acquisition.
const EEGChannelInfo kLayout1[] = {
    {"O1", 0, 0, 1},  {"P3", 1, 0, 2},   {"O2", 2, 1, 16}, {"P4", 3, 1, 15},
    {"Fp1", 4, 0, 5}, {"Fp2", 5, 1, 12}, {"T3", 6, 0, 7},  {"T4", 7, 1, 10},
};

const EEGChannelInfo kLayout3[] = {
    {"O1", 0, 0, 1},   {"P3", 1, 0, 2},   {"C3", 2, 0, 3},   {"F3", 3, 0, 4},   {"Fp1", 4, 0, 5},   {"T5", 5, 0, 6},
    {"T3", 6, 0, 7},   {"F7", 7, 0, 8},   {"F8", 8, 1, 9},   {"T4", 9, 1, 10},  {"T6", 10, 1, 11},  {"Fp2", 11, 1, 12},
    {"F4", 12, 1, 13}, {"C4", 13, 1, 14}, {"P4", 14, 1, 15}, {"O2", 15, 1, 16}, {"D1", 16, 2, 17},  {"D2", 17, 2, 18},
    {"OZ", 18, 1, 19}, {"PZ", 19, 1, 20}, {"CZ", 20, 1, 21}, {"FZ", 21, 0, 22}, {"FpZ", 22, 0, 23}, {"D3", 23, 2, 24},
};
// Layout 2 is the first 16 channels of layout 3.
const Layout kLayout2 = Layout(kLayout3).first(16);

const EEGChannelInfo kLayout4[] = {
    {"O2", 0, 1, 16},  {"P4", 1, 1, 15},  {"C4", 2, 1, 14},   {"F4", 3, 1, 13},  {"Fp2", 4, 1, 12}, {"T6", 5, 1, 11},
    {"T4", 6, 1, 10},  {"F8", 7, 1, 9},   {"O1", 8, 0, 1},    {"P3", 9, 0, 2},   {"C3", 10, 0, 3},  {"F3", 11, 0, 4},
    {"Fp1", 12, 0, 5}, {"T5", 13, 0, 6},  {"T3", 14, 0, 7},   {"F7", 15, 0, 8},  {"D1", 16, 2, 17}, {"D2", 17, 2, 18},
    {"D3", 18, 2, 24}, {"FZ", 19, 1, 22}, {"FpZ", 20, 1, 23}, {"OZ", 21, 0, 19}, {"PZ", 22, 0, 20}, {"CZ", 23, 0, 21},
};

const EEGChannelInfo kLayout5[] = {
    {"O2", 0, 0, 16},  {"P4", 1, 1, 15}, {"C4", 2, 0, 14}, {"F4", 3, 0, 13}, {"Fp2", 4, 0, 12}, {"T6", 5, 0, 11},
    {"T4", 6, 0, 10},  {"F8", 7, 0, 9},  {"O1", 8, 1, 1},  {"P3", 9, 1, 2},  {"C3", 10, 1, 3},  {"F3", 11, 1, 4},
    {"Fp1", 12, 1, 5}, {"T5", 13, 1, 6}, {"T3", 14, 1, 7}, {"F7", 15, 0, 8},
};

const EEGChannelInfo kLayout6[] = {
    {"T3", 0, 0, 7},
    {"O1", 1, 0, 1},
    {"T4", 2, 1, 10},
    {"O2", 3, 1, 16},
};

const char* const kNames1[] = {"O1", "P3", "O2", "P4", "Fp1", "Fp2", "T3", "T4"};
// Listing order for electrodeNames, not record order: layout 3 has D1 and D2 before OZ, while here
// D1 to D3 come last. An index into one list must not be used in the other.
const char* const kNames20[] = {"O1", "P3", "C3", "F3", "Fp1", "T5", "T3", "F7", "F8",  "T4", "T6", "Fp2",
                                "F4", "C4", "P4", "O2", "OZ",  "PZ", "CZ", "FZ", "FpZ", "D1", "D2", "D3"};
const Names kNames2 = Names(kNames20).first(16);
const char* const kNames4[] = {"O2",  "P4", "C4", "F4", "Fp2", "T6",  "T4", "F8", "O1", "P3", "C3", "F3",
                               "Fp1", "T5", "T3", "F7", "FZ",  "FpZ", "OZ", "PZ", "CZ", "D1", "D2", "D3"};
// Layout 5's own order is the first 16 of layout 4's listing; code 128 lists
// layout 3 in layout 4's order.
const Names kNames5 = Names(kNames4).first(16);
const Names kNames128 = Names(kNames4);
const char* const kNames6[] = {"T3", "O1", "T4", "O2"};

// Full-scale divisors: 6 x (2^23 - 1) for 24-bit rows, 192 x (2^15 - 1) for the 16-bit row.
constexpr double kDivisor24 = 50331642.0;
constexpr double kDivisor16 = 6291264.0;

}  // namespace

// Rows are filled by position, so a new field has to be added at the same place in every
// initializer. Rows without channels use empty spans and zero geometry.
struct DeviceInfo::Row {
  std::uint8_t code;
  const char* name;
  std::uint16_t capabilities;
  std::int32_t kind;
  std::uint16_t maxLostRecords;
  Layout layout;
  Names names;
  std::int32_t bytesPerValue;
  // Acquisition narrows this to eight bits, so it has to stay within 255, and the whole reply,
  // recordSize times this plus 7, has to fit 16 bits.
  std::int32_t recordsPerRead;
  double vref;
  double gain;
  // The gain is already a factor of this divisor, so the separate gain field must not be applied
  // to the scale again.
  double divisor;
  bool cached;
};

// Copies the row into a new object. The result is still mutable here; lookup returns it as const,
// which is what lets threads share it without a lock.
std::shared_ptr<DeviceInfo> DeviceInfo::build(const Row& row) {
  auto info = std::make_shared<DeviceInfo>(row.code);
  info->name_ = row.name;
  info->channels_.assign(row.layout.begin(), row.layout.end());
  for (const char* name : row.names) info->electrodeNames_.emplace_back(name);
  info->capabilities_ = row.capabilities;
  info->kind_ = row.kind;
  info->maxLostRecords_ = row.maxLostRecords;
  info->bytesPerValue_ = row.bytesPerValue;
  // 24 channels of 3 bytes give 73 and 4 channels of 2 bytes give 9, marker byte included. A type
  // without channels has no records, so its size is 0 rather than 1.
  info->recordSize_ = row.layout.empty() ? 0 : 1 + static_cast<std::int32_t>(row.layout.size()) * row.bytesPerValue;
  info->recordsPerRead_ = row.recordsPerRead;
  info->vref_ = row.vref;
  info->gain_ = row.gain;
  if (row.divisor > 0) {
    // The power of two undoes the left alignment of samples: 2^8 for three bytes, 2^16 for two.
    // For a 24-bit row the largest positive sample comes out as 4.5 / 6 = 0.75 V. Rows with a zero
    // divisor skip this and keep a scale of 0.
    info->scale_ = row.vref / row.divisor / std::ldexp(1.0, 8 * (4 - row.bytesPerValue));
  }
  return info;
}

std::shared_ptr<const DeviceInfo> DeviceInfo::lookup(std::uint8_t typeCode) {
  // Rows with a layout are the same ones that have the SignalMeasure bit, and acquisition relies
  // on that pairing. For example 0x02C3 includes signal, both stimulation kinds and calibration,
  // while 0x0040 is photo stimulation alone and has no channels.
  static const Row kRows[] = {
      {6, "Pelmora TB", 0x0008, 1, 0, {}, {}, 0, 0, 0, 0, 0, true},
      {7, "Cables TB", 0, 1, 0, {}, {}, 0, 0, 0, 0, 0, true},
      {16, "Brisella", 0x02C3, 1, 500, kLayout1, kNames1, 3, 10, 4.5, 6.0, kDivisor24, true},
      {17, "Brisella", 0x02C3, 1, 500, kLayout2, kNames2, 3, 10, 4.5, 6.0, kDivisor24, true},
      {20, "Brisella", 0x02C3, 1, 500, kLayout3, kNames20, 3, 10, 4.5, 6.0, kDivisor24, true},
      {37, "Varunex", 0x043B, 2, 500, kLayout4, kNames4, 3, 10, 4.5, 6.0, kDivisor24, true},
      {48, "Pelmora", 0x053F, 3, 500, kLayout5, kNames5, 3, 15, 4.5, 6.0, kDivisor24, true},
      {49, "Varunex", 0x053F, 3, 500, kLayout4, kNames4, 3, 10, 4.5, 6.0, kDivisor24, true},
      {50, "Pelmora24", 0x053F, 3, 500, kLayout4, kNames4, 3, 10, 4.5, 6.0, kDivisor24, true},
      {64, "Sentrix", 0x0405, 4, 250, kLayout6, kNames6, 2, 2, 2.4, 192.0, kDivisor16, true},
      {66, "Photostimulator", 0x0040, 4, 0, {}, {}, 0, 0, 0, 0, 0, false},
      {128, "Emulator", 0x0003, 0, 500, kLayout3, kNames128, 3, 10, 4.5, 6.0, kDivisor24, true},
  };
  static std::mutex mutex;
  // Parallel to kRows by index; sized from it, so a new row gets its slot by itself.
  static std::array<std::shared_ptr<DeviceInfo>, std::size(kRows)> slots;

  // Held through the build as well, so two first callers of one code cannot create separate
  // objects.
  std::lock_guard lock(mutex);
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    if (row.code != typeCode) continue;
    if (!row.cached) return build(row);
    if (!slots[i]) slots[i] = build(row);
    return slots[i];
  }
  return nullptr;
}

}  // namespace TsDevice::Ombrel
