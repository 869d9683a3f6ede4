/*
 * Fills the caller's status record from a plain text and code, from an OpResult or from a caught
 * exception. Whatever the source, the writing is done by setOpStatus, which skips a null record
 * and hands the success flag back, so a flat function can return that value directly. The table
 * texts stand in where an exception brings no text of its own.
 */
#include "devices/sensor/op_status.h"

#include <cstring>
#include <stdexcept>

#include "devices/protocols/rt_exception.h"

namespace TsDevice {

// The position is the code: entry i belongs to code 100 + i, so entry 18 is the text of 118.
// Inserting or reordering entries would shift the codes callers already receive.
const std::array<const char*, 22> kSensorErrorTexts = {
    "Invalid scan parameters are specified",
    "Invalid sensor types are specified for the search",
    "Failed to create sensor scanner",
    "Failed to started sensor scanner",
    "Failed to stopped sensor scanner",
    "Failed to get a list of sensors",
    "Invalid parameters for creating a sensor",
    "Failed to create sensor",
    "Sensor not founded",
    "Sensor unsupported",
    "Failed to connect the sensor",
    "Failed to disconnect the sensor",
    "Invalid parameters for get a list features of the sensor",
    "Failed to get a list of sensor features",
    "Invalid parameters for get a list commands of the sensor",
    "Failed to get a list of sensor commands",
    "Invalid parameters for get a list parameters of the sensor",
    "Failed to get a list of sensor parameters",
    "Failed to execute the sensor command",
    "Failed read the sensor parameter",
    "Failed write the sensor parameter",
    "Failed add callback the sensor",
};

const char* sensorErrorText(std::uint32_t code) {
  // The lower bound is tested first because the unsigned subtraction would wrap for a code below
  // 100. Code 121 gives index 21, the last entry; 122 gives 22 and is refused.
  if (code < kFirstSensorErrorCode || code - kFirstSensorErrorCode >= kSensorErrorTexts.size()) {
    return "";
  }
  return kSensorErrorTexts[code - kFirstSensorErrorCode];
}

void copyText(const char* text, char* buffer, std::size_t length) {
  if (buffer == nullptr || length == 0) return;
  // One byte is kept for the terminator: with a length of 64, a text of 70 characters gives n = 63
  // and the zero goes to buffer[63].
  const std::size_t n = text == nullptr ? 0 : ::strnlen(text, length - 1);
  if (n > 0) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

std::uint8_t setOpStatus(const char* text, std::uint32_t code, _OpStatus* status, std::uint8_t success) {
  if (status != nullptr) {
    copyText(text, status->message, sizeof status->message);
    status->errorCode = code;
    status->success = success;
  }
  return success;
}

std::uint8_t setOpStatusOk(_OpStatus* status) { return setOpStatus(nullptr, 0, status, 1); }

std::uint8_t setOpStatusFromResult(const OpResult* result, _OpStatus* status) {
  // A null result leaves the status as it was, since there is no code or text to report.
  if (result == nullptr) return 0;
  return setOpStatus(result->message.c_str(), static_cast<std::uint32_t>(result->code), status,
                     result->success ? 1 : 0);
}

std::uint8_t setOpStatusFromResult(const OpResult* result, _OpStatus* status, std::uint32_t defaultCode) {
  // Only a failure without a code takes the default: {false, 0, ""} with default 118 is reported
  // as 118, while a failure with code 5 keeps 5. A null result falls through to the overload
  // above, which returns 0.
  if (result != nullptr && !result->success && result->code == 0) {
    return setOpStatus(result->message.c_str(), defaultCode, status, 0);
  }
  return setOpStatusFromResult(result, status);
}

std::uint8_t setOpStatusFromException(std::exception_ptr error, _OpStatus* status, std::uint32_t defaultCode,
                                      bool honourDeviceCode) {
  // std::rethrow_exception needs a non-null pointer, so an empty one is answered here.
  if (!error) return setOpStatus(sensorErrorText(defaultCode), defaultCode, status, 0);
  try {
    // Rethrowing gives access to the exception's type. The rt_exception handler stands first
    // because handlers are tried in order and only that type carries a device code.
    std::rethrow_exception(error);
  } catch (const Utility::rt_exception& e) {
    const std::uint32_t code = honourDeviceCode && e.code() != 0 ? static_cast<std::uint32_t>(e.code()) : defaultCode;
    return setOpStatus(e.what(), code, status, 0);
  } catch (const std::exception& e) {
    return setOpStatus(e.what(), defaultCode, status, 0);
  } catch (...) {
    return setOpStatus(sensorErrorText(defaultCode), defaultCode, status, 0);
  }
}

}  // namespace TsDevice
