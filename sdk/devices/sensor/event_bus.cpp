/*
 * Logs subscriber failures as warnings; a null text is logged as empty.
 */
#include "devices/sensor/event_bus.h"

#include <spdlog/spdlog.h>

namespace TsDevice::Utility::detail {

void logBusWorkerFailure(const char* what) {
  spdlog::warn("Event bus subscriber failed: {}", what != nullptr ? what : "");
}

}  // namespace TsDevice::Utility::detail
