/*
 * Finds sensors over Bluetooth LE and USB serial ports and reports them through C functions as one
 * list of _SensorInfo. makeSensorScanner turns the requested families into filters and builds a
 * SensorScannerWrap over a Bluetooth scan, an SPScan or both. SPScan polls the ports on a worker
 * and publishes when the set of device ids changes. Each source's handler merges the list it
 * receives with the other source's current one and publishes the result; collectSensors does the
 * same merge on demand. Handlers reach the wrap through a shared gate, which the destructor
 * empties after stopping both scans.
 */
#include "devices/sensor/sensor_scanner.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <set>
#include <utility>

#include <spdlog/spdlog.h>

#include "devices/protocols/detached_worker.h"
#include "devices/protocols/rt_exception.h"
#include "devices/sensor/amplifier_sensors.h"
#include "devices/sensor/op_status.h"
#include "devices/sensor/sdk_logger.h"
#include "devices/transport/ble/ble_scan_records.h"
#include "devices/transport/serial/port_holders.h"

namespace TsDevice::Sensor {

namespace {

// This pair is both the USB filter in makeSensorScanner and the condition for probing in
// convertSerialDevice, so the two stay in step.
constexpr std::uint16_t kOmbrelVendor = 0x10C4;
constexpr std::uint16_t kOmbrelProduct = 0xEA60;
// A probed device whose record has another type code keeps family 0, and merge leaves it out.
constexpr std::uint8_t kOmbrelTypeCode = 20;

void copyField(const std::string& text, char* field, std::size_t size) { copyText(text.c_str(), field, size); }

// The advertisement filters of one Bluetooth LE family.
void appendFamilyFilters(std::uint8_t family, std::vector<BLE::ScanFilter>& filters) {
  // Without models, one filter asks for a second byte of 0; with models, sixteen filters ask for
  // 16 down to 1. That keeps the two 'I' families apart: 'I' with 0 is Headphones, 'I' with 1 to
  // 16 is Headphones2.
  const auto markerFilters = [&filters](std::uint8_t type, bool models) {
    if (!models) {
      filters.push_back({.productCodeByte0 = type, .productCodeByte1 = std::uint8_t{0}});
      return;
    }
    for (int model = 16; model >= 1; --model) {
      filters.push_back({.productCodeByte0 = type, .productCodeByte1 = static_cast<std::uint8_t>(model)});
    }
  };
  switch (family) {
    case SensorFamilyHeadphones: markerFilters('I', false); break;
    case SensorFamilyHeadphones2: markerFilters('I', true); break;
    // Leaves the second byte unset, so the filter names no model.
    case SensorFamilyHeadband: filters.push_back({.productCodeByte0 = std::uint8_t{'P'}}); break;
    case SensorFamilyPelmora: markerFilters('d', true); break;
    default: break;
  }
}

}  // namespace

// ---- conversions ----

_SensorInfo toSensorInfo(const BLE::DeviceInfo& device) {
  // Zeroed first, so whatever the advertisement lacks stays empty, and family 0 means "not
  // recognised", which merge filters out.
  _SensorInfo info{};
  copyField(device.name(), info.name, sizeof(info.name));
  if (const auto id = device.id()) copyField(id->toString(), info.address, sizeof(info.address));
  std::string serial;
  if (BLE::advertisedSerialNumber(device, serial)) copyField(serial, info.serialNumber, sizeof(info.serialNumber));

  std::uint8_t type = 0;
  std::uint8_t model = 0;
  const bool marked = BLE::advertisedProductCode(device, type, model);
  if (marked) {
    switch (type) {
      // The second byte decides here: 'I' with model 3 gives Headphones2 and model 3, 'I' with 0
      // gives Headphones.
      case 'I': info.family = model != 0 ? SensorFamilyHeadphones2 : SensorFamilyHeadphones; break;
      case 'P': info.family = SensorFamilyHeadband; break;
      case 'd': info.family = SensorFamilyPelmora; break;
      default: break;
    }
    if (info.family != 0) info.model = model;
  }
  // Reached with a family still 0, after the model was copied, so these families report model 0:
  // 'C' with a second byte of 5 gives SensorFamilyMarkerC, model 0.
  if (info.family == 0 && marked) {
    switch (type) {
      case 'C': info.family = SensorFamilyMarkerC; break;
      case 'D': info.family = SensorFamilyMarkerD; break;
      case 'E': info.family = SensorFamilyMarkerE; break;
      case 'H': info.family = SensorFamilyMarkerH; break;
      case 'Q': info.family = SensorFamilyMarkerQ; break;
      default: break;
    }
  }
  bool pairing = false;
  if (BLE::advertisedPairingFlag(device, pairing)) {
    info.needsPairing = pairing ? 1 : 0;
  } else {
    // With no flag advertised the family decides: the four families named here count as needing
    // pairing, the marker families and unrecognised devices do not.
    const auto family = info.family;
    info.needsPairing = family == SensorFamilyHeadphones || family == SensorFamilyHeadphones2 ||
                                family == SensorFamilyHeadband || family == SensorFamilyPelmora
                            ? 1
                            : 0;
  }
  return info;
}

// Fills in what can be learned about one port. A device with the Ombrel ids is opened and asked
// for its name, address, serial number and record; another gets its system name and id with family
// 0. The live sensor is returned too, so the caller decides how long it stays open. Exceptions are
// logged, not passed on.
SerialConversion convertSerialDevice(const SerialPortUSB::DeviceInfo& device, SPScan& scanner, bool userOpens) {
  SerialConversion result;
  auto& info = result.info;
  try {
    const auto id = std::dynamic_pointer_cast<SerialPortUSB::DeviceId>(device.id());
    if (id && id->vendorId() == kOmbrelVendor && id->productId() == kOmbrelProduct) {
      // Identifying the amplifier sets the line and talks to whatever is on
      // it. While a holder this user cannot see may have the port, that waits
      // until the user opens it: the port is offered under its own identity.
      if (!userOpens && SerialPortUSB::findPortHolder(id->portName()) == SerialPortUSB::PortHolder::Unknown) {
        // Without a maker the result keeps family 0, so a port that could not be opened later is
        // not offered. Otherwise model and serial number stay blank, because nothing was read from
        // the device.
        if (!amplifierSensorMakers().ombrel) return result;
        info.family = SensorFamilyOmbrel;
        copyField(device.name(), info.name, sizeof(info.name));
        copyField(id->toString(), info.address, sizeof(info.address));
        return result;
      }
      // Goes through SPScan::open, which takes that scanner's lock, so the conversion must run
      // without the lock held.
      const auto port = scanner.open(id);
      if (!port) return result;
      const auto maker = amplifierSensorMakers().ombrel;
      if (!maker) return result;  // the family is not built in: nothing is reported
      // Stored before construction, so the result still names the port if the maker throws.
      copyField(id->toString(), info.address, sizeof(info.address));
      std::shared_ptr<Ombrel::IOmbrelDevice> sensor;
      try {
        sensor = maker(port);
      } catch (...) {
        // Kept for a caller that wants the cause; the rethrow then reaches the outer handlers,
        // which log it and return the partly filled result.
        result.constructionError = std::current_exception();
        throw;
      }
      if (!sensor) return result;
      std::string text;
      sensor->readName(text);
      copyField(text, info.name, sizeof(info.name));
      // Cleared between reads, so a read that leaves the text untouched cannot store the previous
      // answer in the next field.
      text.clear();
      sensor->readAddress(text);
      copyField(text, info.address, sizeof(info.address));
      text.clear();
      sensor->readSerialNumber(text);
      copyField(text, info.serialNumber, sizeof(info.serialNumber));
      Ombrel::OmbrelDeviceInfoRecord record;
      if (sensor->readDeviceInfo(record).success) {
        if (record.typeCode == kOmbrelTypeCode) info.family = SensorFamilyOmbrel;
        info.model = record.kind;
      }
      result.sensor = sensor;
      return result;
    }
    copyField(device.name(), info.name, sizeof(info.name));
    if (const auto anyId = device.id()) copyField(anyId->toString(), info.address, sizeof(info.address));
  } catch (const std::exception& e) {
    spdlog::warn("Failed read Serial Port Sensor info: {}", e.what());
    // Drops the result's reference to the sensor, so a failed conversion hands out none.
    result.sensor.reset();
  } catch (...) {
    spdlog::warn("Failed read Serial Port Sensor info");
    result.sensor.reset();
  }
  return result;
}

// ---- SPScan ----

SPScan::SPScan(std::vector<SerialPortUSB::UsbDeviceFilter> filters, SerialPortUSB::UsbSysfs usb)
    : filters_(std::move(filters)),
      devScan_(std::make_shared<SerialPortUSB::DevScan>(filters_, std::move(usb))),
      wait_(std::make_shared<Pelmora::ClockWait>()),
      resultBus_(std::make_shared<ResultBus>(Utility::kBusCapacity)) {}

SPScan::~SPScan() { stop(); }

// Does nothing while the scan runs. Each wait for an ending task releases the lock, and another
// thread may start the scan meanwhile, so the loop checks every condition again afterwards.
void SPScan::start() {
  std::unique_lock guard(lock_);
  for (;;) {
    if (running_.load()) return;
    // Started again from the task's own publication: that task goes on.
    if (onTaskThread()) {
      running_.store(true);
      return;
    }
    // A task that is still ending (stopped from its own publication) ends
    // before the next starts; the wait runs without the lock, which the task
    // takes to list the devices.
    if (!task_.valid() || task_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
    // A copy of the shared future, since task_ may be replaced by another caller while the lock is
    // released.
    const auto ending = task_;
    guard.unlock();
    ending.wait();
    guard.lock();
  }
  // Set before the worker exists, because its loop tests the flag first and would otherwise end at
  // once.
  running_.store(true);
  // The task shares what it touches; `this` outlives it because stop and the
  // destructor wait for it.
  task_ = Utility::startDetachedWorker(
              [this] {
                // Ids seen in the previous pass, kept across passes. With known {A, B} and a
                // current list {B, C}, C is added, A is removed, and one publication carries the
                // whole current list. It starts empty, so a first pass that finds nothing
                // publishes nothing.
                std::vector<std::string> known;
                while (running_.load()) {
                  try {
                    // Takes the lock just for the listing; the publication below runs without it,
                    // so subscribers can call devices, open or stop.
                    const auto current = devices();
                    bool changed = false;
                    std::vector<std::string> ids;
                    ids.reserve(current.size());
                    for (const auto& device : current) {
                      // A device without an id becomes an empty string, which is not added to the
                      // known ids: its arrival or departure alone triggers no publication, though
                      // it is part of the list sent.
                      const auto id = device ? device->id() : nullptr;
                      ids.push_back(id ? id->toString() : std::string());
                    }
                    for (const auto& id : ids) {
                      if (!id.empty() && std::find(known.begin(), known.end(), id) == known.end()) {
                        known.push_back(id);
                        changed = true;
                      }
                    }
                    const auto gone = std::remove_if(known.begin(), known.end(), [&ids](const std::string& id) {
                      return std::find(ids.begin(), ids.end(), id) == ids.end();
                    });
                    if (gone != known.end()) {
                      known.erase(gone, known.end());
                      changed = true;
                    }
                    if (changed) resultBus_->notify(current);
                  } catch (const std::exception&) {
                    // A failed pass is dropped; the next one tries again.
                  }
                  // Checked again so that a stop during the pass skips the pause.
                  if (!running_.load()) break;
                  wait_->waitFor(std::chrono::seconds(1));
                }
              },
              taskThread_)
              .share();
}

// Clears the flag and wakes the pause under the lock, then waits for the worker without it: the
// worker's devices() needs the same lock and would otherwise never finish.
void SPScan::stop() {
  std::shared_future<void> task;
  {
    std::lock_guard guard(lock_);
    running_.store(false);
    wait_->notify();
    // From the task's own publication: it ends by itself once that returns.
    if (!task_.valid() || onTaskThread()) return;
    task = task_;
  }
  try {
    // get rethrows an exception that ended the worker. It is logged here, so the destructor can
    // call stop without one escaping.
    task.get();
  } catch (const std::exception& e) {
    spdlog::error("Failed stop sp scan: {}", e.what());
  } catch (...) {
    spdlog::error("Failed stop sp scan.");
  }
}

SPScan::DeviceInfoList SPScan::devices() const {
  std::lock_guard guard(lock_);
  return devScan_->devices();
}

// Shares the lock with devices(), so listing and opening do not use devScan_ at the same time.
std::shared_ptr<SerialPortUSB::ISPDevice> SPScan::open(const std::shared_ptr<IDeviceId>& id) {
  std::lock_guard guard(lock_);
  return devScan_->createDevice(id);
}

// ---- SensorScannerWrap ----

SensorScannerWrap::SensorScannerWrap(std::shared_ptr<BLE::IBLEDeviceScan> bleScanner,
                                     std::shared_ptr<SPScan> serialScanner)
    : bleScanner_(std::move(bleScanner)), serialScanner_(std::move(serialScanner)), gate_(std::make_shared<Gate>()) {
  // The handlers hold the gate rather than `this`. One that runs late finds a null scanner and
  // returns, and the shared lock it holds makes the destructor wait for it.
  gate_->scanner = this;
  bleHandler_ = std::make_shared<BLE::DevicesBus::Function>(
      [gate = gate_](const std::vector<std::shared_ptr<BLE::DeviceInfo>>& list) {
        std::shared_lock lock(gate->mutex);
        auto* self = gate->scanner;
        if (self == nullptr) return;
        const auto serial = self->serialScanner_ ? self->serialScanner_->devices() : SPScan::DeviceInfoList{};
        self->resultBus_.notify(self->merge(list, serial));
      });
  serialHandler_ = std::make_shared<SPScan::ResultBus::Function>([gate = gate_](const SPScan::DeviceInfoList& list) {
    std::shared_lock lock(gate->mutex);
    auto* self = gate->scanner;
    if (self == nullptr) return;
    const auto ble = self->bleScanner_ ? self->bleScanner_->devices() : std::vector<std::shared_ptr<BLE::DeviceInfo>>{};
    self->resultBus_.notify(self->merge(ble, list));
  });
  // Subscribed last, when the gate and both handlers are ready, since lists may arrive from then
  // on.
  if (bleScanner_) bleScanner_->devicesBus().subscribe(bleHandler_);
  if (serialScanner_) serialScanner_->resultBus().subscribe(serialHandler_);
}

// The scans stop before the gate is locked: stopping waits for the serial worker, whose handler
// may need the gate's shared lock, so the opposite order could block forever.
SensorScannerWrap::~SensorScannerWrap() {
  if (serialScanner_) serialScanner_->stop();
  if (bleScanner_) {
    try {
      bleScanner_->stop();
    } catch (...) {
      // Nothing to stop.
    }
    bleScanner_->devicesBus().unsubscribe(bleHandler_);
  }
  if (serialScanner_) serialScanner_->resultBus().unsubscribe(serialHandler_);
  std::unique_lock lock(gate_->mutex);  // waits for a publication in progress
  gate_->scanner = nullptr;
}

void SensorScannerWrap::start() {
  if (bleScanner_) {
    // Read before start, which would change the answer.
    const bool wasScanning = bleScanner_->isScanning();
    bleScanner_->start();
    // Devices the transport heard before this wrap subscribed (while it was being
    // built), or before a restart, would otherwise be reported only at their next
    // change: reported once when the scan starts, not again by a start while it
    // runs (later lists come from the transport's thread).
    if (!wasScanning) {
      const auto heard = bleScanner_->devices();
      // Called directly on the caller's thread, but through the same handler, so this list too is
      // merged with the serial devices.
      if (!heard.empty()) (*bleHandler_)(heard);
    }
  }
  if (serialScanner_) serialScanner_->start();
}

// The subscriptions stay in place, so a later start reports through the same handlers.
void SensorScannerWrap::stop() {
  if (bleScanner_) bleScanner_->stop();
  if (serialScanner_) serialScanner_->stop();
}

// Works whether or not a scan runs and publishes nothing. Matching serial ports may be opened and
// read during the call, so it can take as long as the devices need to answer.
std::vector<_SensorInfo> SensorScannerWrap::collectSensors() const {
  const auto ble = bleScanner_ ? bleScanner_->devices() : std::vector<std::shared_ptr<BLE::DeviceInfo>>{};
  const auto serial = serialScanner_ ? serialScanner_->devices() : SPScan::DeviceInfoList{};
  return merge(ble, serial);
}

// Bluetooth devices come first, then serial ones, and unrecognised devices are left out. Probe
// results are not cached: each merge converts every listed port again.
std::vector<_SensorInfo> SensorScannerWrap::merge(const std::vector<std::shared_ptr<BLE::DeviceInfo>>& ble,
                                                  const SPScan::DeviceInfoList& serial) const {
  std::vector<_SensorInfo> list;
  for (const auto& device : ble) {
    if (!device) continue;
    const auto info = toSensorInfo(*device);
    if (info.family != 0) list.push_back(info);
  }
  for (const auto& device : serial) {
    if (!device || !serialScanner_) continue;
    // The probe's sensor (and with it the port) goes before the next device is opened.
    const auto info = convertSerialDevice(*device, *serialScanner_).info;
    if (info.family != 0) list.push_back(info);
  }
  return list;
}

_SensorScanner* makeSensorScanner(const std::uint8_t* families, std::int32_t count, _OpStatus* status,
                                  const SerialPortUSB::UsbSysfs& usb) {
  if (families == nullptr || count <= 0) {
    setOpStatus(sensorErrorText(100), 100, status, 0);
    return nullptr;
  }
  try {
    BLE::_ScanParam param;
    param.scanMode = 0;
    param.requireManufacturerData = false;
    param.requireServiceUuids = true;
    param.requireName = true;
    param.checkPairing = true;
    param.deviceTimeoutSeconds = 12;
    std::vector<SerialPortUSB::UsbDeviceFilter> usbFilters;
    std::set<std::uint8_t> handled;
    // Walks backwards and takes each family once: {Headband, Pelmora, Headband} adds Headband's
    // filter, then Pelmora's, and skips the first entry. Unknown families are ignored unless
    // nothing else is left, which gives 101.
    for (std::int32_t i = count - 1; i >= 0; --i) {
      const std::uint8_t family = families[i];
      if (handled.count(family) != 0) continue;
      switch (family) {
        case SensorFamilyHeadphones:
        case SensorFamilyHeadphones2:
        case SensorFamilyHeadband:
        case SensorFamilyPelmora:
          // One Bluetooth family is enough to drop the service requirement, as these families are
          // picked by product code.
          param.requireServiceUuids = false;
          appendFamilyFilters(family, param.filters);
          handled.insert(family);
          break;
        case SensorFamilyOmbrel:
          usbFilters.push_back({kOmbrelVendor, kOmbrelProduct});
          handled.insert(family);
          break;
        default: break;
      }
    }
    if (handled.empty()) {
      setOpStatus(sensorErrorText(101), 101, status, 0);
      return nullptr;
    }
    std::shared_ptr<BLE::IBLEDeviceScan> ble;
    std::shared_ptr<SPScan> serial;
    if (handled.count(SensorFamilyHeadphones) || handled.count(SensorFamilyHeadphones2) ||
        handled.count(SensorFamilyHeadband) || handled.count(SensorFamilyPelmora)) {
      ble = BLE::createScan(param);
    }
    if (handled.count(SensorFamilyOmbrel)) serial = std::make_shared<SPScan>(usbFilters, usb);
    auto* wrap = new SensorScannerWrap(std::move(ble), std::move(serial));
    setOpStatusOk(status);
    // The caller owns the wrap through this handle and must give it to freeScanner.
    return wrap->handle();
  } catch (...) {
    setOpStatusFromException(std::current_exception(), status, 102, false);
    return nullptr;
  }
}

}  // namespace TsDevice::Sensor

using TsDevice::Sensor::SensorScannerWrap;

extern "C" {

_SensorScanner* createScanner(const uint8_t* families, int32_t count, _OpStatus* status) {
  return TsDevice::Sensor::makeSensorScanner(families, count, status, TsDevice::SerialPortUSB::UsbSysfs());
}

// Deleting the wrap stops both scans first. Exceptions are caught so that none crosses the C
// boundary.
void freeScanner(_SensorScanner* scanner) {
  if (scanner == nullptr) return;
  try {
    delete SensorScannerWrap::fromHandle(scanner);
  } catch (...) {
    TsDevice::Utility::logError("Failed to free sensor scanner");
  }
}

// Calls start once per second for the given time and returns the last attempt's result. With 3 it
// starts and waits three times, about three seconds in all; with 0 or less it starts once and
// returns at once. Repeating is harmless for a running serial scan, whose start returns early. The
// scan goes on after the return.
uint8_t startScanner(_SensorScanner* scanner, _OpStatus* status, int32_t seconds) {
  if (scanner == nullptr) return TsDevice::setOpStatus("Failed to started sensor scanner", 103, status, 0);
  uint8_t result = 0;
  TsDevice::Pelmora::ClockWait pause;
  do {
    result = TsDevice::runSensorCall<uint8_t>(status, 103, 0, [&] {
      SensorScannerWrap::fromHandle(scanner)->start();
      return TsDevice::setOpStatusOk(status);
    });
    if (seconds > 0) pause.waitFor(std::chrono::seconds(1));
    --seconds;
  } while (seconds > 0);
  return result;
}

uint8_t stopScanner(_SensorScanner* scanner, _OpStatus* status) {
  if (scanner == nullptr) return TsDevice::setOpStatus("Failed to stopped sensor scanner", 104, status, 0);
  try {
    SensorScannerWrap::fromHandle(scanner)->stop();
    return TsDevice::setOpStatusOk(status);
  } catch (...) {
    return TsDevice::setOpStatusFromException(std::current_exception(), status, 104, false);
  }
}

// On entry *count is the capacity of `sensors`, on success the number written. With room for 8 and
// 3 found it becomes 3; with room for 2 and 5 found the first 2 are copied and the rest dropped
// without notice, serial devices first to go. If collecting throws, array and count stay
// unchanged.
uint8_t sensorsScanner(_SensorScanner* scanner, _SensorInfo* sensors, int32_t* count, _OpStatus* status) {
  if (scanner == nullptr || sensors == nullptr || count == nullptr || *count <= 0) {
    return TsDevice::setOpStatus(TsDevice::sensorErrorText(105), 105, status, 0);
  }
  try {
    const auto list = SensorScannerWrap::fromHandle(scanner)->collectSensors();
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(*count), list.size());
    std::copy_n(list.begin(), n, sensors);
    *count = static_cast<int32_t>(n);
    return TsDevice::setOpStatusOk(status);
  } catch (...) {
    return TsDevice::setOpStatusFromException(std::current_exception(), status, 105, false);
  }
}

uint8_t addSensorsCallbackScanner(_SensorScanner* scanner, SensorsFoundCallback callback, void** handle, void* user,
                                  _OpStatus* status) {
  if (scanner == nullptr) return TsDevice::setOpStatus("scanner == nullptr", 104, status, 0);
  if (handle == nullptr) return TsDevice::setOpStatus("handle == nullptr", 104, status, 0);
  return TsDevice::runSensorCall<uint8_t>(status, 104, 0, [&] {
    auto* wrap = SensorScannerWrap::fromHandle(scanner);
    // The list is taken by value, so the callback may change it, but its memory ends with the
    // call. A null callback is accepted and receives nothing.
    auto holder = std::make_shared<SensorScannerWrap::ResultBus::Function>(
        [scanner, callback, user](std::vector<_SensorInfo> list) {
          if (callback == nullptr) return;
          callback(scanner, list.data(), static_cast<int32_t>(list.size()), user);
        });
    wrap->resultBus().subscribe(holder);
    *handle = new std::shared_ptr<void>(std::move(holder));
    return TsDevice::setOpStatusOk(status);
  });
}

// Removal makes no unsubscribe call: it releases the reference that the add function stored in the
// handle. The cast must match the type allocated there, a handle may be given once, and null does
// nothing.
void removeSensorsCallbackScanner(void* handle) { delete static_cast<std::shared_ptr<void>*>(handle); }

}  // extern "C"
