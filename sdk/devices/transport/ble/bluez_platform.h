#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "devices/transport/ble/ble_platform.h"

namespace sdbus {
class IConnection;
}

// The Bluetooth LE platform over BlueZ on a D-Bus connection (the system bus
// in the product). Calls block the caller until BlueZ answers or the call's
// time-out passes; a vanished adapter or device, a refused call, a time-out or a
// lost bus become the platform's errors, statuses and connection events.
// Signals are read on the connection's thread and delivered to the handlers, in
// order, on one thread of the platform's own ("BluezEvents").
namespace TsDevice::BLE::Bluez {

struct Options {
  // Every D-Bus call but the connection and pairing.
  std::chrono::milliseconds callTimeout{10'000};
  // Connect, waiting for the services to be resolved, and Pair.
  std::chrono::milliseconds connectTimeout{30'000};
  // The agent's object path during our own pairing call.
  std::string agentPath = "/org/lumaro/pairing_agent";
};

class BluezPlatform final : public Platform::IPlatform {
 public:
  // Reads the objects BlueZ manages and starts the connection's thread.
  // Throws PlatformError when the connection cannot be used.
  explicit BluezPlatform(std::unique_ptr<sdbus::IConnection> connection, Options options = {});
  // Stops the connection's thread and the event thread; device objects still
  // held answer every call as unreachable.
  ~BluezPlatform() override;
  BluezPlatform(const BluezPlatform&) = delete;
  BluezPlatform& operator=(const BluezPlatform&) = delete;

  // Whether the bus has an owner of "org.bluez"; false on any error.
  static bool busOffersBluez(sdbus::IConnection& connection);

  // Waits until the events of every signal BlueZ sent before this call have
  // been delivered to their handlers (bounded by the call time-out). Not to be
  // called from an event handler.
  void settle();

  std::shared_ptr<Platform::IAdapter> defaultAdapter() override;
  std::shared_ptr<Platform::IAdvertisementWatcher> createWatcher() override;
  std::shared_ptr<Platform::IDevice> deviceFromAddress(std::uint64_t address) override;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// "AA:BB:CC:DD:EE:FF" to the 48-bit address; nullopt on any other text.
std::optional<std::uint64_t> addressFromText(const std::string& text);
// The 36-character lower-case text of a Guid.
std::string guidText(const Platform::Guid& guid);

}  // namespace TsDevice::BLE::Bluez
