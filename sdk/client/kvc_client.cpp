// The flat functions of the client.
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "Include/Utils/time.h"
#include "Source/Utils/environment.h"
#include "client/client.h"
#include "client/client_private.h"
#include "client/device_locator_private.h"
#include "client/device_private.h"
#include "client/kvc_common.h"
#include "client/session_private.h"

using namespace kestrel::client;
using namespace kestrel::client::flat;

namespace {

// Builds a client; on failure logs describe(failure text) on the default
// logger (no client exists yet to log on).
template <class Describe>
kvCClient CreateClient(const std::optional<std::string>& folder, const std::optional<std::string>& name,
                       Describe&& describe) noexcept {
  // Reporting must not throw: it runs inside the catch blocks of a noexcept function, where an
  // escaping exception would end the process. Building the message allocates memory and can fail,
  // so errors here are dropped.
  const auto report = [&](std::string_view text) noexcept {
    try {
      // spdlog's default logger can be unset, in which case the failure is visible only through
      // the null handle.
      if (auto logger = spdlog::default_logger()) {
        // The text goes in as an argument, not as the format string, so braces in a path or name
        // are printed as they are.
        logger->error("{}", describe(text));
      }
    } catch (...) {
    }
  };
  try {
    // Kept inside the try block because both building the path and finding the default directory
    // can throw.
    const std::filesystem::path directory =
        folder ? std::filesystem::path(*folder) : kestrel::utils::GetApplicationDataDirectory();
    // No smart pointer holds the client. From here it belongs to the caller through its handle,
    // until kvCClient_Destroy ends it.
    auto* client = new ClientPrivate(nullptr, directory, std::nullopt, name.value_or("unknown"));
    // Only a registered client can be found by the other functions, so this must come before the
    // handle is returned.
    Register(Kind::Client, client);
    return ToHandle<kvCClient>(client);
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unknown exception");
  }
  return nullptr;
}

// The client counterpart of ClassifierOf: it resolves the handle, then directs the call's log
// output to that client. A failed lookup happens before the logger is set.
ClientPrivate& ClientOf(Call& call, kvCClient handle) {
  auto& client = Checked(FindClient(handle));
  call.logger = &client.GetLogger();
  return client;
}

// Shared by both session functions, which differ only in `bipolar` and in the name used for the
// call.
kvCSession CreateSession(const char* name, kvCClient handle, kvCDevice deviceHandle, bool bipolar,
                         kvCStatusCode* status) {
  return Handled<kvCSession>({.name = name, .status = status}, nullptr, [&](Call& call) -> kvCSession {
    // Clears whatever the caller's status variable held before; later steps can overwrite it.
    call.Write(kvCStatusNone);
    auto& client = ClientOf(call, handle);
    auto* device = FindDevice(deviceHandle);
    // A device belongs to one client. A handle that is valid but comes from another client is
    // refused just like an unknown one, and the null test has to come first because the second
    // test dereferences the device.
    if (device == nullptr || &device->GetClient() != &client) {
      Refuse("invalid handle");
    }
    auto* session = &client.AddSession(*device, nullptr, bipolar, true);
    if (session == nullptr) {
      call.Write(kvCStatusNoSessionCreated);
    }
    return ToHandle<kvCSession>(session);
  });
}

template <class Event, class Fn>
void InstallClientEvent(void* event, Fn fn, std::initializer_list<Event ClientPrivate::*> members) {
  Silent([&] {
    Event* target = nullptr;
    ForEachClient([&](ClientPrivate& client) {
      // Each visit overwrites `target`, so the true result must stop the walk at the first match.
      // Otherwise the next client would reset it to null.
      target = FindEvent(event, &client, members);
      return target != nullptr;
    });
    Install(Checked(target), fn, [](Fn f) {
      // One generic handler covers all the client events. For a connected event `args` is empty
      // and the function gets only the handle; for a disconnect or an error the enum value is
      // added as a 32-bit integer.
      return [f](ClientPrivate& client, auto... args) {
        f(ToHandle<kvCClient>(&client), static_cast<std::int32_t>(args)...);
      };
    });
  });
}

}  // namespace

extern "C" {

// With neither value given, the client uses the application data directory and the name "unknown".
kvCClient kvCClient_Create(void) {
  return CreateClient(std::nullopt, std::nullopt,
                      [](std::string_view error) { return fmt::format("Failed to create client: {}", error); });
}

kvCClient kvCClient_CreateWithName(const char* name) {
  // Converted before CreateClient so that the failure message can quote it. The string is passed
  // on even if the conversion failed, so the "unknown" default does not apply here.
  const auto text = Silent<std::string>({}, [&] { return Text(name); });
  return CreateClient(std::nullopt, text, [&](std::string_view error) {
    return fmt::format("Failed to create client with name {}: {}", text, error);
  });
}

kvCClient kvCClient_CreateWithDataDirectory(const char* dataDirectory) {
  // A folder is always passed from here, so the application data directory is not used as a
  // fallback.
  const auto folder = Silent<std::string>({}, [&] { return Text(dataDirectory); });
  return CreateClient(folder, std::nullopt, [&](std::string_view error) {
    return fmt::format("Failed to create client with dir {}: {}", folder, error);
  });
}

kvCClient kvCClient_CreateWithDataDirectoryAndName(const char* dataDirectory, const char* name) {
  const auto folder = Silent<std::string>({}, [&] { return Text(dataDirectory); });
  const auto text = Silent<std::string>({}, [&] { return Text(name); });
  return CreateClient(folder, text, [&](std::string_view error) {
    return fmt::format("Failed to create client with name {} and dir {}: {}", text, folder, error);
  });
}

void kvCClient_Destroy(kvCClient handle) {
  Silent([&] {
    auto* client = FindClient(handle);
    // A null or already destroyed handle is ignored without a log entry.
    if (client == nullptr) {
      return;
    }
    // Done first so that a callback raised while sessions close or the connection ends can no
    // longer reach this client through its handle.
    Unregister(Kind::Client, client);
    // As the client class's destructor: sessions first, then the connection.
    client->CloseSessions();
    client->Disconnect(DisconnectReason::ClientDestroyed);
    ClientPrivate::Destroy(client);
  });
}

void kvCClient_Connect(kvCClient handle, const char* address) {
  // The access token and platform address are left empty; the two functions below fill them in.
  // The client is resolved before the address is converted, so a bad address is logged on the
  // client's logger.
  Handled({.name = "kvCClient_Connect"}, [&](Call& call) { ClientOf(call, handle).Connect(Text(address), {}, {}); });
}

void kvCClient_ConnectWithAccessToken(kvCClient handle, const char* address, const char* accessToken) {
  Handled({.name = "kvCClient_ConnectWithAccessToken"},
          [&](Call& call) { ClientOf(call, handle).Connect(Text(address), Text(accessToken), {}); });
}

void kvCClient_ConnectWithAccessTokenAndPlatformAddress(kvCClient handle, const char* address, const char* accessToken,
                                                        const char* platformAddress) {
  Handled({.name = "kvCClient_ConnectWithAccessTokenAndPlatformAddress"},
          [&](Call& call) { ClientOf(call, handle).Connect(Text(address), Text(accessToken), Text(platformAddress)); });
}

// Gives Requested as the reason, while kvCClient_Destroy gives ClientDestroyed, so the two cases
// can be told apart.
void kvCClient_Disconnect(kvCClient handle) {
  Handled({.name = "kvCClient_Disconnect"},
          [&](Call& call) { ClientOf(call, handle).Disconnect(DisconnectReason::Requested); });
}

void kvCClient_Update(kvCClient handle) {
  Handled({.name = "kvCClient_Update"}, [&](Call& call) { ClientOf(call, handle).Update(); });
}

// Returns -1 after a failure, because 0 can be a valid descriptor.
int kvCClient_GetEventDescriptor(kvCClient handle) {
  return Handled<int>({.name = "kvCClient_GetEventDescriptor"}, -1,
                      [&](Call& call) { return ClientOf(call, handle).GetEventDescriptor(); });
}

// False also covers a handle that could not be resolved.
bool kvCClient_IsConnected(kvCClient handle) {
  return Silent(false, [&] { return Checked(FindClient(handle)).IsConnected(); });
}

bool kvCClient_IsConnecting(kvCClient handle) {
  return Silent(false, [&] { return Checked(FindClient(handle)).IsConnecting(); });
}

void kvCClient_RefreshToken(kvCClient handle, const char* accessToken) {
  Handled({.name = "kvCClient_RefreshToken"},
          [&](Call& call) { ClientOf(call, handle).RefreshToken(Text(accessToken)); });
}

void kvCClient_SetAppVersion(kvCClient handle, const char* version) {
  Silent([&] {
    auto& client = Checked(FindClient(handle));
    // Null is a valid request here: it removes a version set earlier. It must be tested before the
    // else branch, which needs real text.
    if (version == nullptr) {
      client.ClearClientAppVersion();
    } else {
      client.SetClientAppVersion(version);
    }
  });
}

kvCString kvCClient_GetKestrelVersion(kvCClient handle) {
  return Silent<kvCString>(nullptr, [&] { return CStr_To_kvCString(Checked(FindClient(handle)).GetKestrelVersion()); });
}

kvCString kvCClient_GetClientName(kvCClient handle) {
  return Silent<kvCString>(nullptr, [&] { return CStr_To_kvCString(Checked(FindClient(handle)).GetClientName()); });
}

kvCString kvCClient_GetDataDirectory(kvCClient handle) {
  return Silent<kvCString>(nullptr,
                           [&] { return CStr_To_kvCString(Checked(FindClient(handle)).GetDataDirectory().string()); });
}

kvCString kvCClient_GetVersionString(void) {
  return Silent<kvCString>(nullptr, [] { return CStr_To_kvCString(Client::GetVersionString()); });
}

// Ticks are 100 nanoseconds long, so dividing by 10,000 gives milliseconds: 12,345 ticks become 1.
// A failure gives 0.
uint64_t kvCClient_GetTime(void) {
  return Silent<uint64_t>(
      0, [] { return static_cast<uint64_t>(kestrel::utils::ToTicks(kestrel::utils::Now()) / 10'000); });
}

// The same clock in microseconds, where 12,345 ticks become 1,234.
int64_t kvCClient_GetTimeMicro(void) {
  return Silent<int64_t>(0, [] { return kestrel::utils::ToTicks(kestrel::utils::Now()) / 10; });
}

kvCDeviceLocator kvCClient_ChooseDeviceType(kvCClient handle, kvCDeviceType type) {
  return Handled<kvCDeviceLocator>({.name = "kvCClient_ChooseDeviceType"}, nullptr, [&](Call& call) {
    auto& client = ClientOf(call, handle);
    // The type is cast by its number, so both enums must keep the same numbering.
    return ToHandle<kvCDeviceLocator>(
        &client.ChooseDeviceType(static_cast<kestrel::device::DeviceType>(type), nullptr));
  });
}

// Passes true for `bipolar`; the monopolar function below passes false.
kvCSession kvCClient_CreateSessionWithError(kvCClient client, kvCDevice device, kvCStatusCode* status) {
  return CreateSession("kvCClient_CreateSession", client, device, true, status);
}

kvCSession kvCClient_CreateSessionWithMonopolarChannelsWithError(kvCClient client, kvCDevice device,
                                                                 kvCStatusCode* status) {
  return CreateSession("kvCClient_CreateSessionWithMonopolarChannels", client, device, false, status);
}

kvCClientDelegated* kvCClient_GetOnConnectedEvent(kvCClient handle) {
  return Silent<kvCClientDelegated*>(
      nullptr, [&] { return ToHandle<kvCClientDelegated*>(&Checked(FindClient(handle)).onConnectedPrivate); });
}

kvCClientDelegateDisconnectReasond* kvCClient_GetOnDisconnectedEvent(kvCClient handle) {
  return Silent<kvCClientDelegateDisconnectReasond*>(nullptr, [&] {
    return ToHandle<kvCClientDelegateDisconnectReasond*>(&Checked(FindClient(handle)).onDisconnectedPrivate);
  });
}

kvCClientDelegateErrord* kvCClient_GetOnErrorEvent(kvCClient handle) {
  return Silent<kvCClientDelegateErrord*>(
      nullptr, [&] { return ToHandle<kvCClientDelegateErrord*>(&Checked(FindClient(handle)).onErrorPrivate); });
}

// Has the same flat type as the connected event, so kvCClientDelegate_Set must list both members.
kvCClientDelegated* kvCClient_GetOnRefreshAccessTokenRequestedEvent(kvCClient handle) {
  return Silent<kvCClientDelegated*>(nullptr, [&] {
    return ToHandle<kvCClientDelegated*>(&Checked(FindClient(handle)).onRefreshAccessTokenRequestedPrivate);
  });
}

void kvCClientDelegate_Set(kvCClientDelegated* event, kvCClientDelegate fn) {
  InstallClientEvent<kestrel::Delegate<void(ClientPrivate&)>>(
      event, fn, {&ClientPrivate::onConnectedPrivate, &ClientPrivate::onRefreshAccessTokenRequestedPrivate});
}

void kvCClientDelegateDisconnectReason_Set(kvCClientDelegateDisconnectReasond* event,
                                           kvCClientDelegateDisconnectReason fn) {
  InstallClientEvent<kestrel::Delegate<void(ClientPrivate&, DisconnectReason)>>(
      event, fn, {&ClientPrivate::onDisconnectedPrivate});
}

void kvCClientDelegateError_Set(kvCClientDelegateErrord* event, kvCClientDelegateError fn) {
  InstallClientEvent<kestrel::Delegate<void(ClientPrivate&, Error)>>(event, fn, {&ClientPrivate::onErrorPrivate});
}

}  // extern "C"
