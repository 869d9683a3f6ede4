/*
 * Puts device work on one queue and turns what devices deliver into bus events. A scan or connect
 * request becomes a queued job that looks up the locator or the current device under mutex_, then
 * works on it with the lock released. The connection state reported for the current device decides
 * whether Tick gathers its state and whether ScheduleUpdate and UpdateDevice keep reposting each
 * other. That cycle ends by itself when there is nothing to pump, and a connection report for the
 * current device restarts it.
 */
#include "Source/Devices/device_manager.h"

#include <chrono>
#include <exception>

#include "Source/Devices/device_locator.h"
#include "Source/Devices/device_manager_factory.h"
#include "Source/Utils/environment.h"

namespace kestrel::device {

namespace {
constexpr std::chrono::nanoseconds kTickPeriod = std::chrono::seconds(1);
constexpr std::chrono::nanoseconds kUpdatePeriod = std::chrono::milliseconds(40);
constexpr std::uint8_t kConnected = 1;
constexpr std::int32_t kConnectionFailed = 2;
constexpr std::int32_t kSimulatedDeviceStatus = 1;
}  // namespace

DeviceManager::DeviceManager(std::filesystem::path dataFolder, event::Bus& bus, ServerJobPoster postToServer)
    : dataFolder_(std::move(dataFolder)),
      logger_(utils::CreateLogger("Device", dataFolder_, std::nullopt, "Logs")),
      bus_(bus),
      postToServer_(std::move(postToServer)) {
  queue_ = std::make_shared<event::Queue>(
      bus_, "DMQueue", dataFolder_, [this] { logger_.trace("ccDeviceManager Queue is started"); }, [this] { Tick(); },
      kTickPeriod, nullptr);
  if (queue_->IsWorker()) {
    queue_->Start();
  }
  // Goes through the queue because updateScheduled_ has no lock and belongs to that thread. If no
  // device is connected by then, UpdateDevice finds nothing to pump and the cycle rests.
  queue_->Post([this] { ScheduleUpdate(std::chrono::nanoseconds::zero()); });
}

DeviceManager::~DeviceManager() {
  queue_->Stop();
  // Both are moved out under the lock but destroyed after it is released: a destructor that calls
  // back into, say, GetActiveDevice would otherwise lock the non-recursive mutex_ twice.
  std::unique_ptr<DeviceLocator> locator;
  std::shared_ptr<BLEDevice> device;
  {
    std::lock_guard lock(mutex_);
    locator = std::move(locator_);
    device = std::move(activeDevice_);
  }
  locator.reset();
  device.reset();
  // The stopped queue goes last: a sensor callback of the device may still post to
  // it (the post is dropped) until the device has closed its gate.
  queue_.reset();
}

void DeviceManager::Initialize(DeviceType type) {
  {
    std::lock_guard lock(mutex_);
    if (!locator_) {
      locator_ = std::make_unique<DeviceLocator>(*this);
    }
    locator_->SetDeviceType(type);
  }
  logger_.info("DeviceManager initialize [{}]", static_cast<std::int32_t>(type));
}

// Returns a bare pointer that is used after the lock is gone. This holds because Initialize
// creates the locator once and later changes just its type, and the destructor gives it up after
// the queue has stopped.
DeviceLocator* DeviceManager::Locator() const {
  std::lock_guard lock(mutex_);
  return locator_.get();
}

void DeviceManager::ScanForDevices(std::int32_t seconds) {
  Post([this, seconds] {
    auto* locator = Locator();
    if (locator == nullptr) {
      logger_.error("Scan requested before a device type was chosen");
      return;
    }
    try {
      locator->ScanForDevices(seconds);
    } catch (const std::exception& e) {
      logger_.error("Failed to scan for devices: {}", e.what());
    }
  });
}

void DeviceManager::ConnectDevice(const std::string& id) {
  Post([this, id] {
    auto* locator = Locator();
    if (locator == nullptr) {
      logger_.error("Failed to connect device {}: {}", id, "no device type was chosen");
      OnDeviceConnectionStateChanged(id, kConnectionFailed);
      return;
    }
    try {
      locator->ConnectDevice(id);
    } catch (const std::exception& e) {
      logger_.error("Failed to connect device {}: {}", id, e.what());
      OnDeviceConnectionStateChanged(id, kConnectionFailed);
    }
  });
}

void DeviceManager::DisconnectDevice(const std::string& id) {
  Post([this, id] {
    if (auto device = GetActiveDevice()) {
      device->DisconnectDevice(id);
    }
  });
}

void DeviceManager::SetOperationMode(BLEOperationMode mode) {
  Post([this, mode] {
    if (auto device = GetActiveDevice()) {
      device->SwitchMode(mode);
    }
  });
}

void DeviceManager::Post(Job job) { queue_->Post(std::move(job)); }

void DeviceManager::SetActiveDevice(std::unique_ptr<BLEDevice> device) {
  std::shared_ptr<BLEDevice> previous;
  {
    std::lock_guard lock(mutex_);
    // Device and state change under one lock, and ConnectedDevice reads both under the same lock,
    // so the new device cannot be paired with the old one's state 1.
    previous = std::exchange(activeDevice_, std::shared_ptr<BLEDevice>(std::move(device)));
    connectionState_.store(0);
  }
  // The old device goes here, outside the lock, unless a reader still holds it.
}

void DeviceManager::PushDeviceLocked(const std::string& id, DeviceType type) {
  // The job picks the device that is current when it runs, not the one at posting time. It holds a
  // bare pointer to the manager, so it must not run after the manager is gone.
  postToServer_([this, id, type] {
    if (type == DeviceType::Vexilla) {
      return;
    }
    try {
      if (auto device = GetActiveDevice()) {
        device->ConnectDevice(id);
      }
    } catch (const std::exception& e) {
      logger_.error("Failed to connect device {}: {}", id, e.what());
      OnDeviceConnectionStateChanged(id, kConnectionFailed);
    }
  });
}

void DeviceManager::OnDevicesFound(DeviceListResult devices) {
  Fire<event::Event::DeviceListReady>(std::move(devices));
}

void DeviceManager::OnDeviceConnectionStateChanged(const std::string& id, std::int32_t state) {
  const auto value = static_cast<std::uint8_t>(state);
  bool current = false;
  {
    std::lock_guard lock(mutex_);
    // GetDeviceId runs with mutex_ held, so it must not call a manager method that locks it. If
    // device A reports 2 while B is current, connectionState_ keeps B's value and the event still
    // goes out for A.
    if (activeDevice_ && activeDevice_->GetDeviceId() == id) {
      connectionState_.store(value);
      current = true;
    }
  }
  if (current && value == kConnected) {
    // Posted after the state is stored: the update job that runs sees it.
    // The first update one period on, as the manager's pace has it.
    Post([this] { ScheduleUpdate(kUpdatePeriod); });
  }
  Fire<event::Event::ConnectionStateChanged>(DeviceConnectionState{id, value});
}

void DeviceManager::OnDeviceModeChanged(const std::string& id, std::int32_t mode) {
  Fire<event::Event::DeviceModeChanged>(DeviceModeEvent{id, mode});
}

void DeviceManager::OnDeviceStateChanged(DeviceStateData data) {
  Fire<event::Event::DeviceStateChanged>(std::move(data));
}

// The block brings no identifier, so it is labelled with the device current on arrival. The local
// shared pointer keeps that device alive while its identifier is read.
void DeviceManager::OnEEGData(EEGBlock frames, std::vector<std::int64_t> timePoints) {
  const auto device = GetActiveDevice();
  if (!device) {
    logger_.trace("EEG block dropped: no current device");
    return;
  }
  Fire<event::Event::EEGData>(event::EEGTimeData{device->GetDeviceId(), std::move(frames), std::move(timePoints)});
}

void DeviceManager::OnResistanceData(EEGBlock frames) {
  const auto device = GetActiveDevice();
  if (!device) {
    logger_.trace("Resistance block dropped: no current device");
    return;
  }
  Fire<event::Event::ResistanceData>(event::ResData{device->GetDeviceId(), std::move(frames)});
}

void DeviceManager::OnPPGData(event::EEGTimeData data) { Fire<event::Event::PPGData>(std::move(data)); }

void DeviceManager::OnMEMSData(std::vector<mems::MEMSData> samples, std::vector<std::int64_t> timePoints) {
  Fire<event::Event::MotionData>(event::MEMSTimeData{std::move(samples), std::move(timePoints)});
}

std::optional<session::CurrentDevice> DeviceManager::GetCurrentDevice() const {
  const auto device = GetActiveDevice();
  if (!device) {
    return std::nullopt;
  }
  // This reference stays valid because the local shared pointer holds the device until the
  // snapshot is filled.
  const auto& source = device->GetEEGDataSource();
  session::CurrentDevice current;
  current.id = device->GetDeviceId();
  current.type = device->GetDeviceType();
  current.description = device->GetDeviceDescription();
  // Only the resistances of a hardware device in status 2 are left out; every
  // device of this build is simulated.
  current.status = kSimulatedDeviceStatus;
  current.channelNames = source.GetChannelNames();
  current.channelCount = source.GetChannelCount();
  current.sampleRate = source.GetSampleRate();
  return current;
}

std::shared_ptr<const EEGDataSource> DeviceManager::GetCurrentDataSource() const {
  auto device = GetActiveDevice();
  if (!device) {
    return nullptr;
  }
  // Taken before the move below empties device. The returned pointer uses the aliasing
  // constructor: it points at the source but shares ownership of the device that contains it.
  const EEGDataSource* source = &device->GetEEGDataSource();
  return std::shared_ptr<const EEGDataSource>(std::move(device), source);
}

void DeviceManager::ReleaseCurrentDevice() {
  if (auto device = GetActiveDevice()) {
    device->Shutdown();
  }
}

std::shared_ptr<BLEDevice> DeviceManager::GetActiveDevice() const {
  std::lock_guard lock(mutex_);
  return activeDevice_;
}

std::shared_ptr<BLEDevice> DeviceManager::ConnectedDevice() const {
  std::lock_guard lock(mutex_);
  return connectionState_.load() == kConnected ? activeDevice_ : nullptr;
}

std::optional<DeviceType> DeviceManager::GetDeviceType() const {
  std::lock_guard lock(mutex_);
  return locator_ ? std::optional(locator_->GetDeviceType()) : std::nullopt;
}

std::string DeviceManager::GetDeviceVendorName() const {
  const auto type = GetDeviceType();
  // The device:: qualifier reaches the free function; the bare name would find this member, which
  // takes no argument.
  return type ? device::GetDeviceVendorName(*type) : std::string{};
}

double DeviceManager::GetSampleRate() const {
  const auto device = GetActiveDevice();
  return device ? device->GetEEGDataSource().GetSampleRate() : 0.0;
}

// Keeps at most one update job pending, so a connection report during a running cycle does not
// start a second one. PostDelayed gets seconds as a double: 40 ms becomes 0.04.
void DeviceManager::ScheduleUpdate(std::chrono::nanoseconds delay) {
  if (updateScheduled_) {
    return;
  }
  updateScheduled_ = true;
  queue_->PostDelayed([this] { UpdateDevice(); }, std::chrono::duration<double>(delay).count());
}

void DeviceManager::UpdateDevice() {
  // Cleared first, or ScheduleUpdate would return early from then on and the cycle could not
  // continue.
  updateScheduled_ = false;
  const auto device = ConnectedDevice();
  if (!device || !device->GetEEGDataSource().NeedsUpdates()) {
    // Nothing to pump: the queue sleeps until the current device connects.
    return;
  }
  // Every kUpdatePeriod after the last update ended, or when the device's
  // source asks (a block as soon as its newest sample is due).
  std::chrono::nanoseconds next = kUpdatePeriod;
  // A standard exception from Update or UntilNextUpdate leaves next at 40 ms, so a failing source
  // is tried again after 0.04 s instead of ending the cycle.
  try {
    auto& source = device->GetEEGDataSource();
    source.Update();
    next = source.UntilNextUpdate(kUpdatePeriod).value_or(kUpdatePeriod);
  } catch (const std::exception& e) {
    logger_.error("Failed to update device: {}", e.what());
  }
  ScheduleUpdate(next);
}

// Unlike the update job, this does not ask NeedsUpdates, so a connected device whose source
// streams on its own thread still has its state gathered.
void DeviceManager::Tick() {
  const auto device = ConnectedDevice();
  if (!device) {
    return;
  }
  try {
    device->GatherStateData();
  } catch (const std::exception& e) {
    logger_.error("Failed to gather state data: {}", e.what());
  }
}

// The manager keeps a reference to bus, which must therefore outlive it.
std::unique_ptr<session::ServerDeviceManager> MakeDeviceManager(std::filesystem::path dataFolder, event::Bus& bus,
                                                                std::function<void(event::Queue::Job)> postToServer) {
  return std::make_unique<DeviceManager>(std::move(dataFolder), bus, std::move(postToServer));
}

}  // namespace kestrel::device
