#include "devices/sensor/amplifier_sensors.h"

#include <mutex>
#include <utility>

namespace TsDevice::Sensor {

namespace {

std::mutex& makersMutex() {
  static std::mutex mutex;
  return mutex;
}

AmplifierSensorMakers& installedMakers() {
  static AmplifierSensorMakers makers;
  return makers;
}

}  // namespace

AmplifierSensorMakers setAmplifierSensorMakers(AmplifierSensorMakers makers) {
  std::lock_guard lock(makersMutex());
  std::swap(installedMakers(), makers);
  return makers;
}

AmplifierSensorMakers amplifierSensorMakers() {
  std::lock_guard lock(makersMutex());
  return installedMakers();
}

}  // namespace TsDevice::Sensor
