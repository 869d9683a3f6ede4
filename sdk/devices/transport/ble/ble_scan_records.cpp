/*
 * Turns the parameters of a scan record into text and decodes serial number, product code and
 * pairing flag from its manufacturer data. The three advertised functions fetch the manufacturer
 * parameter, and decode then tries the stored contents one by one until decodeSection accepts one.
 * Only the serial number has a fallback for contents that do not decode.
 */
#include "devices/transport/ble/ble_scan_records.h"

#include <fmt/format.h>

#include <optional>

namespace TsDevice::BLE {

namespace {

// Bytes go out as raw characters, not as hex digits: 41 42 becomes "A B".
void appendBytes(std::string& out, const ByteSequence& bytes, bool spaceBeforeFirst) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 || spaceBeforeFirst) out += ' ';
    out += static_cast<char>(bytes[i]);
  }
}

struct Decoded {
  std::string serial;
  std::uint8_t family;
  std::uint8_t model;
  bool pairing;
};

// The caller guarantees that at + count lies within the bytes and that count is at most 4. Bytes
// 40 E2 01 give 0x01E240, which is 123456.
std::uint32_t littleEndian(const ByteSequence& bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

// Byte 0 is a length or 0. A length n puts the body at index 1 and the checksum at index n; 0 puts
// the body at index 0 and the checksum in the last byte. The bytes up to and including the
// checksum must add up to a multiple of 256, so a sum of 0x300 passes and 0x301 is refused.
std::optional<Decoded> decodeSection(const ByteSequence& section) {
  if (section.empty()) return std::nullopt;
  const std::size_t length = section[0];
  if (length != 0 && length >= section.size()) return std::nullopt;
  const std::size_t checksumAt = length != 0 ? length : section.size() - 1;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i <= checksumAt; ++i) sum += section[i];
  if ((sum & 0xFF) != 0) return std::nullopt;
  const std::size_t body = length != 0 ? 1 : 0;
  if (section.size() < (length != 0 ? 8u : 7u)) return std::nullopt;
  // Without a length the body starts at the zero byte itself, so such a section has version 0.
  const auto version = section[body];
  if (version > 2) return std::nullopt;
  auto at = [&](std::size_t i) -> std::uint8_t { return body + i < section.size() ? section[body + i] : 0; };
  Decoded decoded;
  if (version < 2) {
    // Versions 0 and 1 carry a three-byte serial written in decimal with at least six digits: 39
    // 30 00 is 12345 and gives "012345".
    decoded.serial = fmt::format("{:06}", littleEndian(section, body + 1, 3));
    decoded.family = at(4);
    decoded.model = at(5);
    decoded.pairing = (at(6) & 1) != 0;
  } else {
    if (section.size() < body + 7) return std::nullopt;
    // Version 2 has a four-byte serial written in hex, which moves the family and model one byte
    // further: 78 56 34 12 gives "12345678".
    decoded.serial = fmt::format("{:08X}", littleEndian(section, body + 1, 4));
    decoded.family = at(5);
    decoded.model = at(6);
    decoded.pairing = ((section.size() > 8 ? at(7) : at(6)) & 1) != 0;
  }
  return decoded;
}

// params() returns a map by value, so the result points to an object held through `keep`; the
// caller must let `keep` live as long as it uses the pointer. A parameter of another type counts
// as missing.
const DeviceParamManufacturerData* manufacturerData(const IDeviceInfo& info, DeviceParamMap& keep) {
  keep = info.params();
  const auto found = keep.find("ManufacturerData");
  if (found == keep.end()) return nullptr;
  return dynamic_cast<const DeviceParamManufacturerData*>(found->second.get());
}

// The first section that decodes wins, in order of arrival within a company, and 0xFFFE is looked
// at only when 0xFFFF yields nothing.
std::optional<Decoded> decode(const DeviceParamManufacturerData& data) {
  for (const std::int32_t company : {0xFFFF, 0xFFFE}) {
    const auto found = data.companies().find(company);
    if (found == data.companies().end()) continue;
    for (const auto& section : found->second) {
      if (auto decoded = decodeSection(section)) return decoded;
    }
  }
  return std::nullopt;
}

std::optional<Decoded> decodeInfo(const IDeviceInfo& info) {
  DeviceParamMap keep;
  const auto* data = manufacturerData(info, keep);
  return data != nullptr ? decode(*data) : std::nullopt;
}

}  // namespace

std::string DeviceParamServicesUUID::toString() const {
  std::string out;
  for (std::size_t i = 0; i < uuids_.size(); ++i) {
    if (i > 0) out += '\n';
    out += uuids_[i].toString();
  }
  return out;
}

std::string DeviceParamDataSections::toString() const {
  std::string out;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (i > 0) out += '\n';
    appendBytes(out, sections_[i], false);
  }
  return out;
}

std::string DeviceParamManufacturerData::toString() const {
  std::string out;
  bool firstLine = true;
  for (const auto& [company, sequences] : companies_) {
    if (!firstLine) out += '\n';
    firstLine = false;
    out += fmt::format("[{}][", company);
    for (std::size_t i = 0; i < sequences.size(); ++i) {
      // Sequences after the first bring a space of their own, so two spaces follow "<>".
      if (i > 0) out += " <> ";
      appendBytes(out, sequences[i], i > 0);
    }
    out += ']';
  }
  return out;
}

bool advertisedProductCode(const IDeviceInfo& info, std::uint8_t& family, std::uint8_t& model) {
  const auto decoded = decodeInfo(info);
  if (!decoded) return false;
  family = decoded->family;
  model = decoded->model;
  return true;
}

bool advertisedPairingFlag(const IDeviceInfo& info, bool& pairing) {
  const auto decoded = decodeInfo(info);
  if (!decoded) return false;
  pairing = decoded->pairing;
  return true;
}

bool advertisedSerialNumber(const IDeviceInfo& info, std::string& serial) {
  DeviceParamMap keep;
  const auto* data = manufacturerData(info, keep);
  if (data == nullptr) return false;
  if (const auto decoded = decode(*data)) {
    serial = decoded->serial;
    return true;
  }
  // Fallback without a checksum: a single content under 0xFFFF with at least three bytes is read
  // as a bare serial number from its first three. With two or more contents it would be unclear
  // which one to take, and the answer is false.
  const auto found = data->companies().find(0xFFFF);
  if (found != data->companies().end() && found->second.size() == 1 && found->second[0].size() >= 3) {
    serial = fmt::format("{:06}", littleEndian(found->second[0], 0, 3));
    return true;
  }
  return false;
}

}  // namespace TsDevice::BLE
