/*
 * Replays a recorded session as a device: connecting raises the connected flag before the source
 * reads the folder, lowers it again on failure, and lets the flag pick the reported state.
 */
#include "Source/Devices/eeg_file_device.h"

#include "Include/Utils/exception.h"
#include "Source/Devices/device_manager.h"

namespace kestrel::device {

EEGFileDevice::EEGFileDevice(DeviceManager& manager)
    : SimulatedDevice(manager, "file"), source_(manager, this, manager.GetDataFolder()) {}

void EEGFileDevice::ConnectDevice(const std::string& id) {
  if (GetDeviceId() != id) {
    SetDeviceId(id);
  }
  SetConnected(true);
  try {
    source_.Initialize(id);
  } catch (const Exception& e) {
    GetLogger().error("{}", e.what());
    SetConnected(false);
  } catch (...) {
    // The rethrow skips the report below, so the flag has to be lowered here.
    SetConnected(false);
    throw;
  }
  ReportConnectionState(id, IsConnected() ? 1 : 2);
}

void EEGFileDevice::GatherStateData() {
  SimulatedDevice::GatherStateData();
  if (source_.HasEnded()) {
    ReportConnectionState(GetDeviceId(), 0);
  }
}

}  // namespace kestrel::device
