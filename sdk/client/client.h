#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Include/Core/export.h"
#include "client/client_types.h"
#include "client/core_private.h"

namespace kestrel::device {
enum class DeviceType : std::int32_t;
}

namespace kestrel::client {

class ClientPrivate;
class Device;
class DeviceLocator;
class Session;

// The application's entry into the library: connects to a session server (one
// it runs in this process for "inproc://kestrel", else the stand-alone server
// on loopback TCP), chooses the device type and creates sessions. Nothing runs
// on its own: replies, broadcasts and session messages are handled inside
// Update, on the caller's thread, which must be the one thread that uses the
// client and everything it created. Move-only; owns its implementation.
class KESTREL_EXPORT Client {
 public:
  Client();
  explicit Client(const std::filesystem::path& dataDirectory);
  Client(const std::filesystem::path& dataDirectory, const std::string& clientName);
  // Closes every session and disconnects (reason 1) without firing Disconnected.
  ~Client();
  Client(Client&& other) noexcept;
  // Destroys the implementation this client held, then takes over the other's.
  Client& operator=(Client&& other) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects when disconnected; any other state ignores the call. Failures fire
  // the Error event here (0 sockets or keys, 1 server not started, 2 server not built).
  void Connect(const std::string& address, const std::string& accessToken, const std::string& platformAddress = {});
  // Asks every session to stop; Disconnected (reason 0) fires in the Update that
  // finds no session starting, active or stopping. Detached or not connected: nothing.
  void Disconnect();
  // The update pump: reads what has arrived without waiting and fires the events.
  // Detached: nothing.
  void Update();
  bool IsConnected() const;
  bool IsConnecting() const;

  // Creates the client's one device locator. Throws std::runtime_error when not
  // connected or while a locator or a device exists.
  DeviceLocator ChooseDeviceType(device::DeviceType type);
  // A new session for the device (not started).
  Session CreateSession(Device& device, bool bipolarMode = false, bool filterEEG = true);

  // Stores the token and sends it to the server; it never appears in a log.
  void RefreshToken(const std::string& accessToken);
  // The server's version text while connected, else "unknown".
  std::string GetKestrelVersion() const;
  void SetClientAppVersion(const std::string& version);
  std::optional<std::string> GetClientAppVersion() const;
  std::filesystem::path GetDataDirectory() const;

  Delegate<void(Client&)>& GetOnConnectedEvent();
  Delegate<void(Client&, DisconnectReason)>& GetOnDisconnectedEvent();
  Delegate<void(Client&, Error)>& GetOnErrorEvent();
  Delegate<void(Client&)>& GetOnRefreshAccessTokenRequestedEvent();

  // The library's version text "{version}-{revision} ({build type} - {build time})",
  // e.g. "v1.5.0-0a1b2c3 (Release - 2026-01-01 00:00:00 UTC)". The revision and the
  // UTC build time are fixed when the library is built. Any thread.
  static std::string GetVersionString();
  // Monotonic time in nanoseconds.
  static std::int64_t GetSteadyTime();
  // Milliseconds since 1970 (system clock).
  static std::uint64_t GetTime();
  // 100-ns ticks since 1970 (system clock).
  static std::int64_t GetTimepoint();

  // The implementation, for the library's own layers; null when detached.
  ClientPrivate* GetImpl() const { return impl_; }

 private:
  ClientPrivate& CheckDetached() const;

  ClientPrivate* impl_;
};

}  // namespace kestrel::client
