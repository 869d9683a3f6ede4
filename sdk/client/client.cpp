/*
 * Forwards the public client handle to its implementation and keeps the two pointing at each
 * other. Operations that need the implementation throw on a detached handle, while Disconnect,
 * Update and the two state queries quietly do nothing or answer false. Events are handed out after
 * asking for a forwarder from the implementation's own delegate.
 */
#include "client/client.h"

#include <chrono>

#include "Include/Utils/time.h"
#include "Source/Utils/environment.h"
#include "Source/Utils/version.h"
#include "client/client_private.h"
#include "client/device.h"
#include "client/device_locator.h"
#include "client/device_locator_private.h"
#include "client/device_private.h"
#include "client/session.h"
#include "client/session_private.h"

namespace kestrel::client {

Client::Client() : Client(utils::GetApplicationDataDirectory()) {}

Client::Client(const std::filesystem::path& dataDirectory) : Client(dataDirectory, "unknown") {}

// The shorter constructors end here with the name "unknown"; no log level is given, so that choice
// is left to the logger's creation.
Client::Client(const std::filesystem::path& dataDirectory, const std::string& clientName)
    : impl_(new ClientPrivate(this, dataDirectory, std::nullopt, clientName)) {}

// The sessions go first, so Disconnect finds none left to stop. Disconnect only marks a connected
// client as disconnecting, and the event would need a later Update, so none fires. Destroy deletes
// at once, or after the running Update when a handler destroys the client.
Client::~Client() {
  if (impl_ != nullptr) {
    impl_->CloseSessions();
    impl_->Disconnect(DisconnectReason::ClientDestroyed);
    ClientPrivate::Destroy(impl_);
  }
}

// The implementation passes its handle to event handlers, so it must learn the new address; the
// source is left detached.
Client::Client(Client&& other) noexcept : impl_(other.impl_) {
  other.impl_ = nullptr;
  if (impl_ != nullptr) {
    impl_->SetHandle(this);
  }
}

Client& Client::operator=(Client&& other) noexcept {
  if (this != &other) {
    delete impl_;
    impl_ = other.impl_;
    other.impl_ = nullptr;
    if (impl_ != nullptr) {
      impl_->SetHandle(this);
    }
  }
  return *this;
}

ClientPrivate& Client::CheckDetached() const {
  if (impl_ == nullptr) {
    throw std::runtime_error("This client has been detached");
  }
  return *impl_;
}

void Client::Connect(const std::string& address, const std::string& accessToken, const std::string& platformAddress) {
  CheckDetached().Connect(address, accessToken, platformAddress);
}

void Client::Disconnect() {
  if (impl_ != nullptr) {
    impl_->Disconnect(DisconnectReason::Requested);
  }
}

void Client::Update() {
  if (impl_ != nullptr) {
    impl_->Update();
  }
}

bool Client::IsConnected() const { return impl_ != nullptr && impl_->IsConnected(); }
bool Client::IsConnecting() const { return impl_ != nullptr && impl_->IsConnecting(); }

DeviceLocator Client::ChooseDeviceType(device::DeviceType type) {
  auto& impl = CheckDetached();
  DeviceLocator locator;
  // The implementation is given the address of this local handle, so returning it must either
  // construct it in place or update that address on a move.
  locator.impl_ = &impl.ChooseDeviceType(type, &locator);
  return locator;
}

Session Client::CreateSession(Device& device, bool bipolarMode, bool filterEEG) {
  auto& impl = CheckDetached();
  // The device handle is checked before a session is created for it.
  auto& devicePrivate = device.CheckValid();
  Session session;
  session.impl_ = &impl.AddSession(devicePrivate, &session, bipolarMode, filterEEG);
  return session;
}

void Client::RefreshToken(const std::string& accessToken) { CheckDetached().RefreshToken(accessToken); }
std::string Client::GetKestrelVersion() const { return CheckDetached().GetKestrelVersion(); }
void Client::SetClientAppVersion(const std::string& version) { CheckDetached().SetClientAppVersion(version); }
std::optional<std::string> Client::GetClientAppVersion() const { return CheckDetached().GetClientAppVersion(); }
std::filesystem::path Client::GetDataDirectory() const { return CheckDetached().GetDataDirectory(); }

Delegate<void(Client&)>& Client::GetOnConnectedEvent() {
  auto& impl = CheckDetached();
  InstallForwarder(impl, &ClientPrivate::onConnectedPrivate, &ClientPrivate::onConnected);
  return impl.onConnected;
}

Delegate<void(Client&, DisconnectReason)>& Client::GetOnDisconnectedEvent() {
  auto& impl = CheckDetached();
  InstallForwarder(impl, &ClientPrivate::onDisconnectedPrivate, &ClientPrivate::onDisconnected);
  return impl.onDisconnected;
}

Delegate<void(Client&, Error)>& Client::GetOnErrorEvent() {
  auto& impl = CheckDetached();
  InstallForwarder(impl, &ClientPrivate::onErrorPrivate, &ClientPrivate::onError);
  return impl.onError;
}

Delegate<void(Client&)>& Client::GetOnRefreshAccessTokenRequestedEvent() {
  auto& impl = CheckDetached();
  InstallForwarder(impl, &ClientPrivate::onRefreshAccessTokenRequestedPrivate,
                   &ClientPrivate::onRefreshAccessTokenRequested);
  return impl.onRefreshAccessTokenRequested;
}

std::string Client::GetVersionString() { return utils::VersionString(); }

// The starting point is unspecified, so only differences between two readings mean something.
std::int64_t Client::GetSteadyTime() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint64_t Client::GetTime() { return static_cast<std::uint64_t>(utils::GetTimeMilliseconds()); }

// One millisecond of GetTime is 10 000 of these ticks: one second after the epoch reads 1000 there
// and 10 000 000 here.
std::int64_t Client::GetTimepoint() { return utils::ToTicks(utils::Now()); }

}  // namespace kestrel::client
