#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "devices/sensor/amplifier_sensors.h"
#include "devices/sensor/iheadband.h"
#include "devices/sensor/iheadphones.h"
#include "devices/sensor/iheadphones2.h"
#include "devices/sensor/sensor_types.h"

namespace TsDevice::Sensor {

// Calls `work` with the sensor as the interface of `family` and returns its
// result; nullopt when the family has no interface here or the sensor is not of
// it. `work` is generic: it may ask with `requires` what the interface offers.
template <class Work>
auto onFamily(const std::shared_ptr<ISensor>& sensor, std::uint8_t family, Work&& work)
    -> std::optional<decltype(work(std::declval<Headband::IHeadband&>()))> {
  switch (family) {
    case SensorFamilyHeadband:
      if (auto* typed = dynamic_cast<Headband::IHeadband*>(sensor.get())) return work(*typed);
      break;
    case SensorFamilyHeadphones2:
      if (auto* typed = dynamic_cast<Headphones2::IHeadphones2*>(sensor.get())) return work(*typed);
      break;
    case SensorFamilyHeadphones:
      if (auto* typed = dynamic_cast<Headphones::IHeadphones*>(sensor.get())) return work(*typed);
      break;
    case SensorFamilyOmbrel:
      if (auto* typed = dynamic_cast<Ombrel::IOmbrelDevice*>(sensor.get())) return work(*typed);
      break;
    case SensorFamilyPelmora:
      if (auto* typed = dynamic_cast<Pelmora::IPelmora*>(sensor.get())) return work(*typed);
      break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace TsDevice::Sensor
