#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "devices/transport/ble/ble_platform.h"

// Which radio the transport uses when no platform is installed: BlueZ when the
// system bus offers it, the simulated radio with its emulated headsets only when
// the configuration "bluetooth" says {"radio": "simulated"} (demonstrations).
namespace TsDevice::BLE::Platform {

enum class Radio { Simulated, Bluez, None };

struct RadioChoice {
  Radio radio = Radio::None;
  std::string reason;
};

// The choice for a configuration document (null when there is none) and
// whether the system bus offers BlueZ. `bluezOnBus` is only called when needed.
RadioChoice chooseRadio(const nlohmann::json& configuration, const std::function<bool()>& bluezOnBus);

// The platform chosen on first use, for the life of the process; the choice
// and its reason are logged once. Without BlueZ and without the configuration
// it is a platform with no adapter.
IPlatform& chosenPlatform();

}  // namespace TsDevice::BLE::Platform
