#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "devices/transport/ble/bluez_platform.h"
#include "devices/transport/ble/handler_registry.h"

// What the BlueZ back end's pieces share: the connection, the objects BlueZ
// manages as last reported, and the thread that delivers events.
namespace TsDevice::BLE::Bluez {

inline constexpr const char* kService = "org.bluez";
inline constexpr const char* kAdapter = "org.bluez.Adapter1";
inline constexpr const char* kDevice = "org.bluez.Device1";
inline constexpr const char* kGattService = "org.bluez.GattService1";
inline constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
inline constexpr const char* kAgentManager = "org.bluez.AgentManager1";
inline constexpr const char* kAgent = "org.bluez.Agent1";
inline constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
inline constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;

// Runs posted jobs one after another on its own thread "BluezEvents"; a job's
// exception is caught and logged. Jobs posted after stop() are dropped.
class EventThread {
 public:
  EventThread();
  ~EventThread();
  EventThread(const EventThread&) = delete;
  EventThread& operator=(const EventThread&) = delete;

  void post(std::function<void()> job);
  // Runs what is queued, then ends the thread. Not to be called from the thread.
  void stop();
  bool onThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

class BluezWatcher;

struct BluezPlatform::Core : std::enable_shared_from_this<Core> {
  Core(std::unique_ptr<sdbus::IConnection> bus, Options chosen);

  // Reads the managed objects and subscribes to BlueZ's signals.
  void start();
  // Unsubscribes, ends the connection's thread and the event thread.
  void shutdown();

  // A proxy on one of BlueZ's objects; throws sdbus::Error.
  std::unique_ptr<sdbus::IProxy> proxy(const std::string& path);
  // The properties of one interface of one object, if BlueZ reports it.
  std::optional<Properties> properties(const std::string& path, const std::string& interface) const;
  // The first adapter by path; empty when none.
  std::string adapterPath() const;
  // The device with that address on the default adapter; empty when none.
  std::string devicePath(std::uint64_t address) const;
  // The objects with `interface` whose `parentProperty` names `parent`, by path.
  std::vector<std::string> children(const std::string& interface, const std::string& parentProperty,
                                    const std::string& parent) const;
  // Waits (real time, the D-Bus peer's time) until `done` holds under the lock
  // or `timeout` passes or the platform shuts down.
  bool waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& done);
  // Whether a message comes from the current owner of "org.bluez".
  bool fromBluez(const std::string& sender) const;
  // Returns once the connection's thread has handled every message that reached
  // the connection before this call (bounded by the call time-out; at once on
  // that thread or once its loop has ended). A blocking call made on another
  // thread reads the connection itself: signals it reads before its reply stay
  // queued, unhandled, until the next message arrives.
  void catchUp();

  void addWatcher(const std::shared_ptr<BluezWatcher>& watcher);
  void addStatusRegistry(const std::string& devicePath, const std::shared_ptr<Platform::HandlerRegistry<>>& registry);
  void addValueRegistry(const std::string& characteristicPath,
                        const std::shared_ptr<Platform::HandlerRegistry<const Platform::Bytes&>>& registry);

  const Options options;
  std::unique_ptr<sdbus::IConnection> connection;
  EventThread events;
  // One pairing call at a time: the agent's path is fixed.
  std::mutex pairing;
  // Started watchers: BlueZ counts discovery per bus client, not per watcher.
  std::mutex discovery;
  int discoveries = 0;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Interfaces> objects;
  std::string owner;
  bool closed = false;
  bool loopEnded = false;  // the connection's loop has returned

 private:
  void onInterfacesAdded(sdbus::Message& message);
  void onInterfacesRemoved(sdbus::Message& message);
  void onPropertiesChanged(sdbus::Message& message);
  void onOwnerChanged(sdbus::Message& message);
  void onMark(sdbus::Message& message);
  // The connection's loop, on the thread "BluezBus"; a lost bus ends it.
  void runBus();
  // BlueZ is gone (it left the bus, or the bus was lost): its objects go,
  // open links are reported down and started watchers stop.
  void bluezGone(const std::string& next);
  // Posts the events that follow from a change of `path` (lock not held).
  void deviceChanged(const std::string& path, bool advertised, bool linkChanged);
  void adapterChanged();
  template <class Registry>
  std::vector<std::shared_ptr<Registry>> live(std::multimap<std::string, std::weak_ptr<Registry>>& entries,
                                              const std::string& path);

  std::vector<sdbus::Slot> slots_;
  // catchUp's marks: a signal of our own, numbered, that the connection's
  // thread counts when it handles it.
  std::unique_ptr<sdbus::IObject> marker_;
  std::uint64_t marksSent_ = 0;     // under mutex
  std::uint64_t marksHandled_ = 0;  // under mutex
  std::thread busThread_;
  std::vector<std::weak_ptr<BluezWatcher>> watchers_;
  std::multimap<std::string, std::weak_ptr<Platform::HandlerRegistry<>>> statusRegistries_;
  std::multimap<std::string, std::weak_ptr<Platform::HandlerRegistry<const Platform::Bytes&>>> valueRegistries_;
};

// A property's value when it holds a T; nullopt otherwise.
template <class T>
std::optional<T> valueOf(const Properties& properties, const std::string& name) {
  const auto found = properties.find(name);
  if (found == properties.end()) return std::nullopt;
  try {
    if (!found->second.containsValueOfType<T>()) return std::nullopt;
    return found->second.get<T>();
  } catch (const sdbus::Error&) {
    return std::nullopt;
  }
}

// The advertisement BlueZ's view of a device gives, bounded as the air's input must be.
Platform::Advertisement advertisementOf(const Properties& device, std::uint64_t address);
// The GATT status a failed call stands for.
std::int32_t gattStatusOf(const sdbus::Error& error);
// The pairing result a failed Pair stands for.
std::int32_t pairingStatusOf(const sdbus::Error& error);
// The platform error a failed call becomes.
Platform::PlatformError platformErrorOf(const sdbus::Error& error);

std::shared_ptr<Platform::IDevice> makeDevice(std::shared_ptr<BluezPlatform::Core> core, std::string path);

}  // namespace TsDevice::BLE::Bluez
