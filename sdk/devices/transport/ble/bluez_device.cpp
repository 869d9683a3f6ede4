// Devices, GATT services and characteristics, and pairing over BlueZ.
#include <algorithm>
#include <atomic>

#include <spdlog/spdlog.h>

#include "devices/transport/ble/ble_texts.h"
#include "devices/transport/ble/bluez_core.h"

namespace TsDevice::BLE::Bluez {

using Platform::Bytes;
using Platform::ConnectionStatus;
using Platform::EventToken;
using Platform::Guid;
using Platform::HandlerRegistry;
using Core = BluezPlatform::Core;

namespace {

// A UUID that is absent, not a string or not parsable gives a value-initialised Guid instead of an
// exception, so one odd object does not end the enumeration of its siblings.
Guid guidOf(const Properties& properties) {
  try {
    if (const auto text = valueOf<std::string>(properties, "UUID")) return Platform::guidFromText(*text);
  } catch (const std::exception&) {
  }
  return {};
}

std::uint32_t propertyBits(const Properties& properties) {
  // Flags outside this table are ignored. For example "read" and "notify" together give ReadBit |
  // NotifyBit, and a missing Flags property gives 0.
  static const std::pair<const char*, std::uint32_t> kFlags[] = {
      {"broadcast", Platform::Broadcast},
      {"read", Platform::ReadBit},
      {"write-without-response", Platform::WriteWithoutResponse},
      {"write", Platform::WriteBit},
      {"notify", Platform::NotifyBit},
      {"indicate", Platform::Indicate},
  };
  std::uint32_t bits = 0;
  // value_or returns the vector by value, so the loop keeps it alive although the temporary
  // optional is gone.
  for (const auto& flag : valueOf<std::vector<std::string>>(properties, "Flags").value_or(std::vector<std::string>{})) {
    for (const auto& [name, bit] : kFlags) {
      if (flag == name) bits |= bit;
    }
  }
  return bits;
}

// ReadValue takes a dictionary of options in its signature, so an empty one has to be sent.
const std::map<std::string, sdbus::Variant> kNoOptions;

class BluezCharacteristic final : public Platform::ICharacteristic {
 public:
  BluezCharacteristic(std::shared_ptr<Core> core, std::string path, Guid uuid, std::uint32_t properties)
      : core_(std::move(core)), path_(std::move(path)), uuid_(uuid), properties_(properties) {
    // The core keeps only a weak reference, so the registry ends with this object. Two objects
    // made for the same path each have their own registry and handlers.
    core_->addValueRegistry(path_, values_);
  }

  Guid uuid() const override { return uuid_; }
  std::uint32_t properties() const override { return properties_; }

  ReadResult readValue() override {
    ReadResult result;
    try {
      core_->proxy(path_)
          ->callMethod("ReadValue")
          .onInterface(kGattCharacteristic)
          .withTimeout(core_->options.callTimeout)
          .withArguments(kNoOptions)
          .storeResultsTo(result.value);
    } catch (const sdbus::Error& e) {
      result.status = gattStatusOf(e);
      // A failed read hands out no bytes, only the status.
      result.value.clear();
    }
    return result;
  }

  // With a response where the characteristic takes one, else as a command.
  std::int32_t writeValue(const Bytes& value) override {
    // WriteBit wins when both write bits are set; with neither, the type is "command". A command
    // gets no answer from the peer, so Success then says only that BlueZ took the call.
    const std::string type = (properties_ & Platform::WriteBit) != 0 ? "request" : "command";
    const std::map<std::string, sdbus::Variant> options{{"type", sdbus::Variant(type)}};
    try {
      // Without storeResultsTo, sdbus-c++ sends the call when the temporary invoker is destroyed
      // at the end of the statement. The whole chain must therefore stay one statement inside the
      // try block, or its error would surface elsewhere. The other calls without results rely on
      // this too.
      core_->proxy(path_)
          ->callMethod("WriteValue")
          .onInterface(kGattCharacteristic)
          .withTimeout(core_->options.callTimeout)
          .withArguments(value, options);
    } catch (const sdbus::Error& e) {
      return gattStatusOf(e);
    }
    return Platform::Success;
  }

  std::int32_t writeNotifyDescriptor() override {
    // BlueZ writes the descriptor itself when asked to start notifying, so no descriptor object is
    // needed here.
    try {
      core_->proxy(path_)
          ->callMethod("StartNotify")
          .onInterface(kGattCharacteristic)
          .withTimeout(core_->options.callTimeout);
    } catch (const sdbus::Error& e) {
      return gattStatusOf(e);
    }
    return Platform::Success;
  }

  EventToken addValueChanged(ValueHandler handler) override { return values_->add(std::move(handler)); }
  void removeValueChanged(EventToken token) override { values_->remove(token); }

 private:
  std::shared_ptr<Core> core_;
  const std::string path_;
  const Guid uuid_;
  const std::uint32_t properties_;
  std::shared_ptr<HandlerRegistry<const Bytes&>> values_ = std::make_shared<HandlerRegistry<const Bytes&>>();
};

// Holds just a path and a UUID and asks the core on each call, so a service that BlueZ has dropped
// is noticed. Each call to characteristics() makes new objects, and handlers added to an earlier
// one do not carry over.
class BluezService final : public Platform::IService {
 public:
  BluezService(std::shared_ptr<Core> core, std::string path, Guid uuid)
      : core_(std::move(core)), path_(std::move(path)), uuid_(uuid) {}

  Guid uuid() const override { return uuid_; }

  // The characteristics BlueZ resolved; Unreachable once the service is gone.
  CharacteristicsResult characteristics() override {
    CharacteristicsResult result;
    // Without this test a vanished service would look like one with no characteristics.
    if (!core_->properties(path_, kGattService)) {
      result.status = Platform::Unreachable;
      return result;
    }
    for (const auto& path : core_->children(kGattCharacteristic, "Service", path_)) {
      const auto properties = core_->properties(path, kGattCharacteristic);
      // Listing and lookup are separate steps, so an object can disappear between them; it is
      // skipped.
      if (!properties) continue;
      result.characteristics.push_back(
          std::make_shared<BluezCharacteristic>(core_, path, guidOf(*properties), propertyBits(*properties)));
    }
    return result;
  }

 private:
  std::shared_ptr<Core> core_;
  const std::string path_;
  const Guid uuid_;
};

// One request of BlueZ to the agent, answered through the device's pairing handlers.
class AgentRequest final : public Platform::IPairingRequest {
 public:
  // Lives on the stack of ask() for one round of handlers, so a handler must not keep a reference
  // to it. It starts as not accepted: with no handler, or none that accepts, the answer is no.
  explicit AgentRequest(std::int32_t kind) : kind_(kind) {}
  std::int32_t kind() const override { return kind_; }
  void accept() override { accepted_ = true; }
  bool accepted() const { return accepted_; }

 private:
  std::int32_t kind_;
  bool accepted_ = false;
};

// Keeps no copy of the device's state: name, link and pairing are looked up in the core's objects
// by path on each call, so the answers are as fresh as the last signal handled. A device BlueZ no
// longer reports reads as nameless, disconnected and unpaired.
class BluezDevice final : public Platform::IDevice {
 public:
  BluezDevice(std::shared_ptr<Core> core, std::string path) : core_(std::move(core)), path_(std::move(path)) {
    // Held weakly by the core, like the value registries, so a destroyed device simply stops
    // getting status events.
    core_->addStatusRegistry(path_, status_);
  }

  std::u16string name() const override {
    const auto properties = core_->properties(path_, kDevice);
    if (!properties) return {};
    // Only the name is used from the result, so the address passed does not matter. Going through
    // advertisementOf applies the same bounds to the name as for a scan.
    return advertisementOf(*properties, 0).localName;
  }

  ConnectionStatus connectionStatus() const override {
    const auto properties = core_->properties(path_, kDevice);
    return properties && valueOf<bool>(*properties, "Connected").value_or(false) ? ConnectionStatus::Connected
                                                                                 : ConnectionStatus::Disconnected;
  }

  EventToken addConnectionStatusChanged(StatusHandler handler) override { return status_->add(std::move(handler)); }
  void removeConnectionStatusChanged(EventToken token) override { status_->remove(token); }

  // Connects when the link is down, then waits until BlueZ has resolved the services.
  ServicesResult services() override {
    ServicesResult result;
    if (connectionStatus() != ConnectionStatus::Connected) {
      try {
        core_->proxy(path_)->callMethod("Connect").onInterface(kDevice).withTimeout(core_->options.connectTimeout);
      } catch (const sdbus::Error& e) {
        // The link can come up between the status test and this call; that is no failure, and the
        // wait for the services goes on.
        if (e.getName() != "org.bluez.Error.AlreadyConnected") {
          spdlog::warn("[BLUEZ] Connecting failed: [{}]", escapeForLog(e.getName()));
          result.status = gattStatusOf(e);
          return result;
        }
      }
    }
    // The condition runs with the core's lock held, so it reads the objects map directly and must
    // not call core methods that take that lock.
    const bool resolved = core_->waitFor(core_->options.connectTimeout, [&] {
      const auto object = core_->objects.find(path_);
      if (object == core_->objects.end()) return true;
      const auto device = object->second.find(kDevice);
      return device == object->second.end() || valueOf<bool>(device->second, "ServicesResolved").value_or(false) ||
             !valueOf<bool>(device->second, "Connected").value_or(false);
    });
    // The end of the wait does not mean success, as the condition also holds for a removed device.
    // The state is therefore read again: for a removed device resolved is true but there are no
    // properties, and the result is Unreachable.
    const auto properties = core_->properties(path_, kDevice);
    if (!resolved || !properties || !valueOf<bool>(*properties, "ServicesResolved").value_or(false)) {
      result.status = Platform::Unreachable;
      return result;
    }
    for (const auto& path : core_->children(kGattService, "Device", path_)) {
      const auto service = core_->properties(path, kGattService);
      if (service) result.services.push_back(std::make_shared<BluezService>(core_, path, guidOf(*service)));
    }
    return result;
  }

  // Says only that BlueZ knows the device; one that is already paired still gives true.
  bool canPair() const override { return core_->properties(path_, kDevice).has_value(); }
  bool isPaired() const override {
    const auto properties = core_->properties(path_, kDevice);
    return properties && valueOf<bool>(*properties, "Paired").value_or(false);
  }
  EventToken addPairingRequested(PairingHandler handler) override { return pairing_->add(std::move(handler)); }
  void removePairingRequested(EventToken token) override { pairing_->remove(token); }

  // Registers an agent for the length of this call only. The agent answers
  // BlueZ alone, and only for this device; every other request is refused.
  std::int32_t pair(std::int32_t kinds, std::int32_t /*protectionLevel*/) override {
    // Held until the agent is gone again, so a second caller, for this or another device, blocks
    // here for the whole of the first pairing.
    std::lock_guard one(core_->pairing);
    // The capability is what BlueZ is told this side can do, chosen from the richest kind offered:
    // DisplayPin | ConfirmPinMatch gives "KeyboardDisplay", DisplayPin alone "DisplayOnly",
    // ConfirmOnly alone "NoInputNoOutput".
    const std::string capability = (kinds & (Platform::ConfirmPinMatch | Platform::ProvidePin)) != 0 ? "KeyboardDisplay"
                                   : (kinds & Platform::DisplayPin) != 0                             ? "DisplayOnly"
                                                                         : "NoInputNoOutput";
    std::unique_ptr<sdbus::IObject> agent;
    try {
      // The object is exported before BlueZ learns its path, so requests find it ready. If
      // registering fails, returning destroys the object.
      agent = makeAgent();
      core_->proxy("/org/bluez")
          ->callMethod("RegisterAgent")
          .onInterface(kAgentManager)
          .withTimeout(core_->options.callTimeout)
          .withArguments(sdbus::ObjectPath(core_->options.agentPath), capability);
    } catch (const sdbus::Error& e) {
      spdlog::warn("[BLUEZ] The pairing agent could not be registered: [{}]", escapeForLog(e.getName()));
      return 16;  // RequiredHandlerNotRegistered
    }
    std::int32_t status = Platform::kPaired;
    try {
      // Blocks this thread while the agent's methods run on the connection's thread, so pair()
      // must not be called from there. The time-out also covers the time the handlers take to
      // answer.
      core_->proxy(path_)->callMethod("Pair").onInterface(kDevice).withTimeout(core_->options.connectTimeout);
    } catch (const sdbus::Error& e) {
      status = pairingStatusOf(e);
    }
    // A failure here is only logged; the caller still gets the outcome of Pair.
    try {
      core_->proxy("/org/bluez")
          ->callMethod("UnregisterAgent")
          .onInterface(kAgentManager)
          .withTimeout(core_->options.callTimeout)
          .withArguments(sdbus::ObjectPath(core_->options.agentPath));
    } catch (const sdbus::Error& e) {
      spdlog::debug("[BLUEZ] Unregistering the pairing agent failed: [{}]", escapeForLog(e.getName()));
    }
    // The object goes while the pairing lock is still held, so the next pair() can export its own
    // at the same path. It also ends the callbacks that capture this device.
    agent.reset();
    return status;
  }

  // Releases the link; BlueZ reports the change.
  void close() override {
    try {
      core_->proxy(path_)->callMethod("Disconnect").onInterface(kDevice).withTimeout(core_->options.callTimeout);
    } catch (const sdbus::Error& e) {
      spdlog::debug("[BLUEZ] Disconnecting failed: [{}]", escapeForLog(e.getName()));
    }
  }

 private:
  // Throws org.bluez.Error.Rejected unless BlueZ asks about this device.
  void check(const sdbus::IObject& agent, const sdbus::ObjectPath& device) const {
    // Null when no message is being handled, which counts as a foreign caller. Other peers on the
    // bus can reach the exported object too, and the sender is filled in by the bus, not by the
    // caller.
    const auto* message = agent.getCurrentlyProcessedMessage();
    const bool fromBluez = message != nullptr && core_->fromBluez(message->getSender());
    if (!fromBluez || device != path_) {
      spdlog::warn("[BLUEZ] Pairing request for another device or from another peer refused: [{}]",
                   escapeForLog(device));
      // sdbus-c++ turns an sdbus::Error thrown from a method handler into an error reply to the
      // caller.
      throw sdbus::Error("org.bluez.Error.Rejected", "Not the device being paired");
    }
  }

  // Asks the pairing handlers; true when one accepted.
  bool ask(std::int32_t kind) {
    // The handlers run on the connection's thread, and only an accept() made before invoke()
    // returns counts. A slow handler holds up the other messages of the connection.
    AgentRequest request(kind);
    pairing_->invoke(request);
    return request.accepted();
  }

  // Builds the object that answers BlueZ during one pair() call. Apart from Release and Cancel,
  // each method runs check() first, then asks the handlers or refuses.
  std::unique_ptr<sdbus::IObject> makeAgent() {
    auto agent = sdbus::createObject(*core_->connection, core_->options.agentPath);
    // The handlers need the object to find the message in progress. The reference stays valid
    // after the unique_ptr is returned, because the object itself does not move.
    auto& self = *agent;
    const auto rejected = [] { return sdbus::Error("org.bluez.Error.Rejected", "Refused"); };
    // Release and Cancel leave no state to undo, so they are answered without a sender check.
    agent->registerMethod("Release").onInterface(kAgent).implementedAs([] {});
    agent->registerMethod("Cancel").onInterface(kAgent).implementedAs([] {});
    agent->registerMethod("RequestAuthorization")
        .onInterface(kAgent)
        .implementedAs([this, &self, rejected](const sdbus::ObjectPath& device) {
          check(self, device);
          if (!ask(Platform::ConfirmOnly)) throw rejected();
        });
    // sdbus-c++ derives the D-Bus signature from the lambda's parameters, so unnamed ones must
    // stay, here and in the methods below.
    agent->registerMethod("RequestConfirmation")
        .onInterface(kAgent)
        .implementedAs([this, &self, rejected](const sdbus::ObjectPath& device, std::uint32_t) {
          check(self, device);
          if (!ask(Platform::ConfirmPinMatch)) throw rejected();
        });
    // The method has no yes or no to return, so the handlers' answer is dropped. BlueZ may call it
    // repeatedly as digits are entered, and the handlers then run each time.
    agent->registerMethod("DisplayPasskey")
        .onInterface(kAgent)
        .implementedAs([this, &self](const sdbus::ObjectPath& device, std::uint32_t, std::uint16_t) {
          check(self, device);
          ask(Platform::DisplayPin);
        });
    agent->registerMethod("DisplayPinCode")
        .onInterface(kAgent)
        .implementedAs([this, &self](const sdbus::ObjectPath& device, const std::string&) {
          check(self, device);
          ask(Platform::DisplayPin);
        });
    // A code to enter cannot be given through the platform's requests.
    agent->registerMethod("RequestPinCode")
        .onInterface(kAgent)
        .implementedAs([this, &self, rejected](const sdbus::ObjectPath& device) -> std::string {
          check(self, device);
          throw rejected();
        });
    // The explicit return type sets the reply's signature; without it a lambda that only throws
    // would be declared as returning nothing.
    agent->registerMethod("RequestPasskey")
        .onInterface(kAgent)
        .implementedAs([this, &self, rejected](const sdbus::ObjectPath& device) -> std::uint32_t {
          check(self, device);
          throw rejected();
        });
    // Refused whatever check() finds; the check only adds the log line for a foreign caller or
    // another device.
    agent->registerMethod("AuthorizeService")
        .onInterface(kAgent)
        .implementedAs([this, &self, rejected](const sdbus::ObjectPath& device, const std::string&) {
          check(self, device);
          throw rejected();
        });
    // Exports the object with the methods registered so far, so it has to come after the last
    // registerMethod.
    agent->finishRegistration();
    return agent;
  }

  // Shared ownership keeps the connection usable for as long as a device, service or
  // characteristic exists.
  std::shared_ptr<Core> core_;
  const std::string path_;
  std::shared_ptr<HandlerRegistry<>> status_ = std::make_shared<HandlerRegistry<>>();
  std::shared_ptr<HandlerRegistry<Platform::IPairingRequest&>> pairing_ =
      std::make_shared<HandlerRegistry<Platform::IPairingRequest&>>();
};

}  // namespace

// The way for other files to get a device, as the class is local to this one. The path is not
// tested: an unknown one gives a device that reads as disconnected and cannot pair.
std::shared_ptr<Platform::IDevice> makeDevice(std::shared_ptr<Core> core, std::string path) {
  return std::make_shared<BluezDevice>(std::move(core), std::move(path));
}

}  // namespace TsDevice::BLE::Bluez
