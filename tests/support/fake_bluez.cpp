/*
 * Serves a subset of BlueZ's D-Bus objects on a private bus and carries out their calls against a
 * simulated radio. Advertisements become device objects while discovery runs; Connect adds GATT
 * service and characteristic objects backed by the simulated peripheral, and a lost link withdraws
 * them. Bus calls and radio callbacks meet in one State, guarded by a recursive mutex. State must
 * be owned by a shared pointer before start, and stop must run before it is destroyed. The last
 * type pairs this fake with a platform that talks to it over the bus, and keeps that platform
 * installed for its own lifetime.
 */
#include "support/fake_bluez.h"

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

namespace lumaro::test {

namespace Platform = TsDevice::BLE::Platform;
using TsDevice::BLE::Bluez::guidText;

namespace {

constexpr const char* kAdapterPath = "/org/bluez/hci0";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kGattService = "org.bluez.GattService1";
constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char* kAgentManager = "org.bluez.AgentManager1";
using Options = std::map<std::string, sdbus::Variant>;

// Turns the property bits into BlueZ's flag names. Bits outside these six are dropped, and no
// known bit gives an empty list.
std::vector<std::string> flagsOf(std::uint32_t bits) {
  std::vector<std::string> flags;
  if ((bits & Platform::Broadcast) != 0) flags.emplace_back("broadcast");
  if ((bits & Platform::ReadBit) != 0) flags.emplace_back("read");
  if ((bits & Platform::WriteWithoutResponse) != 0) flags.emplace_back("write-without-response");
  if ((bits & Platform::WriteBit) != 0) flags.emplace_back("write");
  if ((bits & Platform::NotifyBit) != 0) flags.emplace_back("notify");
  if ((bits & Platform::Indicate) != 0) flags.emplace_back("indicate");
  return flags;
}

// Prints the low 48 bits, highest byte first, as uppercase hex: 0x0A0B0C0D0E0F becomes
// 0A:0B:0C:0D:0E:0F. Bits above 47 are ignored.
std::string addressText(std::uint64_t address) {
  return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", (address >> 40) & 0xFF, (address >> 32) & 0xFF,
                     (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

// Encodes each 16-bit unit by itself in one to three bytes. For example 0xE9 takes the middle
// branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
std::string utf8(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

// Derives from enable_shared_from_this so that radio callbacks can hold a weak reference: one that
// fires late finds nothing to lock and returns.
struct FakeBluez::State : std::enable_shared_from_this<State> {
  // One GATT characteristic of one connection. The device's list and the path map share it; a new
  // connection makes new ones instead of reviving these.
  struct Characteristic {
    std::string path;
    std::unique_ptr<sdbus::IObject> object;
    std::shared_ptr<Platform::ICharacteristic> sim;
    // Zero means there is no value subscription to remove.
    Platform::EventToken token = 0;
    // Filled by notifications only; the answer to ReadValue goes to the caller without being
    // stored here.
    Platform::Bytes value;
    bool notifying = false;
    // Set when the link drops. From then on lookups by path fail and late notifications are
    // discarded.
    bool gone = false;
  };
  // Entries are held by pointer and never erased from the device map, so the raw pointers and
  // references taken to them stay valid after the lock is released.
  struct Device {
    std::string path;
    std::uint64_t address = 0;
    std::unique_ptr<sdbus::IObject> object;
    std::string name;
    std::int16_t rssi = 0;
    std::vector<std::string> uuids;
    std::map<std::uint16_t, sdbus::Variant> manufacturer;
    std::vector<std::uint8_t> flags;
    bool connected = false;
    bool resolved = false;
    bool paired = false;
    // Set by the first thread that publishes this device and never cleared, so the bus object is
    // made once.
    bool creating = false;
    // Set from a successful Connect until the link drops; empty means there is no peripheral to
    // disconnect.
    std::shared_ptr<Platform::IDevice> sim;
    Platform::EventToken statusToken = 0;
    std::vector<std::unique_ptr<sdbus::IObject>> services;
    std::vector<std::shared_ptr<Characteristic>> characteristics;
  };

  explicit State(TsDevice::BLE::Sim::SimRadio& simRadio) : radio(simRadio) {}

  void start(const PrivateBus& bus);
  void stop();
  void heard(const Platform::Advertisement& advertisement);
  void publish(const Platform::Advertisement& advertisement);
  void connect(Device& device);
  void linkChanged(const std::string& path);
  void pair(Device& device);
  Device& deviceAt(const std::string& path);
  std::shared_ptr<Characteristic> characteristicAt(const std::string& path);

  TsDevice::BLE::Sim::SimRadio& radio;
  std::unique_ptr<sdbus::IConnection> connection;
  // A second connection with a bus name of its own that never claims org.bluez. Pairing uses it to
  // put a question to the agent from the wrong peer.
  std::unique_ptr<sdbus::IConnection> stranger;
  std::unique_ptr<sdbus::IObject> root;
  std::unique_ptr<sdbus::IObject> manager;
  std::unique_ptr<sdbus::IObject> adapter;
  std::shared_ptr<Platform::IAdvertisementWatcher> watcher;
  Platform::EventToken receivedToken = 0;

  // Recursive: emitting a signal reads the properties through their getters.
  mutable std::recursive_mutex mutex;
  bool discovering = false;
  std::map<std::string, std::string> filter;
  std::map<std::string, std::unique_ptr<Device>> devices;
  // Updated even while discovery is off, which lets StartDiscovery announce advertisers heard
  // earlier.
  std::map<std::uint64_t, Platform::Advertisement> lastHeard;
  // Keeps entries from ended connections too, so an old path still resolves to an object marked
  // gone.
  std::map<std::string, std::shared_ptr<Characteristic>> characteristics;
  std::map<std::string, std::string> agents;  // sender -> agent path
  std::vector<std::string> writeTypes;
  std::optional<std::string> rogueTarget;
  std::optional<Rogue> rogue;
  // Counts successful connections over all devices; the GATT object paths are numbered from it.
  int generation = 0;
  // Service objects of ended connections, kept registered until the State itself is destroyed.
  std::vector<std::unique_ptr<sdbus::IObject>> graveyard;
};

// Runs after construction and not inside it, because weak_from_this yields nothing until a shared
// pointer owns the State.
void FakeBluez::State::start(const PrivateBus& bus) {
  connection = bus.connect();
  stranger = bus.connect();
  root = sdbus::createObject(*connection, "/");
  root->addObjectManager();
  root->finishRegistration();

  manager = sdbus::createObject(*connection, "/org/bluez");
  manager->registerMethod("RegisterAgent")
      .onInterface(kAgentManager)
      .implementedAs([this](const sdbus::ObjectPath& path, const std::string&) {
        std::lock_guard lock(mutex);
        // Keyed by the caller's unique bus name, so each client has one agent and registering
        // again replaces its path.
        agents[manager->getCurrentlyProcessedMessage()->getSender()] = path;
      });
  manager->registerMethod("UnregisterAgent")
      .onInterface(kAgentManager)
      .implementedAs([this](const sdbus::ObjectPath& path) {
        std::lock_guard lock(mutex);
        const auto found = agents.find(manager->getCurrentlyProcessedMessage()->getSender());
        if (found == agents.end() || found->second != path) {
          throw sdbus::Error("org.bluez.Error.DoesNotExist", "No such agent");
        }
        agents.erase(found);
      });
  manager->finishRegistration();

  adapter = sdbus::createObject(*connection, kAdapterPath);
  adapter->registerProperty("Address").onInterface(kAdapter).withGetter(
      [] { return std::string("00:01:02:03:04:05"); });
  adapter->registerProperty("Powered").onInterface(kAdapter).withGetter([] { return true; });
  adapter->registerProperty("Discovering").onInterface(kAdapter).withGetter([this] {
    std::lock_guard lock(mutex);
    return discovering;
  });
  adapter->registerMethod("SetDiscoveryFilter").onInterface(kAdapter).implementedAs([this](const Options& options) {
    std::lock_guard lock(mutex);
    // Each call replaces the whole filter. Only strings and booleans are kept, booleans as text: a
    // DuplicateData option of true is stored as "true", while a list of UUIDs is left out.
    filter.clear();
    for (const auto& [key, value] : options) {
      if (value.containsValueOfType<std::string>()) filter[key] = value.get<std::string>();
      if (value.containsValueOfType<bool>()) filter[key] = value.get<bool>() ? "true" : "false";
    }
  });
  adapter->registerMethod("StartDiscovery").onInterface(kAdapter).implementedAs([this] {
    std::vector<Platform::Advertisement> known;
    {
      std::lock_guard lock(mutex);
      discovering = true;
      // Copied under the lock and published after it is released, since publish emits signals.
      // Clients thus learn of known advertisers without waiting for the next advertisement.
      for (const auto& [address, advertisement] : lastHeard) known.push_back(advertisement);
    }
    adapter->emitPropertiesChangedSignal(kAdapter, {"Discovering"});
    for (const auto& advertisement : known) publish(advertisement);
  });
  adapter->registerMethod("StopDiscovery").onInterface(kAdapter).implementedAs([this] {
    {
      std::lock_guard lock(mutex);
      discovering = false;
    }
    adapter->emitPropertiesChangedSignal(kAdapter, {"Discovering"});
  });
  adapter->registerMethod("RemoveDevice").onInterface(kAdapter).implementedAs([](const sdbus::ObjectPath&) {});
  adapter->finishRegistration();

  watcher = radio.createWatcher();
  watcher->setScanningMode(Platform::ScanningMode::Active);
  receivedToken = watcher->addReceived([weak = weak_from_this()](const Platform::Advertisement& advertisement) {
    if (auto self = weak.lock()) self->heard(advertisement);
  });
  watcher->start();
  // The name is claimed after the root, manager and adapter are registered, so a client that waits
  // for org.bluez finds them in place.
  connection->requestName("org.bluez");
  connection->enterEventLoopAsync();
}

void FakeBluez::State::stop() {
  // The sources of new work go first: no more advertisements, then no more bus calls. After that
  // the set of subscriptions can be collected.
  watcher->removeReceived(receivedToken);
  watcher->stop();
  connection->leaveEventLoop();
  // Removing a handler waits for its running call, which may wait for the lock.
  std::vector<std::function<void()>> removals;
  {
    std::lock_guard lock(mutex);
    for (auto& [path, device] : devices) {
      // Only connected devices hold a status subscription; linkChanged has already dropped the
      // others.
      if (device->sim)
        removals.emplace_back(
            [sim = device->sim, token = device->statusToken] { sim->removeConnectionStatusChanged(token); });
    }
    for (auto& [path, characteristic] : characteristics) {
      if (characteristic->token != 0) {
        removals.emplace_back(
            [sim = characteristic->sim, token = characteristic->token] { sim->removeValueChanged(token); });
      }
    }
  }
  // Runs without the lock, because a handler being waited for may itself need it.
  for (const auto& removal : removals) removal();
}

// Throws the D-Bus unknown-object error for a path that was not published. Callers may already
// hold the lock, which the recursive mutex allows.
FakeBluez::State::Device& FakeBluez::State::deviceAt(const std::string& path) {
  std::lock_guard lock(mutex);
  const auto found = devices.find(path);
  if (found == devices.end()) throw sdbus::Error("org.freedesktop.DBus.Error.UnknownObject", "No such device");
  return *found->second;
}

// The shared pointer returned keeps the characteristic alive for the whole call, even if the link
// drops meanwhile.
std::shared_ptr<FakeBluez::State::Characteristic> FakeBluez::State::characteristicAt(const std::string& path) {
  std::lock_guard lock(mutex);
  const auto found = characteristics.find(path);
  if (found == characteristics.end() || found->second->gone) {
    throw sdbus::Error("org.bluez.Error.NotConnected", "Not connected");
  }
  return found->second;
}

// On the radio's thread: the controller hears advertisers all the time; a
// discovering client learns of them.
void FakeBluez::State::heard(const Platform::Advertisement& advertisement) {
  bool discover = false;
  {
    std::lock_guard lock(mutex);
    // Stored in the same locked step that reads the discovery flag, so an advertisement that comes
    // just before StartDiscovery is in the list it copies.
    lastHeard[advertisement.address] = advertisement;
    discover = discovering;
  }
  if (discover) publish(advertisement);
}

// Signals go out without the fake's lock: the bus library holds its own lock
// while it runs the fake's handlers, which take the fake's lock.
void FakeBluez::State::publish(const Platform::Advertisement& advertisement) {
  const auto path = devicePath(advertisement.address);
  Device* d = nullptr;
  sdbus::IObject* existing = nullptr;
  bool creator = false;
  {
    std::lock_guard lock(mutex);
    auto& slot = devices[path];
    if (!slot) {
      slot = std::make_unique<Device>();
      slot->path = path;
      slot->address = advertisement.address;
    }
    d = slot.get();
    existing = slot->object.get();
    // exchange returns the old flag, so the first caller gets creator = true and later ones false,
    // even before the object is stored.
    creator = !std::exchange(slot->creating, true);
    // An advertisement without a name keeps the earlier one. UUIDs accumulate without duplicates,
    // manufacturer data is replaced per company, and missing flags leave the old flags in place.
    if (!advertisement.localName.empty()) d->name = utf8(advertisement.localName);
    d->rssi = advertisement.rssi;
    for (const auto& guid : advertisement.serviceUuids) {
      const auto text = guidText(guid);
      if (std::find(d->uuids.begin(), d->uuids.end(), text) == d->uuids.end()) d->uuids.push_back(text);
    }
    for (const auto& entry : advertisement.manufacturerData)
      d->manufacturer[entry.companyId] = sdbus::Variant(entry.data);
    if (advertisement.flags) d->flags = {static_cast<std::uint8_t>(*advertisement.flags)};
  }
  if (existing != nullptr) {
    // Names all five advertised properties whether or not they changed; the getters supply the
    // merged values.
    existing->emitPropertiesChangedSignal(kDevice, {"Name", "RSSI", "UUIDs", "ManufacturerData", "AdvertisingFlags"});
    return;
  }
  // Another thread is making the object; its announcement carries these values.
  if (!creator) return;
  auto object = sdbus::createObject(*connection, path);
  object->registerProperty("Address").onInterface(kDevice).withGetter([d] { return addressText(d->address); });
  object->registerProperty("Adapter").onInterface(kDevice).withGetter([] { return sdbus::ObjectPath(kAdapterPath); });
  object->registerProperty("Name").onInterface(kDevice).withGetter([this, d] {
    std::lock_guard lock(mutex);
    return d->name;
  });
  object->registerProperty("RSSI").onInterface(kDevice).withGetter([this, d] {
    std::lock_guard lock(mutex);
    return d->rssi;
  });
  object->registerProperty("UUIDs").onInterface(kDevice).withGetter([this, d] {
    std::lock_guard lock(mutex);
    return d->uuids;
  });
  object->registerProperty("ManufacturerData").onInterface(kDevice).withGetter([this, d] {
    std::lock_guard lock(mutex);
    return d->manufacturer;
  });
  object->registerProperty("AdvertisingFlags").onInterface(kDevice).withGetter([this, d] {
    std::lock_guard lock(mutex);
    return d->flags;
  });
  object->registerProperty("Connected").onInterface(kDevice).withGetter([this, d] {
    std::lock_guard lock(mutex);
    return d->connected;
  });
  object->registerProperty("ServicesResolved").onInterface(kDevice).withGetter([this, d] {
    std::lock_guard lock(mutex);
    return d->resolved;
  });
  object->registerProperty("Paired").onInterface(kDevice).withGetter([this, d] {
    std::lock_guard lock(mutex);
    return d->paired;
  });
  // Captures the path and looks the device up on each call, so an unknown device becomes a D-Bus
  // error.
  object->registerMethod("Connect").onInterface(kDevice).implementedAs([this, path] { connect(deviceAt(path)); });
  object->registerMethod("Disconnect").onInterface(kDevice).implementedAs([this, path] {
    std::shared_ptr<Platform::IDevice> sim;
    {
      std::lock_guard lock(mutex);
      sim = deviceAt(path).sim;
    }
    if (!sim) throw sdbus::Error("org.bluez.Error.NotConnected", "Not connected");
    // Closes the simulated link without the lock. The properties and GATT objects are not changed
    // here but in linkChanged, once the radio reports the new status.
    sim->close();
  });
  object->registerMethod("Pair").onInterface(kDevice).implementedAs([this, path] { pair(deviceAt(path)); });
  object->finishRegistration();
  auto* made = object.get();
  {
    std::lock_guard lock(mutex);
    // Stored before the announcement, because a client may call Connect as soon as it sees the
    // signal, and connect emits through device.object.
    d->object = std::move(object);
  }
  made->emitInterfacesAddedSignal({kDevice});
}

// Links the device to its simulated peripheral, then builds the GATT tree in the order a client
// sees it: Connected, each service followed by its characteristics, and ServicesResolved at the
// end.
void FakeBluez::State::connect(Device& device) {
  std::shared_ptr<Platform::IDevice> sim;
  {
    std::lock_guard lock(mutex);
    if (device.connected) throw sdbus::Error("org.bluez.Error.AlreadyConnected", "Already connected");
    sim = radio.deviceFromAddress(device.address);
  }
  if (!sim) throw sdbus::Error("org.bluez.Error.Failed", "Peripheral out of range");
  const auto path = device.path;
  // While services() runs, device.sim is still empty, so linkChanged returns early for status
  // changes reported in that time.
  const auto token = sim->addConnectionStatusChanged([weak = weak_from_this(), path] {
    if (auto self = weak.lock()) self->linkChanged(path);
  });
  auto services = sim->services();
  if (services.status != Platform::Success) {
    // Without this the handler would outlive the failed attempt. Nothing in the device has changed
    // yet, so Connect can be tried again.
    sim->removeConnectionStatusChanged(token);
    throw sdbus::Error("org.bluez.Error.Failed", "Connection attempt failed");
  }
  std::lock_guard lock(mutex);
  device.sim = sim;
  device.statusToken = token;
  device.connected = true;
  device.object->emitPropertiesChangedSignal(kDevice, {"Connected"});
  // Gives each connection its own range of handles. The first starts at 0x100, so its first
  // service ends in service0101 and that service's first characteristic in char0102; the second
  // connection starts at 0x200. Paths therefore differ between connections of up to 255 objects.
  int handle = ++generation * 0x100;
  for (const auto& service : services.services) {
    const auto servicePath = fmt::format("{}/service{:04x}", device.path, ++handle);
    auto serviceObject = sdbus::createObject(*connection, servicePath);
    const auto uuid = guidText(service->uuid());
    const auto parent = device.path;
    // This getter and the others with fixed values capture copies, so they need no lock and still
    // answer after the link is gone.
    serviceObject->registerProperty("UUID").onInterface(kGattService).withGetter([uuid] { return uuid; });
    serviceObject->registerProperty("Device").onInterface(kGattService).withGetter([parent] {
      return sdbus::ObjectPath(parent);
    });
    serviceObject->registerProperty("Primary").onInterface(kGattService).withGetter([] { return true; });
    serviceObject->finishRegistration();
    serviceObject->emitInterfacesAddedSignal({kGattService});
    device.services.push_back(std::move(serviceObject));
    auto found = service->characteristics();
    for (const auto& simCharacteristic : found.characteristics) {
      auto characteristic = std::make_shared<Characteristic>();
      characteristic->path = fmt::format("{}/char{:04x}", servicePath, ++handle);
      characteristic->sim = simCharacteristic;
      auto object = sdbus::createObject(*connection, characteristic->path);
      Characteristic* c = characteristic.get();
      const auto charUuid = guidText(simCharacteristic->uuid());
      const auto flags = flagsOf(simCharacteristic->properties());
      const auto charPath = characteristic->path;
      object->registerProperty("UUID").onInterface(kGattCharacteristic).withGetter([charUuid] { return charUuid; });
      object->registerProperty("Service").onInterface(kGattCharacteristic).withGetter([servicePath] {
        return sdbus::ObjectPath(servicePath);
      });
      object->registerProperty("Flags").onInterface(kGattCharacteristic).withGetter([flags] { return flags; });
      object->registerProperty("Value").onInterface(kGattCharacteristic).withGetter([this, c] {
        std::lock_guard lock(mutex);
        return c->value;
      });
      object->registerProperty("Notifying").onInterface(kGattCharacteristic).withGetter([this, c] {
        std::lock_guard lock(mutex);
        return c->notifying;
      });
      object->registerMethod("ReadValue")
          .onInterface(kGattCharacteristic)
          .implementedAs([this, charPath](const Options&) {
            // The lock is held only for the lookup, not during the radio's read, so other handlers
            // can go on meanwhile.
            const auto result = characteristicAt(charPath)->sim->readValue();
            if (result.status != Platform::Success) throw sdbus::Error("org.bluez.Error.Failed", "Read failed");
            return result.value;
          });
      object->registerMethod("WriteValue")
          .onInterface(kGattCharacteristic)
          .implementedAs([this, charPath](const std::vector<std::uint8_t>& value, const Options& options) {
            const auto target = characteristicAt(charPath);
            {
              std::lock_guard lock(mutex);
              const auto type = options.find("type");
              // Recorded before the write is tried, so failed writes are listed too. A missing or
              // non-string type adds an empty entry, which keeps one entry per write to a live
              // characteristic.
              writeTypes.push_back(type != options.end() && type->second.containsValueOfType<std::string>()
                                       ? type->second.get<std::string>()
                                       : std::string());
            }
            if (target->sim->writeValue(value) != Platform::Success) {
              throw sdbus::Error("org.bluez.Error.Failed", "Write failed");
            }
          });
      object->registerMethod("StartNotify").onInterface(kGattCharacteristic).implementedAs([this, charPath] {
        const auto target = characteristicAt(charPath);
        {
          std::lock_guard lock(mutex);
          // A repeated StartNotify succeeds without a second subscription; the single token field
          // could not hold two.
          if (target->notifying) return;
        }
        // The descriptor is written first, so a refusal leaves no subscription behind and
        // Notifying stays false.
        if (target->sim->writeNotifyDescriptor() != Platform::Success) {
          throw sdbus::Error("org.bluez.Error.Failed", "Notify failed");
        }
        const auto token = target->sim->addValueChanged(
            [this, weakTarget = std::weak_ptr<Characteristic>(target)](const Platform::Bytes& bytes) {
              const auto live = weakTarget.lock();
              if (!live) return;
              {
                std::lock_guard lock(mutex);
                if (live->gone) return;
                live->value = bytes;
              }
              live->object->emitPropertiesChangedSignal(kGattCharacteristic, {"Value"});
            });
        std::lock_guard lock(mutex);
        target->token = token;
        target->notifying = true;
      });
      object->registerMethod("StopNotify").onInterface(kGattCharacteristic).implementedAs([] {});
      object->finishRegistration();
      object->emitInterfacesAddedSignal({kGattCharacteristic});
      characteristic->object = std::move(object);
      // Listed twice for two uses: the path map serves incoming calls, and the device's list tells
      // linkChanged what to withdraw.
      characteristics[characteristic->path] = characteristic;
      device.characteristics.push_back(std::move(characteristic));
    }
  }
  // Announced last, so a client that waits for ServicesResolved finds the whole tree already
  // published.
  device.resolved = true;
  device.object->emitPropertiesChangedSignal(kDevice, {"ServicesResolved"});
}

// On the radio's thread: the link went down; BlueZ reports it and removes the GATT objects.
void FakeBluez::State::linkChanged(const std::string& path) {
  // Everything the signals need is collected under the lock and used after it is released.
  sdbus::IObject* deviceObject = nullptr;
  std::vector<std::pair<std::shared_ptr<Characteristic>, Platform::EventToken>> gone;
  std::vector<sdbus::IObject*> services;
  std::shared_ptr<Platform::IDevice> sim;
  Platform::EventToken statusToken = 0;
  {
    std::lock_guard lock(mutex);
    const auto found = devices.find(path);
    if (found == devices.end()) return;
    auto& device = *found->second;
    // Ignores reports that the link is up, and a second report of the same loss, because the first
    // one empties device.sim.
    if (!device.sim || device.sim->connectionStatus() == Platform::ConnectionStatus::Connected) return;
    device.connected = false;
    device.resolved = false;
    for (auto& characteristic : device.characteristics) {
      characteristic->gone = true;
      // Taking the token and leaving zero hands the removal to this call, so stop does not remove
      // the subscription again.
      gone.emplace_back(characteristic, std::exchange(characteristic->token, 0));
    }
    device.characteristics.clear();
    // The objects stay registered, answering "not connected": a call may still run on them.
    for (auto& service : device.services) {
      // The raw pointer is read before the move and stays valid, because the graveyard now owns
      // the same object.
      services.push_back(service.get());
      graveyard.push_back(std::move(service));
    }
    device.services.clear();
    sim = std::move(device.sim);
    statusToken = device.statusToken;
    deviceObject = device.object.get();
  }
  deviceObject->emitPropertiesChangedSignal(kDevice, {"Connected", "ServicesResolved"});
  for (const auto& [characteristic, token] : gone) {
    // Done without the lock: removal waits for a running notification, and that handler takes the
    // lock.
    if (token != 0) characteristic->sim->removeValueChanged(token);
    characteristic->object->emitInterfacesRemovedSignal({kGattCharacteristic});
  }
  for (auto* service : services) service->emitInterfacesRemovedSignal({kGattService});
  sim->removeConnectionStatusChanged(statusToken);
}

void FakeBluez::State::pair(Device& device) {
  // The bus name of the client that called Pair. It selects the agent and is also where the
  // questions are sent.
  const auto sender = device.object->getCurrentlyProcessedMessage()->getSender();
  std::string agent;
  std::optional<std::string> rogueAbout;
  {
    std::lock_guard lock(mutex);
    const auto found = agents.find(sender);
    // Fails before the prepared extra questions are taken, so they wait for the next attempt that
    // has an agent.
    if (found == agents.end()) throw sdbus::Error("org.bluez.Error.AuthenticationFailed", "No agent");
    agent = found->second;
    rogueAbout = std::exchange(rogueTarget, std::nullopt);
  }
  // Asks the agent to authorize the given device over the given connection. A normal return means
  // accepted; an error reply or no answer within 10 seconds means refused.
  const auto ask = [&](sdbus::IConnection& from, const std::string& about) {
    try {
      sdbus::createProxy(from, sender, agent)
          ->callMethod("RequestAuthorization")
          .onInterface("org.bluez.Agent1")
          .withTimeout(std::chrono::seconds(10))
          .withArguments(sdbus::ObjectPath(about));
      return true;
    } catch (const sdbus::Error&) {
      return false;
    }
  };
  if (rogueAbout) {
    Rogue answers;
    // Two questions a careful agent should refuse: one from the right peer about another device,
    // then one from the wrong peer about the right device. The answers are stored for the test and
    // do not affect the real question that follows.
    answers.otherDeviceAccepted = ask(*connection, *rogueAbout);
    answers.otherPeerAccepted = ask(*stranger, device.path);
    std::lock_guard lock(mutex);
    rogue = answers;
  }
  // Only this answer decides the pairing; a refusal leaves Paired false.
  if (!ask(*connection, device.path)) throw sdbus::Error("org.bluez.Error.AuthenticationRejected", "Rejected");
  std::lock_guard lock(mutex);
  device.paired = true;
  device.object->emitPropertiesChangedSignal(kDevice, {"Paired"});
}

FakeBluez::FakeBluez(const PrivateBus& bus, TsDevice::BLE::Sim::SimRadio& radio)
    : state_(std::make_shared<State>(radio)) {
  state_->start(bus);
}

FakeBluez::~FakeBluez() { state_->stop(); }

// Builds the object path from the printed address with underscores for colons: 0x0A0B0C0D0E0F
// gives /org/bluez/hci0/dev_0A_0B_0C_0D_0E_0F.
std::string FakeBluez::devicePath(std::uint64_t address) {
  auto text = addressText(address);
  std::replace(text.begin(), text.end(), ':', '_');
  return std::string(kAdapterPath) + "/dev_" + text;
}

// Applies to one pairing only: pair takes the target out as it reads it, so a later pairing asks
// only the real question.
void FakeBluez::askAboutOthersWhenPairing(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->rogueTarget = path;
}

// Empty until a pairing has put the extra questions; a later round overwrites the answers.
std::optional<FakeBluez::Rogue> FakeBluez::rogueAnswers() const {
  std::lock_guard lock(state_->mutex);
  return state_->rogue;
}

// The order follows the clients' bus names, not the order of registration.
std::vector<std::string> FakeBluez::agents() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> paths;
  for (const auto& [sender, path] : state_->agents) paths.push_back(path);
  return paths;
}

// One list for all characteristics and connections, in the order the calls were recorded.
std::vector<std::string> FakeBluez::writeTypes() const {
  std::lock_guard lock(state_->mutex);
  return state_->writeTypes;
}

bool FakeBluez::discovering() const {
  std::lock_guard lock(state_->mutex);
  return state_->discovering;
}

std::map<std::string, std::string> FakeBluez::discoveryFilter() const {
  std::lock_guard lock(state_->mutex);
  return state_->filter;
}

BluezOverRadio::BluezOverRadio(TsDevice::BLE::Sim::SimRadio& radio, TsDevice::BLE::Bluez::Options options)
    : fake(bus, radio), platform((bus.awaitName("org.bluez"), bus.connect()), std::move(options)) {
  previous_ = Platform::installPlatform(&platform);
}

// Puts back the platform that was installed before, so these objects must be destroyed in reverse
// order of creation when nested.
BluezOverRadio::~BluezOverRadio() { Platform::installPlatform(previous_); }

}  // namespace lumaro::test
