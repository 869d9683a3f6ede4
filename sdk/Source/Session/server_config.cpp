#include "Source/Session/server_config.h"

#include <limits>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "Source/Utils/configs.h"
#include "Source/Utils/environment.h"

namespace kestrel::session {
namespace {

// A heartbeat interval is a positive number of seconds that a float holds.
float CheckedInterval(double value, float fallback, spdlog::logger& log) {
  if (value > 0.0 && value <= static_cast<double>(std::numeric_limits<float>::max())) {
    return static_cast<float>(value);
  }
  log.warn("Server config: \"heartbeatIntervalSec\" {} is not a positive number of seconds, using {}", value,
           fallback);
  return fallback;
}

// At least one heartbeat may be missed, and the count must fit its 32 bits
// (read as a double, so a negative count is not taken for a huge one).
std::uint32_t CheckedMaxLost(double value, std::uint32_t fallback, spdlog::logger& log) {
  if (value >= 1.0 && value <= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return static_cast<std::uint32_t>(value);
  }
  log.warn("Server config: \"maxLostHeartbeats\" {} is not a count from 1 to {}, using {}", value,
           std::numeric_limits<std::uint32_t>::max(), fallback);
  return fallback;
}

}  // namespace

ServerConfig LoadServerConfig(utils::Configs& store, spdlog::logger& serverLogger) {
  ServerConfig config;
  try {
    if (!store.Contains(kServerConfigName)) {
      const nlohmann::json defaults = {{"heartbeatEnabled", config.heartbeatEnabled},
                                       {"heartbeatIntervalSec", config.heartbeatIntervalSec},
                                       {"maxLostHeartbeats", config.maxLostHeartbeats},
                                       {"ignoreClientDeviceType", config.ignoreClientDeviceType}};
      if (!store.Create(kServerConfigName, defaults)) {
        serverLogger.error("Server config was not created due to an error!");
      }
    }
    const nlohmann::json document = store.Get(kServerConfigName);
    if (document.is_object() && document.contains("logLevel")) {
      config.logLevel = utils::LogLevelFromText(document.at("logLevel").get<std::string>());
    }
    config.heartbeatEnabled = document.value("heartbeatEnabled", config.heartbeatEnabled);
    config.heartbeatIntervalSec = CheckedInterval(
        document.value("heartbeatIntervalSec", static_cast<double>(config.heartbeatIntervalSec)),
        config.heartbeatIntervalSec, serverLogger);
    config.maxLostHeartbeats =
        CheckedMaxLost(document.value("maxLostHeartbeats", static_cast<double>(config.maxLostHeartbeats)),
                       config.maxLostHeartbeats, serverLogger);
    config.ignoreClientDeviceType =
        document.value("ignoreClientDeviceType", config.ignoreClientDeviceType);
    spdlog::default_logger_raw()->debug("Server config loaded:\n{}", document.dump());
  } catch (const std::exception& e) {
    spdlog::default_logger_raw()->error("Failed to load server config: {}", e.what());
  }
  return config;
}

}  // namespace kestrel::session
