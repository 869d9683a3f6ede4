#include "Source/Session/server_config.h"

#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "Source/Utils/configs.h"
#include "Source/Utils/environment.h"

namespace kestrel::session {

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
    config.heartbeatIntervalSec = document.value("heartbeatIntervalSec", config.heartbeatIntervalSec);
    config.maxLostHeartbeats = document.value("maxLostHeartbeats", config.maxLostHeartbeats);
    config.ignoreClientDeviceType =
        document.value("ignoreClientDeviceType", config.ignoreClientDeviceType);
    spdlog::default_logger_raw()->debug("Server config loaded:\n{}", document.dump());
  } catch (const std::exception& e) {
    spdlog::default_logger_raw()->error("Failed to load server config: {}", e.what());
  }
  return config;
}

}  // namespace kestrel::session
