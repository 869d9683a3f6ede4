/*
 * Turns calls on a device handle into flatbuffers requests sent through the client, and server
 * broadcasts into stored state and events. Connection state, mode and battery charge change in the
 * reply handlers, not when a request is sent. A handler fires the implementation's private event,
 * and the forwarder installed by a handle's event getter passes it on to the handle-level event.
 * Handle and implementation point at each other, so moves and both destructors must keep the two
 * pointers in step. The wanted flags link the data events to Connect, which requests the marked
 * streams, and to Disconnect, which switches them off.
 */
#include "client/device.h"

#include "Source/Session/protocol.h"
#include "client/client_exceptions.h"
#include "client/client_private.h"
#include "client/device_private.h"

namespace kestrel::client {

namespace {

namespace dev = transport::device;

// A message without an identifier matches no device, not even one whose own identifier is empty.
bool SameId(const flatbuffers::String* id, const std::string& own) { return id != nullptr && id->string_view() == own; }

// Copies a flatbuffers vector into a std::vector whose element type is what the iterator yields,
// without const and reference. An absent field arrives as a null pointer and gives an empty
// vector.
template <class Vector>
auto ToVector(const Vector* values) {
  using Value = std::remove_cv_t<std::remove_reference_t<decltype(*values->begin())>>;
  return values ? std::vector<Value>(values->begin(), values->end()) : std::vector<Value>();
}

mems::Vector3 ToVector3(const transport::MEMS::Vector3Data* data) {
  return data ? mems::Vector3{data->x(), data->y(), data->z()} : mems::Vector3{};
}

}  // namespace

// The install hooks only set a flag; nothing is sent until Connect. Capturing this is sound
// because the base class forbids copying, so the object keeps its address for as long as the hooks
// exist.
DevicePrivate::DevicePrivate(device::DeviceInfo info, ClientPrivate& client, Device* handle)
    : CorePrivate<Device>(handle), info_(std::move(info)), client_(client) {
  onMEMSDataPrivate.SetHooks([this] { memsWanted_ = true; },
                             [this] {
                               // Without this test, Disconnect would send an off request for a
                               // stream nobody had marked as wanted. The flag is cleared so that a
                               // second removal sends nothing.
                               if (memsWanted_) {
                                 RequestMEMSData(false);
                                 memsWanted_ = false;
                               }
                             });
  onPPGDataPrivate.SetHooks([this] { ppgWanted_ = true; },
                            [this] {
                              if (ppgWanted_) {
                                RequestPPGData(false);
                                ppgWanted_ = false;
                              }
                            });
  onEEGDataPrivate.SetHooks([this] { eegWanted_ = true; },
                            [this] {
                              if (eegWanted_) {
                                RequestEEGData(false);
                                eegWanted_ = false;
                              }
                            });
}

// Detaches the handle, so that its later calls throw from CheckValid and its destructor does not
// ask the client for another release.
DevicePrivate::~DevicePrivate() {
  if (handle_ != nullptr) {
    handle_->impl_ = nullptr;
  }
}

// Sends state 1 for this identifier, then the stream requests. connected_ stays as it is until
// HandleConnectDevice sees the reply.
void DevicePrivate::Connect() {
  if (!client_.IsConnected()) {
    return;
  }
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(dev::CreateConnectionStateDeviceRepDataDirect(builder, info_.id.c_str(), 1));
  client_.SendRequest(KestrelMessageType::ConnectDevice, builder, true);
  // The flags are read only here, so a handler installed after this point has its stream requested
  // by the next Connect.
  if (memsWanted_) {
    RequestMEMSData(true);
  }
  if (ppgWanted_) {
    RequestPPGData(true);
  }
  if (eegWanted_) {
    RequestEEGData(true);
  }
}

// With the client not connected it returns before touching anything, so handlers and wanted flags
// survive for a later Connect.
void DevicePrivate::Disconnect() {
  if (!client_.IsConnected()) {
    return;
  }
  // Clears the private handlers first, so data still arriving reaches a no-op. The flags are
  // cleared too: to get a stream after reconnecting, call its event getter again before Connect,
  // which reinstalls the forwarder and marks the stream.
  onMEMSDataPrivate.Remove();
  onPPGDataPrivate.Remove();
  onEEGDataPrivate.Remove();
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(dev::CreateConnectionStateDeviceRepDataDirect(builder, info_.id.c_str(), 0));
  client_.SendRequest(KestrelMessageType::DisconnectDevice, builder, false);
}

// GetMode keeps returning the old mode until HandleChangeDeviceMode stores the one the server
// reports.
void DevicePrivate::SwitchMode(DeviceMode mode) {
  if (!client_.IsConnected()) {
    return;
  }
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(dev::CreateChangeDeviceModeReqDataDirect(builder, info_.id.c_str(), static_cast<std::uint8_t>(mode)));
  client_.SendRequest(KestrelMessageType::ChangeDeviceMode, builder, true);
}

// The request carries only the on/off value, no device identifier. The connection is not tested
// here; Connect and Disconnect test it before they get this far.
void DevicePrivate::SendStreamRequest(KestrelMessageType type, bool on) {
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(dev::CreateStreamReqData(builder, on));
  client_.SendRequest(type, builder, true);
}

void DevicePrivate::RequestEEGData(bool on) { SendStreamRequest(KestrelMessageType::EEGRequest, on); }
void DevicePrivate::RequestPPGData(bool on) { SendStreamRequest(KestrelMessageType::PPGRequest, on); }
void DevicePrivate::RequestMEMSData(bool on) { SendStreamRequest(KestrelMessageType::MEMSRequest, on); }

// True means the message type belongs to the device, even when the handler then dropped the
// message because it named another identifier. Connect and disconnect replies share a handler
// because both carry the resulting connection state.
bool DevicePrivate::HandleReply(KestrelMessageType type, std::span<const std::uint8_t> table) {
  switch (type) {
    case KestrelMessageType::ConnectDevice:
    case KestrelMessageType::DisconnectDevice: HandleConnectDevice(table); return true;
    case KestrelMessageType::ChangeDeviceMode: HandleChangeDeviceMode(table); return true;
    case KestrelMessageType::DeviceStateUpdate: HandleDeviceStateUpdate(table); return true;
    case KestrelMessageType::EEGDataUpdate: HandleEEGDataUpdate(table); return true;
    case KestrelMessageType::PPGDataUpdate: HandlePPGDataUpdate(table); return true;
    case KestrelMessageType::MEMSDataUpdate: HandleMEMSDataUpdate(table); return true;
    default: return false;
  }
}

void DevicePrivate::HandleConnectDevice(std::span<const std::uint8_t> table) {
  const auto* state = transport::ReadTable<dev::ConnectionStateDeviceRepData>(table);
  if (!SameId(state->deviceId(), info_.id)) {
    return;
  }
  // Only 1 counts as connected: a state of 2 still reaches the event but leaves connected_ false.
  connected_ = state->state() == 1;
  // The list is rebuilt from each matching reply, so a reply without names leaves it empty. This
  // happens before the event, so that its handler can already read the new names.
  channelNames_.clear();
  if (const auto* names = state->channelNames()) {
    for (const auto* name : *names) {
      channelNames_.push_back(name->str());
    }
  }
  onConnectionStatePrivate(*this, state->state());
}

void DevicePrivate::HandleChangeDeviceMode(std::span<const std::uint8_t> table) {
  const auto* change = transport::ReadTable<dev::ChangeDeviceModeRepData>(table);
  if (!SameId(change->deviceId(), info_.id)) {
    return;
  }
  mode_ = static_cast<DeviceMode>(change->mode());
  onModePrivate(*this, mode_);
}

void DevicePrivate::HandleDeviceStateUpdate(std::span<const std::uint8_t> table) {
  const auto* state = transport::ReadTable<dev::DeviceState>(table);
  if (!SameId(state->deviceId(), info_.id)) {
    return;
  }
  // Only the first state sets the version; later ones are ignored. If that state has no version
  // text, an empty string is stored and GetFirmwareVersion stops throwing.
  if (!firmware_) {
    const auto text = state->firmwareVersion() ? state->firmwareVersion()->str() : std::string();
    // Cuts the text at the first NUL: for "1.2" followed by two NULs, find returns 3 and "1.2" is
    // kept. Without a NUL, find returns npos and the whole text stays.
    firmware_ = text.substr(0, text.find('\0'));
  }
  // A state without resistance values raises no resistance event. With three values and two names,
  // the third value is still delivered.
  if (const auto* values = state->resistances(); values && values->size() > 0) {
    const auto* names = state->channelNames();
    Resistance resistances;
    resistances.reserve(values->size());
    for (flatbuffers::uoffset_t i = 0; i < values->size(); ++i) {
      // A value beyond the names gets an empty name.
      std::string name = names && i < names->size() ? names->Get(i)->str() : std::string();
      resistances.emplace_back(std::move(name), values->Get(i));
    }
    onResistancesPrivate(*this, resistances);
  }
  // Stored after the resistance event, so a handler of that event still reads the previous charge.
  // The battery event fires for each matching state, even if the charge is unchanged.
  batteryCharge_ = state->batteryCharge();
  onBatteryChargePrivate(*this, batteryCharge_);
}

// Unlike the state handlers, the data handlers compare no identifier. A channel without samples
// still gets an empty entry, so channel indexes keep their meaning. The block is a local object,
// and an event handler must copy what it wants to keep.
void DevicePrivate::HandleEEGDataUpdate(std::span<const std::uint8_t> table) {
  const auto* block = transport::ReadTable<dev::EEGTimedData>(table);
  EEGTimedData data;
  if (const auto* channels = block->channels()) {
    data.samples.reserve(channels->size());
    for (const auto* channel : *channels) {
      data.samples.push_back(ToVector(channel->samples()));
    }
  }
  data.timePoints = ToVector(block->timePoints());
  onEEGDataPrivate(*this, data);
}

void DevicePrivate::HandlePPGDataUpdate(std::span<const std::uint8_t> table) {
  const auto* block = transport::ReadTable<transport::cardio::PPGTimedData>(table);
  cardio::PPGTimedData data{ToVector(block->values()), ToVector(block->timePoints())};
  onPPGDataPrivate(*this, data);
}

void DevicePrivate::HandleMEMSDataUpdate(std::span<const std::uint8_t> table) {
  const auto* block = transport::ReadTable<transport::MEMS::MEMSTimedData>(table);
  mems::MEMSTimedData data;
  if (const auto* samples = block->samples()) {
    for (const auto* sample : *samples) {
      // A sample lacking one of its two vectors gets a default one, so samples keep their
      // positions relative to the time points.
      data.samples.push_back({ToVector3(sample->accelerometer()), ToVector3(sample->gyroscope())});
    }
  }
  data.timePoints = ToVector(block->timePoints());
  onMEMSDataPrivate(*this, data);
}

// ---- Device -------------------------------------------------------------------

Device::~Device() {
  // A moved-from or detached handle has a null pointer and releases nothing.
  if (impl_ != nullptr) {
    impl_->GetClient().ReleaseDevice();
  }
}

// The implementation must learn the new address: events pass this handle to their handlers, and
// the implementation's destructor writes through the pointer.
Device::Device(Device&& other) noexcept : impl_(other.impl_) {
  other.impl_ = nullptr;
  if (impl_ != nullptr) {
    impl_->SetHandle(this);
  }
}

Device& Device::operator=(Device&& other) noexcept {
  // Self-assignment must be skipped, or the handle would release the very device it is meant to
  // keep.
  if (this != &other) {
    if (impl_ != nullptr) {
      impl_->GetClient().ReleaseDevice();
    }
    impl_ = other.impl_;
    other.impl_ = nullptr;
    if (impl_ != nullptr) {
      impl_->SetHandle(this);
    }
  }
  return *this;
}

// Gate for the calls below. The pointer is null after a move away from this handle or once the
// implementation has been destroyed; IsValid tests the same thing without throwing.
DevicePrivate& Device::CheckValid() const {
  if (impl_ == nullptr) {
    throw InvalidApiException("Device has been detached", "Device");
  }
  return *impl_;
}

void Device::Connect() { CheckValid().Connect(); }
void Device::Disconnect() { CheckValid().Disconnect(); }
void Device::SwitchMode(DeviceMode mode) { CheckValid().SwitchMode(mode); }
// The reference points into the implementation object and ends with it, whereas GetChannelNames
// returns a copy.
const device::DeviceInfo& Device::GetInfo() const& { return CheckValid().GetInfo(); }
DeviceChannelNames Device::GetChannelNames() const { return CheckValid().GetChannelNames(); }
std::uint8_t Device::GetBatteryCharge() const { return CheckValid().GetBatteryCharge(); }
DeviceMode Device::GetMode() const { return CheckValid().GetMode(); }
bool Device::IsConnected() const { return CheckValid().IsConnected(); }

// The view refers to the string in the implementation. That string is set once and not replaced,
// so the view holds until the implementation is destroyed.
std::string_view Device::GetFirmwareVersion() const {
  const auto& firmware = CheckValid().GetFirmwareVersion();
  if (!firmware) {
    throw ClientException("Firmware version read failed");
  }
  return *firmware;
}

// Builds a getter from an event name: onMode gives a forwarder from onModePrivate to onMode. Each
// call reinstalls the forwarder, replacing any other handler of the private event, but keeps the
// handler already stored in the handle-level event. For the data events this also runs the install
// hook, so merely calling the getter marks the stream as wanted.
#define KESTREL_DEVICE_EVENT(Getter, Type, Event)                                  \
  Delegate<void(Device&, Type)>& Device::Getter()& {                               \
    auto& impl = CheckValid();                                                     \
    InstallForwarder(impl, &DevicePrivate::Event##Private, &DevicePrivate::Event); \
    return impl.Event;                                                             \
  }

KESTREL_DEVICE_EVENT(GetOnConnectionStateChangedEvent, DeviceConnectionState, onConnectionState)
KESTREL_DEVICE_EVENT(GetOnResistancesEvent, const Resistance&, onResistances)
KESTREL_DEVICE_EVENT(GetOnBatteryChargeEvent, std::uint8_t, onBatteryCharge)
KESTREL_DEVICE_EVENT(GetOnModeSwitchedEvent, DeviceMode, onMode)
KESTREL_DEVICE_EVENT(GetOnMEMSDataEvent, const mems::MEMSTimedData&, onMEMSData)
KESTREL_DEVICE_EVENT(GetOnPPGDataEvent, const cardio::PPGTimedData&, onPPGData)
KESTREL_DEVICE_EVENT(GetOnEEGDataEvent, const EEGTimedData&, onEEGData)

#undef KESTREL_DEVICE_EVENT

}  // namespace kestrel::client
