#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "devices/transport/ble/ble_platform.h"

// An in-process Bluetooth LE radio: small scripted peripherals advertise and
// serve GATT to the transport through the platform interface. Events
// (advertisements, link changes, notifications, watcher stops) arrive on the
// radio's own thread "SimRadio", as a real platform's would. Delays run on the
// installed queue clock.
namespace TsDevice::BLE::Sim {

using Platform::Bytes;
using Platform::Guid;

using Platform::guidFromText;

// The platform calls a test can script, per peripheral.
// LinkStatus is the device object's connection-status query.
enum class Call { Open, Services, Characteristics, Read, Write, NotifyDescriptor, Pair, LinkStatus };

// One scripted answer: a status, a platform error with that code, or a hang
// until the test releases the call (then a normal answer, or the given status).
// For LinkStatus a status is the ConnectionStatus value answered.
struct Scripted {
  enum Kind { Status, Error, Hang, HangThenStatus } kind = Status;
  std::int32_t value = 0;
  static Scripted status(std::int32_t value) { return {Status, value}; }
  static Scripted error(std::int32_t code) { return {Error, code}; }
  static Scripted hang() { return {Hang, 0}; }
  static Scripted hangThen(std::int32_t value) { return {HangThenStatus, value}; }
};

class SimCharacteristic;

// A scripted peripheral. Any thread may script it while the transport uses it.
class SimPeripheral : public std::enable_shared_from_this<SimPeripheral> {
 public:
  using ReadHandler = std::function<Bytes()>;
  using WriteHandler = std::function<std::int32_t(const Bytes&)>;

  SimPeripheral(std::uint64_t address, std::u16string name);
  SimPeripheral(const SimPeripheral&) = delete;
  SimPeripheral& operator=(const SimPeripheral&) = delete;

  std::uint64_t address() const { return address_; }

  // What it advertises, and what it answers to an active scan (none by default).
  void setAdvertisement(Platform::Advertisement advertisement);
  void setScanResponse(Platform::Advertisement response);

  // One GATT characteristic; reads answer `read` (else the stored value),
  // writes go to `write` (else are stored and succeed).
  void addCharacteristic(const Guid& service, const Guid& characteristic, std::uint32_t properties,
                         ReadHandler read = {}, WriteHandler write = {});
  void setValue(const Guid& characteristic, Bytes value);
  // The next `count` reads of `characteristic` fail with `status` and no value.
  void failReads(const Guid& characteristic, int count, std::int32_t status = Platform::ProtocolError);
  // Sends a value from a notify source; delivered on the radio thread to every
  // characteristic object of the current link whose notify descriptor was written.
  void notify(const Guid& characteristic, const Bytes& value);

  void setPairing(bool canPair, bool paired, std::int32_t result = Platform::kPaired,
                  std::int32_t requestKind = Platform::ConfirmOnly);
  bool isPaired() const;
  // Raises a pairing request outside any pairing call; true when a handler accepted it.
  bool requestPairing();

  // The next answers of one call, in order; then the call behaves normally.
  void script(Call call, std::vector<Scripted> answers);
  // Lets every call hanging in `call` go on (with a normal answer).
  void release(Call call);
  // How many calls of `call` are hanging now.
  int hanging(Call call) const;

  // Drops the link as if the peripheral went out of range; devices see the change.
  void dropLink();
  // Signals the link's status again, unchanged, as a platform may repeat a status
  // it already reported (a property that changes along with it).
  void repeatLinkStatus();
  bool linkUp() const;

  std::vector<Bytes> writes(const Guid& characteristic) const;
  int descriptorWrites() const;
  // Notification handlers registered on the characteristic objects of the current link.
  std::size_t valueHandlers() const;
  // Connection-status handlers registered on the device objects now alive.
  std::size_t statusRegistrations() const;
  int calls(Call call) const;

 private:
  friend class SimRadio;
  friend class SimDevice;
  friend class SimService;
  friend class SimCharacteristic;

  struct Char {
    Guid service;
    Guid uuid;
    std::uint32_t properties;
    ReadHandler read;
    WriteHandler write;
    Bytes value;
    std::vector<Bytes> writes;
    int failedReads = 0;
    std::int32_t failedReadStatus = Platform::ProtocolError;
  };

  // Returns the scripted answer of this call, if any (hangs and errors handled here).
  std::optional<std::int32_t> enter(Call call);
  void raiseLink(bool up);
  // The live status handlers, under the lock.
  std::vector<std::shared_ptr<Platform::HandlerRegistry<>>> statusTargets();
  // Calls the handlers on the radio thread.
  void signalLink(std::vector<std::shared_ptr<Platform::HandlerRegistry<>>> targets);

  const std::uint64_t address_;
  const std::u16string name_;
  std::function<void(std::function<void()>)> post_;
  std::function<void()> latency_;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  Platform::Advertisement advertisement_;
  std::optional<Platform::Advertisement> scanResponse_;
  std::vector<Char> chars_;
  std::map<Call, std::deque<Scripted>> scripts_;
  std::map<Call, int> hanging_;
  std::map<Call, int> releases_;
  std::map<Call, int> calls_;
  bool canPair_ = true;
  bool paired_ = false;
  std::int32_t pairResult_ = Platform::kPaired;
  std::int32_t requestKind_ = Platform::ConfirmOnly;
  bool linkUp_ = false;
  std::uint64_t linkGeneration_ = 0;
  int descriptorWrites_ = 0;
  std::vector<std::weak_ptr<SimCharacteristic>> liveChars_;
  std::vector<std::weak_ptr<Platform::HandlerRegistry<>>> statusHandlers_;
  std::shared_ptr<Platform::HandlerRegistry<Platform::IPairingRequest&>> pairingHandlers_;
};

class SimRadio final : public Platform::IPlatform {
 public:
  enum class AdapterState { Absent, NoCentralRole, Off, On };

  SimRadio();
  ~SimRadio() override;
  SimRadio(const SimRadio&) = delete;
  SimRadio& operator=(const SimRadio&) = delete;

  // Switching off aborts every started watcher (its stopped event follows).
  void setAdapterState(AdapterState state);
  void addPeripheral(const std::shared_ptr<SimPeripheral>& peripheral);
  // Delay of every GATT call, on the queue clock.
  void setLatency(std::chrono::nanoseconds latency);
  // Each advertisement (with its scan response) is lost with this probability,
  // and each scan response on its own too, drawn from a generator
  // seeded with `seed`.
  void setLoss(double probability, std::uint32_t seed);

  // One advertising round of `peripheral` (or of every peripheral): started
  // watchers receive the advertisement and, when scanning actively, the scan
  // response, on the radio thread.
  void advertise(const std::shared_ptr<SimPeripheral>& peripheral);
  void advertiseAll();
  // Delivers one advertisement at once, on the calling thread, to every started
  // watcher, without loss: for floods of advertisers that need no peripheral.
  void hear(const Platform::Advertisement& advertisement);
  // Waits until the radio thread has delivered everything posted so far.
  void settle();

  std::shared_ptr<Platform::IAdapter> defaultAdapter() override;
  std::shared_ptr<Platform::IAdvertisementWatcher> createWatcher() override;
  std::shared_ptr<Platform::IDevice> deviceFromAddress(std::uint64_t address) override;

 private:
  class Watcher;
  void post(std::function<void()> job);
  void run();
  void delay();

  mutable std::mutex mutex_;
  std::condition_variable wakeup_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  AdapterState adapter_ = AdapterState::On;
  std::chrono::nanoseconds latency_{0};
  double loss_ = 0.0;
  std::mt19937 random_{1};
  std::vector<std::shared_ptr<SimPeripheral>> peripherals_;
  std::vector<std::weak_ptr<Watcher>> watchers_;
  std::thread thread_;
};

}  // namespace TsDevice::BLE::Sim

namespace TsDevice::BLE::Sim {
// The process's own radio: the platform the transport uses unless another is
// installed. Emulated peripherals of the simulated hardware mode live here.
SimRadio& processRadio();
}  // namespace TsDevice::BLE::Sim
