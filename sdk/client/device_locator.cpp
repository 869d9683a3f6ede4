/*
 * Searches for devices through the server and creates the client's device from a chosen
 * identifier. RequestDevices only sends the request; the answer comes back through HandleReply,
 * replaces the stored list and fires the private event, which a forwarder passes to the handle's
 * event. CreateDevice then takes name and type from that list, so it is best called after the list
 * has arrived. Handle and implementation point at each other and must be updated together on moves
 * and destruction.
 */
#include "client/device_locator.h"

#include "Source/Session/device_type_mapping.h"
#include "Source/Session/protocol.h"
#include "client/client_exceptions.h"
#include "client/client_private.h"
#include "client/device.h"
#include "client/device_locator_private.h"
#include "client/device_private.h"

namespace kestrel::client {

namespace dev = transport::device;

// Also supplies the name of a device created without a list entry. Values outside the cases, such
// as 6 or 99, give an empty string.
std::string DeviceTypeName(device::DeviceType type) {
  switch (static_cast<std::int32_t>(type)) {
    case 0: return "Headband";
    case 1: return "Buds";
    case 2: return "Headphones";
    case 3: return "Kelvra";
    case 4: return "Any";
    case 5: return "Vexilla";
    case 100: return "SinWave";
    case 101: return "Noise";
    case 102: return "LSL";
    case 103: return "File";
    default: return {};
  }
}

DeviceLocatorPrivate::DeviceLocatorPrivate(device::DeviceType type, ClientPrivate& client, DeviceLocator* handle)
    : CorePrivate<DeviceLocator>(handle), client_(client), type_(type) {}

// Detaches the handle, so that its later calls throw and its destructor requests no second
// release.
DeviceLocatorPrivate::~DeviceLocatorPrivate() {
  if (handle_ != nullptr) {
    handle_->impl_ = nullptr;
  }
}

void DeviceLocatorPrivate::RequestDevices(std::int32_t seconds) {
  if (!client_.IsConnected()) {
    return;
  }
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(dev::CreateRequestDevicesReqData(builder, seconds));
  client_.SendRequest(KestrelMessageType::RequestDevices, builder, true);
}

// The answer carries the same message type as the request; any other type is left for the caller
// to offer elsewhere.
bool DeviceLocatorPrivate::HandleReply(KestrelMessageType type, std::span<const std::uint8_t> table) {
  if (type != KestrelMessageType::RequestDevices) {
    return false;
  }
  HandleRequestDevices(table);
  return true;
}

void DeviceLocatorPrivate::HandleRequestDevices(std::span<const std::uint8_t> table) {
  const auto* list = transport::ReadTable<dev::DeviceList>(table);
  // A failed search also drops the earlier list, so a device created afterwards no longer gets its
  // name and type from it.
  if (list->failReason() != 0) {
    devices_.clear();
    onDevicesPrivate(*this, std::unexpected(static_cast<device::DeviceLocatorFailReason>(list->failReason())));
    return;
  }
  std::vector<device::DeviceInfo> devices;
  if (const auto* entries = list->devices()) {
    for (const auto* entry : *entries) {
      // Absent texts become empty strings, so the entry is kept and the list has as many entries
      // as the server sent.
      devices.push_back({entry->id() ? entry->id()->str() : std::string(),
                         entry->name() ? entry->name()->str() : std::string(),
                         device::MatchFlatbuffersDeviceToKestrel(entry->type())});
    }
  }
  devices_ = std::move(devices);
  // The result holds its own copy of the list, while devices_ stays in place for
  // CreateDevicePrivate.
  const DeviceListResult result(devices_);
  onDevicesPrivate(*this, result);
}

DevicePrivate& DeviceLocatorPrivate::CreateDevicePrivate(const std::string& id, Device* handle) & {
  // Logs the text and throws it, so a refused call never reaches the code after the check.
  const auto refuse = [this](const char* text) {
    client_.GetLogger().error("{}", text);
    throw std::runtime_error(text);
  };
  if (!client_.IsConnected()) {
    refuse("Attempt to create device with disconnected client");
  }
  if (client_.GetDevice() != nullptr) {
    refuse("Attempt to create device with another device already created");
  }
  // An identifier missing from the list is accepted with the locator's own type: for type 100 the
  // device is named "SinWave". A listed one takes the name and type of the first matching entry.
  device::DeviceInfo info{id, DeviceTypeName(type_), type_};
  for (const auto& listed : devices_) {
    if (listed.id == id) {
      info.name = listed.name;
      info.type = listed.type;
      break;
    }
  }
  // Ownership passes to the client; the caller gets only a reference.
  return client_.EmplaceDevice(std::make_unique<DevicePrivate>(std::move(info), client_, handle));
}

DeviceLocator::~DeviceLocator() {
  if (impl_ != nullptr) {
    impl_->GetClient().ReleaseDeviceLocator();
  }
}

DeviceLocator::DeviceLocator(DeviceLocator&& other) noexcept : impl_(other.impl_) {
  other.impl_ = nullptr;
  if (impl_ != nullptr) {
    impl_->SetHandle(this);
  }
}

DeviceLocator& DeviceLocator::operator=(DeviceLocator&& other) noexcept {
  if (this != &other) {
    // Gives up the locator held so far before taking the other's; a handle without one has nothing
    // to release.
    if (impl_ != nullptr) {
      impl_->GetClient().ReleaseDeviceLocator();
    }
    impl_ = other.impl_;
    other.impl_ = nullptr;
    if (impl_ != nullptr) {
      impl_->SetHandle(this);
    }
  }
  return *this;
}

DeviceLocatorPrivate& DeviceLocator::CheckValid() const {
  if (impl_ == nullptr) {
    throw InvalidApiException("Device locator has been detached", "DeviceLocator");
  }
  return *impl_;
}

void DeviceLocator::RequestDevices(std::int32_t seconds) { CheckValid().RequestDevices(seconds); }

Device DeviceLocator::CreateDevice(const std::string& id) & {
  auto& impl = CheckValid();
  // Starts with a null pointer, so if creation throws, its destructor releases nothing. If
  // returning it moves the object, the move constructor gives the implementation the new address.
  Device device;
  device.impl_ = &impl.CreateDevicePrivate(id, &device);
  return device;
}

// Call this before the list is due: until the forwarder is installed, an arriving list is stored
// but does not reach the handle's event. Calling it again keeps the handler already set.
Delegate<void(DeviceLocator&, const DeviceListResult&)>& DeviceLocator::GetOnDevicesEvent() & {
  auto& impl = CheckValid();
  InstallForwarder(impl, &DeviceLocatorPrivate::onDevicesPrivate, &DeviceLocatorPrivate::onDevices);
  return impl.onDevices;
}

}  // namespace kestrel::client
