#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "Include/Core/export.h"
#include "devices/protocols/pelmora/clock_wait.h"
#include "devices/sensor/event_bus.h"
#include "devices/sensor/isensor.h"
#include "devices/sensor/sensor_types.h"
#include "devices/transport/ble/ble_scanner.h"
#include "devices/transport/serial/dev_scan.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called with every new merged list, on the thread of the transport that saw the
   change; the records live until the callback returns. */
typedef void (*SensorsFoundCallback)(_SensorScanner* scanner, _SensorInfo* sensors, int32_t count, void* user);

/* Null or a count of 0 or less: 100; no known family: 101; other failures: 102. */
KESTREL_EXPORT _SensorScanner* createScanner(const uint8_t* families, int32_t count, _OpStatus* status);
/* Stops the scanner, waits for a publication in progress and frees it; null does nothing. */
KESTREL_EXPORT void freeScanner(_SensorScanner* scanner);
/* Starts max(seconds, 1) times, one second (queue clock) apart; blocks for `seconds`. 103. */
KESTREL_EXPORT uint8_t startScanner(_SensorScanner* scanner, _OpStatus* status, int32_t seconds);
/* 104. */
KESTREL_EXPORT uint8_t stopScanner(_SensorScanner* scanner, _OpStatus* status);
/* Copies at most *count records of the current list and sets *count; 105 for a null
   argument or *count of 0 or less. */
KESTREL_EXPORT uint8_t sensorsScanner(_SensorScanner* scanner, _SensorInfo* sensors, int32_t* count, _OpStatus* status);
/* 104 "scanner == nullptr" without a scanner, 104 without a place for the handle. */
KESTREL_EXPORT uint8_t addSensorsCallbackScanner(_SensorScanner* scanner, SensorsFoundCallback callback, void** handle,
                                                 void* user, _OpStatus* status);
/* Null does nothing; valid also after the scanner was freed. */
KESTREL_EXPORT void removeSensorsCallbackScanner(void* handle);

#ifdef __cplusplus
}
#endif

namespace TsDevice::Sensor {

// The USB serial scanner: one task polls the adapters once a second (queue
// clock) and publishes the list on `resultBus` (from the task's thread) when a
// device came or went. At most one task runs; `stop` waits for it to end,
// except when called from the task's own publication (a listener that found
// what it looked for), which the task ends by itself once it returns.
class SPScan {
 public:
  using DeviceInfoList = std::vector<std::shared_ptr<SerialPortUSB::DeviceInfo>>;
  using ResultBus = Utility::EventBus<const DeviceInfoList&>;

  explicit SPScan(std::vector<SerialPortUSB::UsbDeviceFilter> filters,
                  SerialPortUSB::UsbSysfs usb = SerialPortUSB::UsbSysfs());
  // Stops the task and waits for it before anything is released.
  ~SPScan();
  SPScan(const SPScan&) = delete;
  SPScan& operator=(const SPScan&) = delete;

  // Starts the task unless it runs; a task still ending is waited for first
  // (from the task's own publication, that task simply goes on).
  void start();
  // Ends the task and waits until it has returned (not from the task's own
  // publication). Never throws.
  void stop();
  bool isRunning() const { return running_.load(); }
  // A fresh listing, under the scanner's lock.
  DeviceInfoList devices() const;
  // Opens the device exclusively, under the scanner's lock; empty when it is gone.
  std::shared_ptr<SerialPortUSB::ISPDevice> open(const std::shared_ptr<IDeviceId>& id);
  ResultBus& resultBus() { return *resultBus_; }

 private:
  struct Task;

  std::vector<SerialPortUSB::UsbDeviceFilter> filters_;
  std::shared_ptr<SerialPortUSB::DevScan> devScan_;
  std::atomic<bool> running_{false};
  // Whether the caller is the running task (in its publication); under `lock_`.
  bool onTaskThread() const {
    return task_.valid() && std::this_thread::get_id() == taskThread_ &&
           task_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  }

  std::shared_ptr<Pelmora::ClockWait> wait_;
  // Guards start, stop, listing and opening; never held while a task is waited for.
  mutable std::mutex lock_;
  std::shared_future<void> task_;
  std::thread::id taskThread_;
  std::shared_ptr<ResultBus> resultBus_;
};

// A serial sensor built by the serial conversion; empty when none was built.
struct SerialConversion {
  _SensorInfo info{};
  std::shared_ptr<ISensor> sensor;
  // Why the amplifier's sensor could not be built (its address is in `info`); empty
  // when it was built or the device is none of ours.
  std::exception_ptr constructionError;
};

// One Bluetooth LE scan record as a sensor record (family 0 when not a sensor).
_SensorInfo toSensorInfo(const BLE::DeviceInfo& device);
// One serial device as a sensor record: an Ombrel amplifier is opened and asked
// for its identity (its port is released again when the result is dropped).
// Failures are logged as warnings and leave the record as filled so far.
// A scan (userOpens false) does not open an Ombrel adapter whose holder cannot
// be ruled out (PortHolder::Unknown): it reports the family, the port's name
// and identity and no serial number, and the amplifier is identified when the
// user opens that record (userOpens true).
SerialConversion convertSerialDevice(const SerialPortUSB::DeviceInfo& device, SPScan& scanner, bool userOpens = false);

// createScanner with the USB devices read from `usb` (tests give a tree of their own).
_SensorScanner* makeSensorScanner(const std::uint8_t* families, std::int32_t count, _OpStatus* status,
                                  const SerialPortUSB::UsbSysfs& usb);

// The object behind a _SensorScanner handle: up to two transport scanners whose
// lists are merged and published on `resultBus` to the callers' callbacks.
class SensorScannerWrap {
 public:
  using ResultBus = Utility::EventBus<std::vector<_SensorInfo>>;

  SensorScannerWrap(std::shared_ptr<BLE::IBLEDeviceScan> bleScanner, std::shared_ptr<SPScan> serialScanner);
  // Stops both scanners, waits for a publication in progress and detaches the
  // list handlers before any member is released.
  virtual ~SensorScannerWrap();
  SensorScannerWrap(const SensorScannerWrap&) = delete;
  SensorScannerWrap& operator=(const SensorScannerWrap&) = delete;

  // Starts both scanners; a BLE list already heard is published at once when
  // the BLE scan starts (not by a start while it runs).
  void start();
  void stop();
  std::shared_ptr<BLE::IBLEDeviceScan> bleScanner() const { return bleScanner_; }
  std::shared_ptr<SPScan> serialScanner() const { return serialScanner_; }
  // The current merged list: BLE records first, then serial ones.
  std::vector<_SensorInfo> collectSensors() const;
  ResultBus& resultBus() { return resultBus_; }

  static SensorScannerWrap* fromHandle(_SensorScanner* handle) { return reinterpret_cast<SensorScannerWrap*>(handle); }
  _SensorScanner* handle() { return reinterpret_cast<_SensorScanner*>(this); }

 private:
  // What the list handlers reach the scanner through; closed (after a running
  // publication ends) before the members go.
  struct Gate {
    std::shared_mutex mutex;
    SensorScannerWrap* scanner = nullptr;
  };

  std::vector<_SensorInfo> merge(const std::vector<std::shared_ptr<BLE::DeviceInfo>>& ble,
                                 const SPScan::DeviceInfoList& serial) const;

  std::shared_ptr<BLE::IBLEDeviceScan> bleScanner_;
  std::shared_ptr<SPScan> serialScanner_;
  std::shared_ptr<Gate> gate_;
  std::shared_ptr<BLE::DevicesBus::Function> bleHandler_;
  std::shared_ptr<SPScan::ResultBus::Function> serialHandler_;
  ResultBus resultBus_{Utility::kBusCapacity};
};

}  // namespace TsDevice::Sensor
