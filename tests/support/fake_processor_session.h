#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <nlohmann/json.hpp>

#include "Source/Processors/processor_session.h"
#include "Source/Session/activity_tracker.h"

namespace lumaro::test {

// A server session as its processors see it, recording what they ask of it.
// Single-threaded, like the session queue it stands for.
class FakeProcessorSession final : public kestrel::core::processor::ProcessorSession {
 public:
  struct Upload {
    std::string url;
    std::string body;
    kestrel::network::RequestMethod type;
    std::string label;
  };

  // `logger` receives what the processors log (a fresh trace-level logger without sinks when null).
  explicit FakeProcessorSession(std::shared_ptr<spdlog::logger> logger = nullptr);

  std::int64_t GetId() const override { return 7; }
  const std::string& GetUUID() const override { return uuid_; }
  kestrel::utils::TimePoint GetStartTime() const override { return startTime; }
  spdlog::logger* GetLogger() override { return logger_.get(); }
  kestrel::session::ActivityTracker& GetActivityTracker() override { return activity; }
  std::filesystem::path GetDataDirectory() const override { return dataDirectory; }
  void MarkActivity(kestrel::utils::TimePoint time, kestrel::session::ActivityMarker marker) override {
    marks.emplace_back(time, marker);
  }
  std::string GetCurrentDeviceId() override { return deviceId; }
  void RequestPSDCalculation(std::int64_t periodMs) override;
  void AddNFBFunction(nlohmann::json functions) override;
  void PostToPlatform(const std::string& base, const std::string& body, const std::string& path,
                      kestrel::network::RequestMethod type, std::string_view label) override;

  std::string deviceId = "device-1";
  kestrel::utils::TimePoint startTime{};
  // Where the processors' own logs go; set it to a temporary folder.
  std::filesystem::path dataDirectory;
  // Set: RequestPSDCalculation throws it as a kestrel::Exception (a session without spectral source).
  std::optional<std::string> psdRequestError;
  // Set: AddNFBFunction throws it as a kestrel::Exception.
  std::optional<std::string> nfbFunctionError;

  std::vector<std::int64_t> psdRequests;
  std::vector<nlohmann::json> nfbFunctions;
  std::vector<Upload> uploads;
  kestrel::session::ActivityTracker activity;
  std::vector<std::pair<kestrel::utils::TimePoint, kestrel::session::ActivityMarker>> marks;

 private:
  std::string uuid_ = "00000000-0000-0000-0000-000000000007";
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace lumaro::test
