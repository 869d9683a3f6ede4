#pragma once

#include <cstdint>

namespace TsDevice::Utility {

// Makes sure the device layer's logger "sdk_log" exists (file "logs/sdk_log.log"
// relative to the current folder, truncated at every start, and the colour
// console) and is the process's default logger; returns 1. Runs once per process.
std::int32_t getLogger();

// Writes the text at error level on the process's default logger.
void logError(const char* text);

}  // namespace TsDevice::Utility
