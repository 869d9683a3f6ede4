#pragma once

#include <cstdint>
#include <filesystem>

namespace TsDevice::Utility {

// Makes sure the device layer's logger "sdk_log" exists (the colour console, and
// once setLogFolder named its folder the file "sdk_log.log" there, truncated
// when it is opened) and is the process's default logger; returns 1. Runs once
// per process. Nothing is written to the current folder.
std::int32_t getLogger();
// The folder of the device layer's log file (the library's data folder's
// "Logs"); made, readable by the user alone, when missing.
void setLogFolder(const std::filesystem::path& folder);

// Writes the text at error level on the process's default logger.
void logError(const char* text);

}  // namespace TsDevice::Utility
