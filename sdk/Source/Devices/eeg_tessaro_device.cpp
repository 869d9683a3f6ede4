/*
 * Runs the sensor headset as a device, turning requested operation modes into sensor commands and
 * reporting state taken from the EEG source. SwitchMode stores the requested mode first;
 * CommandFor then compares the stored mode with the amplifier mode the source holds and picks at
 * most one command. ReleaseSensor undoes the connection callback and the packet subscription,
 * while Reset only restarts the sample clock and the stored modes.
 */
#include "Source/Devices/eeg_tessaro_device.h"

#include <filesystem>

#include "Source/Utils/configs.h"
#include "devices/sensor/sensor_callbacks.h"

namespace kestrel::device {

EEGTessaroDevice::EEGTessaroDevice(DeviceManager& manager) : BLENeuroDevice(manager) { RebuildEEGSource(); }

// The gate closes before the object's type starts to change back to the base's: a
// sensor callback in progress calls into the device as this type, and later ones find
// it closed.
EEGTessaroDevice::~EEGTessaroDevice() { CloseGate(); }

void EEGTessaroDevice::ApplyConfig() {
  if (!eegSource_ || eegSource_->Delegate() == nullptr) return;
  auto& configs = utils::Configs::Instance();
  // The key is the file name without its extension: "cxb.json" gives "cxb".
  const auto key = std::filesystem::path(eegSource_->GetConfigName()).stem().string();
  if (configs.Contains(key)) {
    // The entry is only logged; nothing from it is set here.
    GetLogger().debug("Config not apply any data for EegDataSource Device:\n{}", configs.Get(key).dump());
  }
}

std::optional<std::int8_t> EEGTessaroDevice::CommandFor(std::int32_t currentMode, std::uint8_t amplifierMode,
                                                        std::int32_t requestedMode) {
  // An amplifier that is not yet in the state of the current mode is dealt with first, whatever
  // was requested. Current mode 2 with amplifier mode 2 gives the start signal command; with
  // amplifier mode 3 the request reaches the switch, where 2 itself needs no command.
  if (currentMode == 4 && amplifierMode != 2) return SensorCommandIdle;
  if (currentMode == 8 && amplifierMode != 1) return SensorCommandPowerDown;
  if (currentMode == 1 && amplifierMode != 4) return SensorCommandStartResist;
  if (currentMode == 2 && amplifierMode != 3) return SensorCommandStartSignal;
  switch (requestedMode) {
    case 3: return SensorCommandStartSignalAndResist;
    case 16: return SensorCommandStartFPG;
    case 32: return SensorCommandStopFPG;
    case 64: return SensorCommandStartMEMS;
    case 128: return SensorCommandStopMEMS;
    case -4: return SensorCommandStopSignalAndResist;
    default: return std::nullopt;
  }
}

void EEGTessaroDevice::SwitchMode(BLEOperationMode mode) {
  auto& logger = GetLogger();
  const auto requested = static_cast<std::int32_t>(mode);
  logger.info("Switch mode to {}", requested);
  if (!IsConnected()) {
    logger.warn("Device is not connected!");
    return;
  }
  // These four requests run beside the operation mode and must not replace it: 16 during mode 2
  // leaves 2 stored. For other requests, exchange returns the replaced mode, which becomes the
  // previous one.
  if (requested != 16 && requested != 32 && requested != 64 && requested != 128) {
    previousOperationMode_.store(operationMode_.exchange(requested));
  }
  const auto command = CommandFor(operationMode_.load(), eegSource_->GetStreamMode().dataMode, requested);
  if (command) executeCommand(*command);
}

void EEGTessaroDevice::GatherStateData() {
  if (!eegSource_) {
    GetLogger().error("[GatherStateData] Real device not created");
    return;
  }
  const auto battery = battery_.load();
  ReportStateData(DeviceStateData(GetConnectId(), IsConnected(), GetSerialNumber(), GetFirmwareVersion(),
                                  eegSource_->GetSourceValue(), eegSource_->GetStreamMode().dataMode,
                                  eegSource_->GetChannelNames(), eegSource_->LastResistances(),
                                  static_cast<std::uint8_t>(battery)));
}

nlohmann::json EEGTessaroDevice::GetDeviceDescription() const {
  if (!eegSource_) {
    // Without a source the result is a JSON string, not an object, so callers cannot count on the
    // fields below.
    constexpr const char* kText = "[GetDeviceDescription] Real device not created\n";
    GetLogger().error(kText);
    return kText;
  }
  return {{"Actual name", GetName()},       {"Is connected", IsConnected()},
          {"Battery charge", GetBattery()}, {"Firmware version", GetFirmwareVersion()},
          {"Address", GetConnectId()},      {"Serial", GetSerialNumber()}};
}

void EEGTessaroDevice::ReleaseSensor() {
  {
    // The lock covers only the registration and is released before the channel is called.
    std::lock_guard lock(registrationsMutex_);
    ReleaseRegistration(registrations_.connectionState, &removeConnectionStateCallback);
  }
  if (eegChannel_) {
    // Notifications stop before the handler is unsubscribed; a bus that no longer exists needs no
    // unsubscribing.
    eegChannel_->stopNotify();
    if (const auto bus = eegChannel_->eventBus().lock()) bus->unsubscribe(eegPacketHandler_);
  }
}

void EEGTessaroDevice::Reset() {
  GetLogger().info("Device reset");
  if (eegSource_ && eegSource_->Delegate() != nullptr) eegSource_->Delegate()->Restart();
  // Only the stored modes change; no command goes to the sensor from here.
  operationMode_.store(4);
  previousOperationMode_.store(8);
}

}  // namespace kestrel::device
