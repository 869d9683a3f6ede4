#pragma once

#include <cstdint>
#include <string>

namespace TsDevice {

// The result of every operation inside the device layer. A device class that
// meets a case it does not handle returns success false, code 0 and no message.
struct OpResult {
  bool success = true;
  std::int32_t code = 0;
  std::string message;
};

// The amplifier mode a device reports in its status.
enum class DevAmpStatus : std::uint8_t {
  Invalid = 0,  // no status read yet
  PowerDown = 1,
  Idle = 2,
  Signal = 3,
  Resist = 4,
  SignalResist = 5,
};

}  // namespace TsDevice
