#pragma once

#include <filesystem>
#include <memory>

#include "Source/Collector/session_recorder_service.h"

namespace kestrel::utils {

// The library's session recorder, logging to folder / "Logs".
std::unique_ptr<SessionRecorderService> MakeSessionRecorder(const std::filesystem::path& folder);

}  // namespace kestrel::utils
