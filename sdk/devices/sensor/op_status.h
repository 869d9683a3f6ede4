#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

#include "devices/sensor/op_result.h"
#include "devices/sensor/sensor_types.h"

namespace TsDevice {

// Texts of the codes 100 to 121 that the flat sensor functions report themselves.
inline constexpr std::uint32_t kFirstSensorErrorCode = 100;
extern const std::array<const char*, 22> kSensorErrorTexts;

// The codes of that table the sensor functions name.
inline constexpr std::int32_t kSensorCommandFailed = 118;
inline constexpr std::int32_t kSensorReadFailed = 119;
inline constexpr std::int32_t kSensorWriteFailed = 120;

// The table text of `code`; empty for a code outside the table.
const char* sensorErrorText(std::uint32_t code);

// Every operation below accepts a null status and then writes nothing.

// Writes `text` (null: empty) cut to 511 characters, `code` and `success`; returns `success`.
std::uint8_t setOpStatus(const char* text, std::uint32_t code, _OpStatus* status, std::uint8_t success);
// Success with code 0 and an empty message; returns 1.
std::uint8_t setOpStatusOk(_OpStatus* status);
// Copies a result (message cut to 511 characters); returns its success, 0 for a null result.
std::uint8_t setOpStatusFromResult(const OpResult* result, _OpStatus* status);
// As above, but a failure with code 0 is reported with `defaultCode` (the message stays).
std::uint8_t setOpStatusFromResult(const OpResult* result, _OpStatus* status, std::uint32_t defaultCode);
// Copies `text` cut to `length` - 1 characters and terminates it; a null text gives an
// empty buffer; a null buffer or a length of 0 writes nothing.
void copyText(const char* text, char* buffer, std::size_t length);

// Turns a caught exception into a failed status: an rt_exception gives its code
// (the default when it is 0) and text, another standard exception the default
// code and its text, anything else the default code and that code's table text.
// With `honourDeviceCode` false an rt_exception counts as a standard exception.
// Returns 0.
std::uint8_t setOpStatusFromException(std::exception_ptr error, _OpStatus* status, std::uint32_t defaultCode,
                                      bool honourDeviceCode = true);

// The frame every flat sensor function runs its body in: returns what `body`
// returns, or `onFailure` after writing the status from the exception. Nothing
// leaves it.
template <class R, class Body>
R runSensorCall(_OpStatus* status, std::uint32_t defaultCode, R onFailure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    setOpStatusFromException(std::current_exception(), status, defaultCode);
    return onFailure;
  }
}

}  // namespace TsDevice
