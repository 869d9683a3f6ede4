#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/transport/ble/handler_registry.h"

// The Bluetooth LE platform the transport runs on: adapter, advertisement
// watcher, devices, GATT services and characteristics, pairing. Every call
// blocks until the platform has completed it, with no time-out of its own.
// Events arrive on the platform's threads.
namespace TsDevice::BLE::Platform {

using Bytes = std::vector<std::uint8_t>;

// A failure of the platform itself. It deliberately does not derive from
// std::exception: the transport tells the two apart.
class PlatformError {
 public:
  PlatformError(std::int32_t code, std::string message) : code_(code), message_(std::move(message)) {}
  std::int32_t code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  std::int32_t code_;
  std::string message_;
};

// A 128-bit identifier in the platform's layout: the first three groups as
// numbers, the last eight bytes as they stand.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
  bool operator==(const Guid&) const = default;
};

// Guid from the 36-character text form; throws std::invalid_argument.
Guid guidFromText(const std::string& text);

enum GattStatus : std::int32_t { Success = 0, Unreachable = 1, ProtocolError = 2, AccessDenied = 3 };

// Characteristic property bits.
enum PropertyBits : std::uint32_t {
  Broadcast = 0x01,
  ReadBit = 0x02,
  WriteWithoutResponse = 0x04,
  WriteBit = 0x08,
  NotifyBit = 0x10,
  Indicate = 0x20,
};

enum class ConnectionStatus : std::int32_t { Disconnected = 0, Connected = 1 };

// Pairing kinds and the result of a pairing.
enum PairingKind : std::int32_t { ConfirmOnly = 1, DisplayPin = 2, ConfirmPinMatch = 8, ProvidePin = 4 };
constexpr std::int32_t kPaired = 0;

class ICharacteristic {
 public:
  struct ReadResult {
    std::int32_t status = Success;
    Bytes value;
  };
  using ValueHandler = std::function<void(const Bytes&)>;

  virtual ~ICharacteristic() = default;
  virtual Guid uuid() const = 0;
  virtual std::uint32_t properties() const = 0;
  // Reads the value from the device, never from a cache.
  virtual ReadResult readValue() = 0;
  virtual std::int32_t writeValue(const Bytes& value) = 0;
  // Writes the client characteristic configuration descriptor with "notify".
  virtual std::int32_t writeNotifyDescriptor() = 0;
  virtual EventToken addValueChanged(ValueHandler handler) = 0;
  // Returns once no call of that handler runs.
  virtual void removeValueChanged(EventToken token) = 0;
};

class IService {
 public:
  struct CharacteristicsResult {
    std::int32_t status = Success;
    std::vector<std::shared_ptr<ICharacteristic>> characteristics;
  };
  virtual ~IService() = default;
  virtual Guid uuid() const = 0;
  virtual CharacteristicsResult characteristics() = 0;
};

// One pairing request of the platform, valid during the handler's call.
class IPairingRequest {
 public:
  virtual ~IPairingRequest() = default;
  virtual std::int32_t kind() const = 0;
  virtual void accept() = 0;
};

class IDevice {
 public:
  struct ServicesResult {
    std::int32_t status = Success;
    std::vector<std::shared_ptr<IService>> services;
  };
  using StatusHandler = std::function<void()>;
  using PairingHandler = std::function<void(IPairingRequest&)>;

  virtual ~IDevice() = default;
  virtual std::u16string name() const = 0;
  virtual ConnectionStatus connectionStatus() const = 0;
  virtual EventToken addConnectionStatusChanged(StatusHandler handler) = 0;
  virtual void removeConnectionStatusChanged(EventToken token) = 0;
  // Services with the platform's default cache mode; opens the link when needed.
  virtual ServicesResult services() = 0;
  virtual bool canPair() const = 0;
  virtual bool isPaired() const = 0;
  virtual EventToken addPairingRequested(PairingHandler handler) = 0;
  virtual void removePairingRequested(EventToken token) = 0;
  // Pairs with the given kinds and protection level; returns the result status.
  virtual std::int32_t pair(std::int32_t kinds, std::int32_t protectionLevel) = 0;
  // Releases the connection.
  virtual void close() = 0;
};

class IAdapter {
 public:
  virtual ~IAdapter() = default;
  virtual bool isCentralRoleSupported() const = 0;
  virtual bool isPoweredOn() const = 0;
};

struct ManufacturerData {
  std::uint16_t companyId = 0;
  Bytes data;
};

struct DataSection {
  std::uint8_t dataType = 0;
  Bytes data;
};

// One received advertisement or scan response.
struct Advertisement {
  std::uint64_t address = 0;
  std::int16_t rssi = 0;
  std::u16string localName;
  std::optional<std::uint32_t> flags;
  std::vector<Guid> serviceUuids;
  std::vector<ManufacturerData> manufacturerData;
  std::vector<DataSection> sections;
};

enum class ScanningMode : std::int32_t { Passive = 0, Active = 1 };
enum class WatcherStatus : std::int32_t { Created = 0, Started = 1, Stopping = 2, Stopped = 3, Aborted = 4 };

class IAdvertisementWatcher {
 public:
  using ReceivedHandler = std::function<void(const Advertisement&)>;
  using StoppedHandler = std::function<void()>;

  virtual ~IAdvertisementWatcher() = default;
  virtual void setScanningMode(ScanningMode mode) = 0;
  virtual void setSignalStrengthFilter(std::int16_t inRangeDbm, std::int16_t outOfRangeDbm,
                                       std::chrono::seconds outOfRangeTimeout) = 0;
  virtual void setAllowExtendedAdvertisements(bool allow) = 0;
  virtual EventToken addReceived(ReceivedHandler handler) = 0;
  virtual void removeReceived(EventToken token) = 0;
  virtual EventToken addStopped(StoppedHandler handler) = 0;
  virtual void removeStopped(EventToken token) = 0;
  // Throws PlatformError when the radio cannot scan.
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual WatcherStatus status() const = 0;
};

class IPlatform {
 public:
  virtual ~IPlatform() = default;
  // Empty when the machine has no adapter.
  virtual std::shared_ptr<IAdapter> defaultAdapter() = 0;
  virtual std::shared_ptr<IAdvertisementWatcher> createWatcher() = 0;
  // Empty when the platform knows no device at that address.
  virtual std::shared_ptr<IDevice> deviceFromAddress(std::uint64_t address) = 0;
};

// Joining the platform's threading apartment: nothing to do on this platform.
inline void joinApartment() {}

// The platform the transport uses: the one installed, else the one chosen for
// the process (BlueZ, or the simulated radio when configured; see
// platform_choice.h). Installing nullptr puts the chosen one back; returns
// the platform installed before. The installed platform must outlive every
// transport object made while it was installed.
IPlatform* installPlatform(IPlatform* platform);
IPlatform& platform();

// Blocks the calling thread for `duration` of the installed queue clock.
void sleepOnClock(std::chrono::nanoseconds duration);
// Blocks until `done()` holds or `duration` of the installed queue clock has
// passed; returns `done()`. `done` is called with `mutex` held, and whoever makes
// it true notifies `cv` after changing the state under `mutex`. Must be called
// without `mutex` held.
bool waitOnClock(std::mutex& mutex, std::condition_variable& cv, std::chrono::nanoseconds duration,
                 const std::function<bool()>& done);
// As waitOnClock, up to the queue clock's time `due`.
bool waitOnClockUntil(std::mutex& mutex, std::condition_variable& cv, std::chrono::nanoseconds due,
                      const std::function<bool()>& done);
// The earliest time (queue clock) at which a thread waiting in sleepOnClock or waitOnClock is
// due, if any waits: lets a test move a manual clock exactly as far as needed.
std::optional<std::chrono::nanoseconds> earliestClockWake();
// The installed queue clock's monotonic time.
std::chrono::nanoseconds monotonicNow();

}  // namespace TsDevice::BLE::Platform
