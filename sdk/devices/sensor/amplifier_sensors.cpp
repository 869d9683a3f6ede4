/*
 * Holds the process-wide set of functions that build the amplifier sensors; it starts with the
 * built-in makers, and one mutex guards both replacing and copying it, so a caller works on its
 * own copy after the lock is released.
 */
#include "devices/sensor/amplifier_sensors.h"

#include <mutex>
#include <utility>

#include "devices/sensor/ombrel_device_usb.h"
#include "devices/sensor/pelmora_ble.h"

namespace TsDevice::Sensor {

namespace {

std::mutex& makersMutex() {
  static std::mutex mutex;
  return mutex;
}

// The Ombrel sensor on its serial device.
std::shared_ptr<Ombrel::IOmbrelDevice> makeOmbrel(const std::shared_ptr<SerialPortUSB::ISPDevice>& device) {
  return std::make_shared<Ombrel::OmbrelDeviceUSB>(device);
}

// The device classes built into the library.
AmplifierSensorMakers builtInMakers() {
  AmplifierSensorMakers makers;
  makers.ombrel = makeOmbrel;
  makers.pelmora = Pelmora::makePelmoraBLE;
  return makers;
}

AmplifierSensorMakers& installedMakers() {
  static AmplifierSensorMakers makers = builtInMakers();
  return makers;
}

}  // namespace

AmplifierSensorMakers setAmplifierSensorMakers(AmplifierSensorMakers makers) {
  std::lock_guard lock(makersMutex());
  // The swap leaves the previous makers in the parameter, ready to be returned.
  std::swap(installedMakers(), makers);
  return makers;
}

AmplifierSensorMakers amplifierSensorMakers() {
  std::lock_guard lock(makersMutex());
  return installedMakers();
}

}  // namespace TsDevice::Sensor
