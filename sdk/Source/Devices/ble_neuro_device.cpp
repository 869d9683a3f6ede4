/*
 * Drives one headband or headphones sensor over BLE, feeding its callbacks to the EEG, PPG and
 * MEMS sources and its connection changes to the manager. SetupSensor builds the wrap and
 * registers the callbacks, SetupChannels subscribes to the raw packets, and ConnectDevice needs
 * that wrap to open the link, read the device's details and report the outcome. Callbacks reach
 * the device through a shared gate, whose pointer is cleared first on destruction, so a late
 * delivery finds no device. Separate mutexes guard the wrap, the callback handles and the texts;
 * the range flag, battery level and current wrap pointer are atomics.
 */
#include "Source/Devices/ble_neuro_device.h"

#include <fmt/format.h>

#include "Include/Utils/exception.h"
#include "Source/Devices/device_locator.h"
#include "Source/Devices/device_manager.h"
#include "Source/Utils/utf8_text.h"
#include "devices/protocols/format_c_string.h"
#include "devices/protocols/rt_exception.h"
#include "devices/sensor/headband_ble.h"
#include "devices/sensor/headphones2_ble.h"
#include "devices/sensor/sensor_callbacks.h"

namespace kestrel::device {

namespace {

using TsDevice::Utility::UUID;

// Fills the last two digits of a UUID pattern with the family's suffix: the service pattern with
// "95" gives 7E400001-B534-F393-68A9-E50E24DCCA95. The two families thus share the patterns and
// differ only in the suffix.
UUID FamilyUuid(utils::CStringFormat format, const char* suffix) { return UUID(utils::FormatCString(format, suffix)); }

constexpr const char* kHeadbandSuffix = "95";
constexpr const char* kHeadphonesSuffix = "96";

UUID ServiceUuid(const char* suffix) { return FamilyUuid("7E400001-B534-F393-68A9-E50E24DCCA%s", suffix); }
UUID RawEegUuid(const char* suffix) { return FamilyUuid("7E400004-B534-F393-68A9-E50E24DCCA%s", suffix); }
UUID RawPpgUuid(const char* suffix) { return FamilyUuid("7E400008-B534-F393-68A9-E50E24DCCA%s", suffix); }

}  // namespace

// The scanner's C-style callback carries no object, so the locator travels in `user`; it must be a
// DeviceLocator pointer or null, since the cast cannot check it.
void OnSensorsFoundCallback(_SensorScanner* scanner, _SensorInfo* sensors, std::int32_t count, void* user) {
  if (user != nullptr) static_cast<DeviceLocator*>(user)->OnSensorsFound(scanner, sensors, count);
}

BLENeuroDevice::BLENeuroDevice(DeviceManager& manager) : BLEDevice(manager), gate_(std::make_shared<Gate>()) {
  // From here on deliveries can reach this object; CloseGate takes the pointer back.
  gate_->device = this;
  // Each handler owns a share of the gate rather than capturing `this`, so the bus may still hold
  // or run it after the device is gone. The source is tested as well, because a packet can arrive
  // before SetupSensor has created one; such packets are dropped.
  eegPacketHandler_ = std::make_shared<TsDevice::BLE::IBLEChannel::NotificationBus::Function>(
      [gate = gate_](const std::vector<std::uint8_t>& bytes) {
        std::shared_lock lock(gate->mutex);
        if (gate->device != nullptr && gate->device->eegSource_) {
          gate->device->eegSource_->OnRawPacket(bytes.data(), bytes.size());
        }
      });
  ppgPacketHandler_ = std::make_shared<TsDevice::BLE::IBLEChannel::NotificationBus::Function>(
      [gate = gate_](const std::vector<std::uint8_t>& bytes) {
        std::shared_lock lock(gate->mutex);
        if (gate->device != nullptr && gate->device->ppgSource_) gate->device->ppgSource_->OnPPGPacket(bytes);
      });
}

// Deliveries hold the gate's mutex shared and this takes it exclusively, so on return no delivery
// is using the device and later ones see null. It must not be called from inside a delivery, which
// would wait for itself.
void BLENeuroDevice::CloseGate() {
  std::unique_lock lock(gate_->mutex);  // waits for a delivery in progress
  gate_->device = nullptr;
}

BLENeuroDevice::~BLENeuroDevice() {
  // The gate closes before anything is torn down; otherwise a packet or sensor callback could use
  // a source or wrap that is being destroyed.
  CloseGate();
  for (const auto& [channel, handler] :
       {std::pair{eegChannel_, eegPacketHandler_}, std::pair{ppgChannel_, ppgPacketHandler_}}) {
    // Either channel is null when SetupChannels did not find it, and the bus may already have
    // expired; in both cases there is nothing to unsubscribe from.
    if (!channel) continue;
    if (const auto bus = channel->eventBus().lock()) bus->unsubscribe(handler);
  }
  ReleaseAllRegistrations();
  std::lock_guard lock(deviceMutex_);
  currentWrap_.store(nullptr);
  m_device.reset();
}

// The source is built in place inside the optional, so a pointer or reference to the previous
// source refers to a destroyed object after this call.
void BLENeuroDevice::RebuildEEGSource() {
  eegSource_.reset();
  eegSource_.emplace(manager_, this);
}

// The identity of this device is its serial number, not the identifier kept by the base class.
// ReadDeviceInfo fills it in, and the events sent to the manager carry the connect id instead.
std::string BLENeuroDevice::GetDeviceId() const { return GetSerialNumber(); }

std::string BLENeuroDevice::GetSerialNumber() const {
  std::lock_guard lock(textMutex_);
  return serialNumber_;
}
std::string BLENeuroDevice::GetFirmwareVersion() const {
  std::lock_guard lock(textMutex_);
  return firmwareVersion_;
}
std::string BLENeuroDevice::GetDescription() const {
  std::lock_guard lock(textMutex_);
  return description_;
}
std::string BLENeuroDevice::GetName() const {
  std::lock_guard lock(textMutex_);
  return name_;
}
std::string BLENeuroDevice::GetConnectId() const {
  std::lock_guard lock(textMutex_);
  return connectId_;
}
void BLENeuroDevice::SetConnectId(const std::string& id) {
  std::lock_guard lock(textMutex_);
  connectId_ = id;
}

// Needs both a current wrap and a sensor last seen in range. Both are atomics, so this takes no
// lock and can be asked while another thread holds deviceMutex_ for a long connect.
bool BLENeuroDevice::IsConnected() const { return currentWrap_.load() != nullptr && inRange_.load(); }

// SetupSensor creates the PPG source only when the sensor's service lists the raw PPG channel.
// Callers should ask this first, as both GetPPGDataSource overloads throw without a source.
bool BLENeuroDevice::HasPPG() const { return ppgSource_.has_value(); }

const CardioDataSource& BLENeuroDevice::GetPPGDataSource() const {
  if (!ppgSource_) throw Exception("The device has no PPG source");
  return *ppgSource_;
}

CardioDataSource& BLENeuroDevice::GetPPGDataSource() {
  if (!ppgSource_) throw Exception("The device has no PPG source");
  return *ppgSource_;
}

void BLENeuroDevice::OnModeChanged(BLEOperationMode mode) {
  ReportMode(GetConnectId(), static_cast<std::int32_t>(mode));
}

// Builds everything that belongs to one sensor and publishes the wrap as the last step, so other
// methods see either no wrap or a finished one. Returns false when the family and the advertised
// service do not match, or when building the sensor throws. `device` must not be null.
bool BLENeuroDevice::SetupSensor(std::shared_ptr<TsDevice::BLE::IBLEDevice> device, const _SensorInfo& info) {
  auto& logger = GetLogger();
  {
    std::lock_guard lock(textMutex_);
    // The length is bounded by the array, so a name that fills it without a terminating zero is
    // not read past its end.
    name_ = utils::ToValidUtf8(std::string_view(info.name, ::strnlen(info.name, sizeof(info.name))));
  }
  const auto services = device->channels();
  const char* suffix = nullptr;
  const char* label = nullptr;
  // The family from the scan and the service on the device must agree; a headband that lacks the
  // "95" service is refused as unknown.
  if (info.family == SensorFamilyHeadband && services.contains(ServiceUuid(kHeadbandSuffix))) {
    suffix = kHeadbandSuffix;
    label = "Headband";
  } else if (info.family == SensorFamilyHeadphones2 && services.contains(ServiceUuid(kHeadphonesSuffix))) {
    suffix = kHeadphonesSuffix;
    label = "Headphones2";
  }
  if (suffix == nullptr) {
    logger.error("CreateSensor error - unknown device");
    return false;
  }

  std::unique_ptr<TsDevice::Sensor::SensorWrap> wrap;
  try {
    // The gate lives as long as the sensor: a delivery that outlives this device finds it closed.
    const auto keepGate = [gate = gate_](TsDevice::Sensor::ISensor* made) { delete made; };
    std::shared_ptr<TsDevice::Sensor::ISensor> sensor;
    // The amplitude writes are called on the concrete sensor class, while `sensor` holds only the
    // common interface, so they are captured where the type is still known. The raw pointer inside
    // them is valid because `sensor` outlives both functions in this block.
    std::function<bool(std::uint8_t)> writeIr;
    std::function<bool(std::uint8_t)> writeRed;
    if (info.family == SensorFamilyHeadband) {
      auto* made = new TsDevice::Headband::HeadbandBLE(device, info.model);
      sensor.reset(made, keepGate);
      writeIr = [made](std::uint8_t code) { return made->writeIrAmplitude(code).success; };
      writeRed = [made](std::uint8_t code) { return made->writeRedAmplitude(code).success; };
    } else {
      auto* made = new TsDevice::Headphones2::Headphones2BLE(device, info.model);
      sensor.reset(made, keepGate);
      writeIr = [made](std::uint8_t code) { return made->writeIrAmplitude(code).success; };
      writeRed = [made](std::uint8_t code) { return made->writeRedAmplitude(code).success; };
    }
    wrap = std::make_unique<TsDevice::Sensor::SensorWrap>(sensor, info.family);
    bool hasPpg = false;
    try {
      const auto& channels = services.at(ServiceUuid(suffix));
      hasPpg = channels.contains(RawPpgUuid(suffix));
    } catch (const std::out_of_range& e) {
      logger.error("Wrong device UUID [{}]", e.what());
    }
    // Sources from an earlier setup go first, so a sensor without a PPG channel ends with HasPPG()
    // false rather than with the previous sensor's source.
    ppgSource_.reset();
    memsSource_.reset();
    if (hasPpg) {
      ppgSource_.emplace(manager_, this);
      ppgSource_->Initialize(info);
      const bool irSet = writeIr(0);
      const bool redSet = writeRed(3);
      void* handle = nullptr;
      // The raw gate pointer is enough as `user`, because the sensor's deleter holds a share of
      // the gate for as long as the sensor exists.
      const auto added = wrap->addMEMSDataCallback(&OnSensorMEMSData, &handle, gate_.get());
      if (added.success) {
        std::lock_guard lock(registrationsMutex_);
        registrations_.mems = handle;
        memsSource_.emplace(manager_);
        memsSource_->Initialize(info);
      } else {
        // A failed registration is only logged: the device goes on without a MEMS source, and its
        // PPG source stays.
        logger.error("Failed to add MEMS callback [{}]", added.message);
      }
      logger.info("Set ir param[{}], set red param[{}]", irSet, redSet);
    } else {
      logger.info("PPG not found");
    }
  } catch (const TsDevice::Utility::rt_exception& e) {
    logger.error("SensorWrap {} rt_exception error [{}][{}]", label, e.code(), e.what());
    return false;
  } catch (const std::exception& e) {
    logger.error("SensorWrap {} error [{}]", label, e.what());
    return false;
  }

  // The EEG source is ready before the callbacks below are added, as the resistance and amp mode
  // callbacks drop their data when there is none.
  RebuildEEGSource();
  eegSource_->ChooseDelegate(info);

  // Handles are collected locally and stored in one step under the mutex, so a release never sees
  // half of them.
  Registrations made;
  wrap->addResistCallbackHeadband(&OnSensorHeadbandResistance, &made.headbandResistance, gate_.get());
  wrap->addResistCallbackHeadphones2(&OnSensorHeadphones2Resistance, &made.headphonesResistance, gate_.get());
  wrap->addBatteryCallback(&OnSensorBattery, &made.battery, gate_.get());
  const auto ampMode = wrap->addAmpModeCallback(&OnSensorAmpMode, &made.ampMode, gate_.get());
  if (ampMode.success) {
    logger.info("Add Status callback [{}]", ampMode.success);
  } else {
    logger.error("Failed to add Status callback [{}]", ampMode.message);
  }
  wrap->addConnectionStateCallback(&OnSensorConnectionState, &made.connectionState, gate_.get());
  {
    std::lock_guard lock(registrationsMutex_);
    // The MEMS handle was stored earlier, in the PPG branch. Without this copy the assignment
    // below would overwrite it with the empty one, and the callback could no longer be removed.
    made.mems = registrations_.mems;
    registrations_ = made;
  }
  std::lock_guard lock(deviceMutex_);
  // currentWrap_ is a plain view of the wrap that m_device owns. It lets callbacks and IsConnected
  // look at the wrap without deviceMutex_, and must be cleared whenever m_device gives the wrap
  // up.
  currentWrap_.store(wrap.get());
  m_device = std::move(wrap);
  return true;
}

// Looks up the raw channels and starts their notifications. The EEG and PPG parts are independent:
// a channel that is not found is logged and the other is still set up. An unknown family leaves
// the suffix null, which skips both lookups.
void BLENeuroDevice::SetupChannels(std::shared_ptr<TsDevice::BLE::IBLEDevice> device, const _SensorInfo& info) {
  auto& logger = GetLogger();
  const char* suffix = nullptr;
  if (info.family == SensorFamilyHeadband) {
    suffix = kHeadbandSuffix;
  } else if (info.family == SensorFamilyHeadphones2) {
    suffix = kHeadphonesSuffix;
  } else {
    logger.error("Uncased SensorFamily");
  }
  const auto services = device->channels();
  if (suffix != nullptr) eegChannel_ = TsDevice::BLE::findChannel(services, ServiceUuid(suffix), RawEegUuid(suffix));
  if (eegChannel_) {
    // The handler subscribes before notifications start, so the first packet already has a
    // receiver.
    if (const auto bus = eegChannel_->eventBus().lock()) bus->subscribe(eegPacketHandler_);
    eegChannel_->startNotify();
  } else {
    logger.error("Raw EEG signal channel is nullptr");
  }
  if (suffix != nullptr) ppgChannel_ = TsDevice::BLE::findChannel(services, ServiceUuid(suffix), RawPpgUuid(suffix));
  if (ppgChannel_) {
    if (const auto bus = ppgChannel_->eventBus().lock()) bus->subscribe(ppgPacketHandler_);
    ppgChannel_->startNotify();
  } else {
    logger.error("Raw PPG signal channel is nullptr");
  }
}

// Connects and then judges the result by the state read back, not by whether connect() threw: an
// exception is logged and ReadDeviceInfo still runs. The id is stored first because the reports
// that follow carry it.
void BLENeuroDevice::ConnectDevice(const std::string& id) {
  auto& logger = GetLogger();
  SetConnectId(id);
  {
    std::lock_guard lock(deviceMutex_);
    if (!m_device) {
      logger.error("Can't ConnectDevice, device unsupported");
      Reset();
      return;
    }
    try {
      m_device->connect();
    } catch (const TsDevice::Utility::rt_exception& e) {
      logger.error("Connect device rt_exception: [{}][{}]", e.code(), e.what());
    } catch (const std::exception& e) {
      logger.error("Connect device error: [{}]", e.what());
    }
    ReadDeviceInfo();
  }
  logger.info("Connection status: {}", IsConnected() ? "Connected" : "Disconnected");
  // Outside the lock on purpose: each of the two handlers takes deviceMutex_ itself.
  if (IsConnected()) {
    OnDeviceConnected();
  } else {
    OnDeviceDisconnected();
  }
}

// The caller holds deviceMutex_ and has checked m_device. Whatever cannot be read keeps its
// previous value, with one exception: a serial number read that reports failure without throwing
// stores an empty text.
void BLENeuroDevice::ReadDeviceInfo() {
  auto& logger = GetLogger();
  std::uint8_t state = SensorStateNotConnected;
  if (m_device->readState(&state).success) inRange_.store(state == SensorStateConnected);
  SensorVersion version{};
  std::string firmware;
  const bool haveVersion = m_device->readFirmwareVersion(version).success;
  // Versions 1, 4 and 2 become "1.4.2".
  if (haveVersion) firmware = fmt::format("{}.{}.{}", version.fwMajor, version.fwMinor, version.fwPatch);
  std::optional<std::string> serial;
  try {
    // The buffer starts zeroed and strnlen stops at its size, so a short or unterminated serial
    // number is still read within bounds.
    char buffer[128] = {};
    const auto result = m_device->readSerialNumber(buffer, sizeof(buffer));
    serial = result.success ? utils::ToValidUtf8(std::string_view(buffer, ::strnlen(buffer, sizeof(buffer))))
                            : std::string();
  } catch (const TsDevice::Utility::rt_exception& e) {
    logger.error("Read serial number rt_exception: [{}][{}]", e.code(), e.what());
  } catch (const std::exception& e) {
    logger.error("Read serial number error: [{}]", e.what());
  }
  std::string description;
  {
    std::lock_guard lock(textMutex_);
    if (haveVersion) firmwareVersion_ = firmware;
    if (serial) serialNumber_ = *serial;
    // In range, with serial number A1 and level 80, this gives "Device: [InRange] [SN]:[A1]
    // [Power][80%]". The level is the last one stored, since on a connect OnDeviceConnected reads
    // a fresh one only afterwards.
    description_ = fmt::format("Device: [{}] [SN]:[{}] [Power][{}%]", inRange_.load() ? "InRange" : "OutOfRange",
                               serialNumber_, battery_.load());
    description = description_;
  }
  logger.info("Connection state = {}", description);
}

// Refreshes the battery level and then reports state 1. A failed read keeps the old level and does
// not hold back the report, which is sent after the lock is released.
void BLENeuroDevice::OnDeviceConnected() {
  auto& logger = GetLogger();
  logger.info("OnDeviceConnected");
  {
    std::lock_guard lock(deviceMutex_);
    if (m_device) {
      try {
        std::int32_t level = 0;
        if (m_device->readBatteryPower(level).success) battery_.store(level);
      } catch (const TsDevice::Utility::rt_exception& e) {
        logger.error("Read battery power rt_exception: [{}][{}]", e.code(), e.what());
      } catch (const std::exception& e) {
        logger.error("Read battery power error: {}", e.what());
      }
    }
  }
  ReportConnectionState(GetConnectId(), 1);
}

// Takes the sensor apart and reports state 0. Afterwards there is no wrap, so ConnectDevice fails
// as unsupported until SetupSensor has run again.
void BLENeuroDevice::OnDeviceDisconnected() {
  std::unique_ptr<TsDevice::Sensor::SensorWrap> released;
  {
    std::lock_guard lock(deviceMutex_);
    GetLogger().info("OnDeviceDisconnected");
    // Every registration goes, so nothing of the sensor outlives the wrap.
    ReleaseAllRegistrations();
    ReleaseSensor();
    ReportConnectionState(GetConnectId(), 0);
    Reset();
    currentWrap_.store(nullptr);
    released = std::move(m_device);
  }
  // The wrap is destroyed only after deviceMutex_ is released, so its teardown does not run under
  // that lock.
  released.reset();
}

// Only asks the sensor to disconnect; unlike the base class it reports nothing itself. State 0
// follows when the sensor's connection callback posts the change and OnDeviceDisconnected runs.
// The id is used for the log alone.
void BLENeuroDevice::DisconnectDevice(const std::string& id) {
  auto& logger = GetLogger();
  logger.info("DisconnectDevice [{}]", id);
  std::lock_guard lock(deviceMutex_);
  if (!m_device) return;
  try {
    m_device->disconnect();
  } catch (const TsDevice::Utility::rt_exception& e) {
    logger.error("Disconnect device rt_exception [{}][{}]", e.code(), e.what());
  } catch (const std::exception& e) {
    logger.error("Disconnect device error [{}]", e.what());
  }
}

void BLENeuroDevice::Shutdown() {
  {
    std::lock_guard lock(registrationsMutex_);
    // The connection callback goes first, so the disconnect below does not come back as a posted
    // connection change.
    ReleaseRegistration(registrations_.connectionState, &removeConnectionStateCallback);
  }
  if (currentWrap_.load() != nullptr) {
    // Idle is requested while the link is still up, as a command needs the sensor.
    SwitchMode(BLEOperationMode::Idle);
    DisconnectDevice(GetConnectId());
  }
  Reset();
  ReleaseSensor();
}

// Returns true only when the sensor accepted the command. A missing sensor, a refused command and
// an exception are each logged and give false, so callers need no handler for the exceptions
// caught here.
bool BLENeuroDevice::executeCommand(const std::int8_t& command) {
  auto& logger = GetLogger();
  logger.info("Try executeCommand [SensorCommand]:[{}]", command);
  std::lock_guard lock(deviceMutex_);
  if (!m_device) {
    logger.error("Fail write command to null device [command]:[{}]", command);
    return false;
  }
  try {
    const auto result = m_device->execCommand(command);
    if (!result.success) {
      logger.critical("Execute command fail [{}][{}]", command, result.message);
      return false;
    }
    return true;
  } catch (const TsDevice::Utility::rt_exception& e) {
    logger.error("Write command to BLE [command]:[{}], rt_exception [{}][{}]", command, e.code(), e.what());
  } catch (const std::exception& e) {
    logger.error("Write command to BLE [command]:[{}], error [{}]", command, e.what());
  }
  return false;
}

// Clearing the handle makes a second release harmless: after Shutdown has removed the connection
// callback, ReleaseAllRegistrations skips it. Callers hold registrationsMutex_.
void BLENeuroDevice::ReleaseRegistration(void*& handle, void (*remove)(void*)) {
  if (handle == nullptr) return;
  remove(handle);
  handle = nullptr;
}

void BLENeuroDevice::ReleaseAllRegistrations() {
  std::lock_guard lock(registrationsMutex_);
  ReleaseRegistration(registrations_.headbandResistance, &removeResistCallbackHeadband);
  ReleaseRegistration(registrations_.headphonesResistance, &removeResistCallbackHeadphones2);
  ReleaseRegistration(registrations_.battery, &removeBatteryCallback);
  ReleaseRegistration(registrations_.connectionState, &removeConnectionStateCallback);
  ReleaseRegistration(registrations_.ampMode, &removeAmpModeCallback);
  ReleaseRegistration(registrations_.mems, &removeMEMSDataCallback);
}

// Moves the handling of a connection change from the sensor's callback to the manager's queue,
// since a disconnect removes that very callback and destroys the wrap. The job holds the gate
// weakly, so a waiting job does not keep it alive.
void BLENeuroDevice::PostConnectionChange() {
  std::weak_ptr<Gate> weak = gate_;
  manager_.Post([weak] {
    const auto gate = weak.lock();
    if (!gate) return;
    // Held for the whole job, so CloseGate, and with it the destructor, waits until the job is
    // done.
    std::shared_lock lock(gate->mutex);
    auto* device = gate->device;
    if (device == nullptr) return;  // the device is gone
    // The state is read when the job runs, not when it was posted: a sensor that dropped and
    // returned in between is handled as connected. Once a disconnect has cleared the wrap, further
    // jobs find neither case and do nothing.
    if (device->IsConnected()) {
      device->OnDeviceConnected();
    } else if (device->currentWrap_.load() != nullptr) {
      device->OnDeviceDisconnected();
    }
  });
}

// ---- sensor callbacks: `user` is the device's gate ----

void BLENeuroDevice::OnSensorBattery(_Sensor*, std::int32_t level, void* user) {
  auto* gate = static_cast<Gate*>(user);
  std::shared_lock lock(gate->mutex);
  if (gate->device != nullptr) gate->device->battery_.store(level);
}

void BLENeuroDevice::OnSensorConnectionState(_Sensor* sensor, SensorState state, void* user) {
  auto* gate = static_cast<Gate*>(user);
  std::shared_lock lock(gate->mutex);
  auto* device = gate->device;
  if (device == nullptr) return;
  auto& logger = device->GetLogger();
  logger.info("ConnectionState callBack");
  auto* wrap = device->currentWrap_.load();
  // Only the current wrap may change the range flag; a late call from a replaced sensor, or one
  // made before SetupSensor has published the wrap, is just logged. The check is posted either way
  // and then goes by the stored state.
  if (wrap != nullptr && TsDevice::Sensor::SensorWrap::fromHandle(sensor) == wrap) {
    device->inRange_.store(state == SensorStateConnected);
  } else {
    logger.warn("ConnectionState callback called with ptr={}, state={} ({}), while m_device is {}",
                static_cast<const void*>(sensor), static_cast<int>(state),
                state == SensorStateConnected ? "StateInRange" : "StateOutOfRange", static_cast<const void*>(wrap));
  }
  device->PostConnectionChange();
}

void BLENeuroDevice::OnSensorHeadbandResistance(_Sensor*, _HeadbandResistData data, void* user) {
  auto* gate = static_cast<Gate*>(user);
  std::shared_lock lock(gate->mutex);
  // The second value moves to the end: 10, 20, 30, 40 in Value1 to Value4 are passed on as 10, 30,
  // 40, 20.
  if (gate->device == nullptr || !gate->device->eegSource_) return;
  // The headband's channel order: O1, T3, T4, O2.
  gate->device->eegSource_->callBackRawResistance({static_cast<float>(data.Value1), static_cast<float>(data.Value3),
                                                   static_cast<float>(data.Value4), static_cast<float>(data.Value2)});
}

void BLENeuroDevice::OnSensorHeadphones2Resistance(_Sensor*, _Headphones2ResistData* data, std::int32_t count,
                                                   void* user) {
  if (count <= 0 || data == nullptr) return;
  auto* gate = static_cast<Gate*>(user);
  std::shared_lock lock(gate->mutex);
  if (gate->device == nullptr || !gate->device->eegSource_) return;
  // Each record is passed on by itself and, unlike the headband's, in its own order.
  for (std::int32_t i = 0; i < count; ++i) {
    gate->device->eegSource_->callBackRawResistance(
        {static_cast<float>(data[i].Value1), static_cast<float>(data[i].Value2), static_cast<float>(data[i].Value3),
         static_cast<float>(data[i].Value4)});
  }
}

void BLENeuroDevice::OnSensorMEMSData(_Sensor*, _MEMSData* data, std::int32_t count, void* user) {
  // A negative count would turn into a huge size in reserve(). Zero passes and delivers an empty
  // batch.
  if (count < 0) return;
  auto* gate = static_cast<Gate*>(user);
  std::shared_lock lock(gate->mutex);
  if (gate->device == nullptr || !gate->device->memsSource_) return;
  std::vector<mems::MEMSData> batch;
  batch.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const auto& in = data[i];
    // The accelerometer triple comes first, then the gyroscope triple.
    batch.push_back(
        {{static_cast<float>(in.Accelerometer.X), static_cast<float>(in.Accelerometer.Y),
          static_cast<float>(in.Accelerometer.Z)},
         {static_cast<float>(in.Gyroscope.X), static_cast<float>(in.Gyroscope.Y), static_cast<float>(in.Gyroscope.Z)}});
  }
  gate->device->memsSource_->OnMEMSData(batch);
}

void BLENeuroDevice::OnSensorAmpMode(_Sensor*, SensorAmpMode mode, void* user) {
  auto* gate = static_cast<Gate*>(user);
  std::shared_lock lock(gate->mutex);
  if (gate->device == nullptr || !gate->device->eegSource_) return;
  const auto value = static_cast<int>(mode);
  // Values 1 to 6 pass unchanged and others become 0, so 3 stays 3 while 7 or -1 gives 0. The test
  // comes before the narrowing cast, which would otherwise turn 257 into 1.
  gate->device->eegSource_->OnDeviceStateChanged(value >= 1 && value <= 6 ? static_cast<std::uint8_t>(value) : 0);
}

}  // namespace kestrel::device
