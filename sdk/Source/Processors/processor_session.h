#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Include/Utils/time.h"
#include "Source/Network/request_method.h"

namespace spdlog {
class logger;
}

namespace kestrel::session {
class ActivityTracker;
enum class ActivityMarker : std::uint8_t;
}  // namespace kestrel::session

namespace kestrel::core::processor {

// What a processor uses of the server session that owns it. The server session
// implements it; every call comes on the session's queue thread, between the
// session's start step and its stop step.
class ProcessorSession {
 public:
  virtual ~ProcessorSession() = default;

  virtual std::int64_t GetId() const = 0;
  virtual const std::string& GetUUID() const = 0;
  virtual utils::TimePoint GetStartTime() const = 0;
  // The session's logger "ServerSession"; present while processors exist.
  virtual spdlog::logger* GetLogger() = 0;
  virtual session::ActivityTracker& GetActivityTracker() = 0;
  // The library's data folder (the server's).
  virtual std::filesystem::path GetDataDirectory() const = 0;
  // Records an activity mark at `time`; the session broadcasts a change.
  virtual void MarkActivity(utils::TimePoint time, session::ActivityMarker marker) = 0;
  // The identifier of the device manager's current device (the filter of
  // device events); empty when there is none.
  virtual std::string GetCurrentDeviceId() = 0;
  // One more consumer of spectra every `periodMs` milliseconds. Throws
  // kestrel::Exception when the session has no spectral source.
  virtual void RequestPSDCalculation(std::int64_t periodMs) = 0;
  // Replaces the neurofeedback functions of the session description and
  // rewrites it (null, {} and [] are ignored).
  virtual void AddNFBFunction(nlohmann::json functions) = 0;
  // Uploads a record to "{base}/{path}"; nothing is sent without a base.
  virtual void PostToPlatform(const std::string& base, const std::string& body, const std::string& path,
                              network::RequestMethod type, std::string_view label) = 0;
};

}  // namespace kestrel::core::processor
