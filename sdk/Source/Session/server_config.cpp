#include "Source/Session/server_config.h"

#include <limits>
#include <string>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "Source/Utils/configs.h"
#include "Source/Utils/environment.h"

namespace kestrel::session {
namespace {

// Below this a heartbeat would be due at every tick of the session (15 ms) and
// of the client's update, and the silence allowed would be shorter than either
// end can be kept waiting: the client would be judged lost at once.
constexpr double kMinHeartbeatIntervalSec = 0.1;
// With one, the silence allowed equals the time between two heartbeats, so the
// first that comes a little late ends the session.
constexpr double kMinLostHeartbeats = 2.0;

// A heartbeat interval in seconds from the minimum up to what a float holds.
float CheckedInterval(double value, float fallback, spdlog::logger& log) {
  if (value >= kMinHeartbeatIntervalSec && value <= static_cast<double>(std::numeric_limits<float>::max())) {
    return static_cast<float>(value);
  }
  log.warn("Server config: \"heartbeatIntervalSec\" {} is not a number of seconds from {} up, using {}", value,
           kMinHeartbeatIntervalSec, fallback);
  return fallback;
}

// The count must fit its 32 bits (read as a double, so a negative count is not
// taken for a huge one).
std::uint32_t CheckedMaxLost(double value, std::uint32_t fallback, spdlog::logger& log) {
  if (value >= kMinLostHeartbeats && value <= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return static_cast<std::uint32_t>(value);
  }
  log.warn("Server config: \"maxLostHeartbeats\" {} is not a count from {} to {}, using {}", value, kMinLostHeartbeats,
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
    config.heartbeatIntervalSec =
        CheckedInterval(document.value("heartbeatIntervalSec", static_cast<double>(config.heartbeatIntervalSec)),
                        config.heartbeatIntervalSec, serverLogger);
    config.maxLostHeartbeats =
        CheckedMaxLost(document.value("maxLostHeartbeats", static_cast<double>(config.maxLostHeartbeats)),
                       config.maxLostHeartbeats, serverLogger);
    config.ignoreClientDeviceType = document.value("ignoreClientDeviceType", config.ignoreClientDeviceType);
    spdlog::default_logger_raw()->debug("Server config loaded:\n{}", document.dump());
  } catch (const std::exception& e) {
    spdlog::default_logger_raw()->error("Failed to load server config: {}", e.what());
  }
  return config;
}

}  // namespace kestrel::session
