/*
 * Stands in for the device manager without hardware: requests only add a line of text to a call
 * list, and neither scanning nor connecting changes the current device. The getters return what
 * the test set through SetCurrentDevice and the type last given to Initialize. One mutex guards
 * all of this state, so the list keeps a single order across threads.
 */
#include "support/fake_device_manager.h"

#include <fmt/format.h>

#include "sdk/signal/fake_eeg_source.h"

namespace lumaro::test {

kestrel::session::CurrentDevice FakeDeviceManager::SineDevice() {
  kestrel::session::CurrentDevice device;
  device.id = "1000005";
  device.type = kestrel::device::DeviceType::SinWave;
  device.status = 1;
  // Names and count are set separately and have to be changed together.
  device.channelNames = {"O1", "T3", "T4", "O2"};
  device.channelCount = 4;
  device.sampleRate = 250.0;
  return device;
}

void FakeDeviceManager::Initialize(kestrel::device::DeviceType type) {
  std::lock_guard lock(mutex_);
  type_ = type;
  calls_.push_back(fmt::format("Initialize {}", static_cast<int>(type)));
}

void FakeDeviceManager::ScanForDevices(std::int32_t seconds) {
  std::lock_guard lock(mutex_);
  calls_.push_back(fmt::format("ScanForDevices {}", seconds));
}

void FakeDeviceManager::ConnectDevice(const std::string& deviceId) {
  std::lock_guard lock(mutex_);
  calls_.push_back(fmt::format("ConnectDevice {}", deviceId));
}

void FakeDeviceManager::DisconnectDevice(const std::string& deviceId) {
  std::lock_guard lock(mutex_);
  calls_.push_back(fmt::format("DisconnectDevice {}", deviceId));
}

void FakeDeviceManager::SetOperationMode(kestrel::device::BLEOperationMode mode) {
  std::lock_guard lock(mutex_);
  calls_.push_back(fmt::format("SetOperationMode {}", static_cast<int>(mode)));
}

std::optional<kestrel::device::DeviceType> FakeDeviceManager::GetDeviceType() const {
  std::lock_guard lock(mutex_);
  return type_;
}

std::optional<kestrel::session::CurrentDevice> FakeDeviceManager::GetCurrentDevice() const {
  std::lock_guard lock(mutex_);
  return device_;
}

// Only noted: the device and its source stay in place until SetCurrentDevice is called with
// nullopt.
void FakeDeviceManager::ReleaseCurrentDevice() {
  std::lock_guard lock(mutex_);
  calls_.emplace_back("ReleaseCurrentDevice");
}

std::shared_ptr<const kestrel::device::EEGDataSource> FakeDeviceManager::GetCurrentDataSource() const {
  std::lock_guard lock(mutex_);
  return source_;
}

void FakeDeviceManager::SetCurrentDevice(std::optional<kestrel::session::CurrentDevice> device) {
  std::lock_guard lock(mutex_);
  // Built before the move below, which may empty the channel names it reads. Without a device the
  // source becomes null too, so the two stay in step.
  source_ = device ? std::make_shared<kestrel::test::FakeEEGSource>(device->sampleRate, device->channelNames) : nullptr;
  device_ = std::move(device);
}

std::vector<std::string> FakeDeviceManager::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace lumaro::test
