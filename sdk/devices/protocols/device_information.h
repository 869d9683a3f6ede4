#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/protocols/device_info_record.h"
#include "devices/transport/ble_channel.h"

namespace TsDevice {

// Reads serial number, model number, hardware and firmware revision (in that
// order, up to 3 attempts each) from the Device Information service's channels
// into `record`. Fields a text does not set keep their values. When `abort` is
// found set before an attempt, the read ends there without error and false is
// returned (`record` then holds a partial read); true when all four were read. Throws
// rt_exception (code 0) "Can not read Serial number" / "Model number" /
// "Hardware Revision" / "Firmware Revision" after three failed reads, "Can not
// parse Hardware Revision" / "Firmware Revision" (and "Can not parse Model
// number") when a text has the numbers' pattern but does not begin with a number,
// and std::out_of_range for a decimal text beyond 32 bits. Blocks on the reads.
bool readDeviceInformation(BLE::ChannelMap channels, DeviceInfoRecord& record, const std::atomic<bool>& abort);

// Code bytes of the amplifier interface and their physical values. Only
// gainToValue fails for an unknown code (std::runtime_error "Unsupported gain
// value"); the others give 0 (maxSampleValue 1).
double gainToValue(std::uint8_t code);
double samplingFrequencyToHz(std::uint8_t code);
double currentToValue(std::uint8_t code);  // amperes
std::uint8_t gainToDeviceCode(std::uint8_t code);
std::uint8_t currentToDeviceCode(std::uint8_t code);
double accelerometerSensitivityToValue(std::uint8_t code);
double gyroscopeSensitivityToValue(std::uint8_t code);
// Largest positive value of a signed sample `width` bytes wide.
double maxSampleValue(std::uint8_t width);

// Assembles 1 to 4 bytes (least significant first when `littleEndian`); other
// widths give 0.
std::uint32_t readUInt(const std::uint8_t* bytes, std::size_t width, bool littleEndian);
// As readUInt; for widths 1 to 3 a set top bit subtracts 2^(8 width) - 1 (the
// all-ones pattern reads as 0); width 4 is two's complement.
std::int32_t readInt(const std::uint8_t* bytes, std::size_t width, bool littleEndian);

// True when `text` is not empty and every character is a decimal digit.
bool isDecimalNumber(const std::string& text);
// Non-zero is true.
bool byteToBool(std::uint8_t value);

}  // namespace TsDevice
