#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "Source/Collector/uploader_service.h"

namespace kestrel::session {

// Which of the server's uploads a result belongs to.
enum class UploadHook {
  Json,         // a JSON request handed over by Upload
  File,         // a file handed over by UploadFile
  PendingJson,  // a JSON request still pending from an earlier run
  PendingFile,  // a file still pending from an earlier run
};

// Logs one upload result the way the server reports it. A refused access
// token of a pending upload calls requestTokenRefresh (which posts the refresh
// to the server's queue). Runs on the uploader's context; never throws.
void HandleUploadResult(UploadHook hook, concurrency::UploadResult result, spdlog::logger& logger,
                        const std::function<void()>& requestTokenRefresh);

// The MD5 checksum in a pending file's response: the text from two characters
// after the first backslash up to the last backslash (the collector puts it
// between escaped quotes); nullopt when the text has fewer than two backslashes.
std::optional<std::string> PendingFileMd5(std::string_view response);

}  // namespace kestrel::session
