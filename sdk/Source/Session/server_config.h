#pragma once

#include <cstdint>
#include <optional>

#include <spdlog/common.h>
#include <spdlog/logger.h>

namespace kestrel::utils {
class Configs;
}

namespace kestrel::session {

// The server's settings from the named configuration "server".
struct ServerConfig {
  bool heartbeatEnabled = true;
  float heartbeatIntervalSec = 1.0F;
  std::uint32_t maxLostHeartbeats = 10;
  bool ignoreClientDeviceType = false;
  // "logLevel" when the configuration holds one: the level for loggers built later.
  std::optional<spdlog::level::level_enum> logLevel;
};

// The name of the server's configuration in the store.
inline constexpr const char* kServerConfigName = "server";

// Reads the configuration "server" from the store, creating it with the four
// default keys when it is missing ("Server config was not created due to an
// error!" on serverLogger when that fails). Keys are read in a fixed order, each
// defaulting to its current value; a key of the wrong type ends the reading
// with "Failed to load server config: {}" on the default logger, keeping the
// values read so far. A heartbeat interval below 0.1 s (or beyond a float) and
// a lost-heartbeat count below 2 (or beyond 32 bits), values with which no
// session outlives its first late heartbeat, are logged on serverLogger with
// the key's name and replaced by their defaults. Never throws.
ServerConfig LoadServerConfig(utils::Configs& store, spdlog::logger& serverLogger);

}  // namespace kestrel::session
