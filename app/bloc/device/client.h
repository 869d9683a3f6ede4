#pragma once

// The wrappers of the library client and its device locator. UI thread only; the
// library raises their notifications inside the client's own calls, in practice in
// `update`, and each reaches the handler field of the wrapper registered under the
// notifying handle.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "app/bloc/device/device_info.h"
#include "app/bloc/device/kestrel_api.h"

class Device;
class Session;
class Calibrator;

class DeviceLocator : public KestrelWrapper {
  struct Key {};

 public:
  DeviceLocator(Key, KestrelHandle handle) : handle_(handle) {}
  // Registers the locator under `handle` and installs its devices entry.
  static std::shared_ptr<DeviceLocator> create(KestrelHandle handle);

  KestrelHandle handle() const { return handle_; }

  // Asks for a 10 s search; the list arrives in `onDevices`. Empty handle: throws
  // "requestDevices Empty handle".
  void requestDevices();
  // The client's one device for `deviceId`. Throws "lockDevice Empty handle" on an empty
  // handle and "Failed to lock device" when the library makes none.
  std::shared_ptr<Device> lockDevice(const QString& deviceId);
  // Destroys the library locator and unregisters. Empty handle: throws "Locator destroy Empty handle".
  void destroy();

  // The found devices in the library's order; an empty list when the search failed.
  std::function<void(const std::vector<DeviceInfo>&)> onDevices = [](const std::vector<DeviceInfo>&) {};

 private:
  KestrelHandle handle_ = 0;
};

class Client : public KestrelWrapper {
  struct Key {};

 public:
  // The application's name as the library client carries it.
  static constexpr auto kName = "Lumaro BCI";
  // The address of the library's in-process server.
  static constexpr auto kAddress = "inproc://kestrel";

  explicit Client(Key) {}
  // Creates the library client "Lumaro BCI", registers it and installs its four entries.
  // When the library makes no client the wrapper stays empty and unregistered.
  static std::shared_ptr<Client> create();

  KestrelHandle handle() const { return handle_; }

  // The library's version text; needs no client.
  static QString getVersion();
  // Gives the application's version to the library; does nothing on an empty handle.
  void sendAppVersion2DB(const QString& version);
  // Starts connecting to the in-process server with the access token, which no console
  // or trace line shows. Empty handle: throws "connectWithAdress Empty handle".
  void connectClientWithAccessTokenAndPlatformAddress(const QString& accessToken);
  // The pump: notifications of the client and its objects run inside it.
  // Empty handle: throws "update Empty handle".
  void update();
  // A descriptor that becomes readable when the library has something for update();
  // -1 on an empty handle or when the library makes none. Throws when the library
  // lacks the export.
  int eventDescriptor();
  // Empty handle: throws "refreshToken Empty handle".
  void refreshToken(const QString& accessToken);
  // The client's locator for `type` (the product asks for OrvaneAny). Throws
  // "chooseDeviceType Empty handle" on an empty handle and "Cannot create DeviceLocator"
  // while the client is not connected or a locator or device still exists.
  std::shared_ptr<DeviceLocator> chooseDeviceType(BciDeviceType type);
  // Starts disconnecting; the client stays registered. Empty handle: throws "disconnect Empty handle".
  virtual void disconnect();
  // Frees the library client and unregisters. Empty handle: throws "client destroy Empty handle".
  virtual void destroy();
  virtual bool hasHandle() const { return handle_ != 0; }
  // A session on the device. Throws "createSession Empty handle", "Empty device handle",
  // or "Failed to create session" when the library makes none.
  std::shared_ptr<Session> createSession(const Device& device);
  // The session's calibrator. Throws "session start Empty handle" on an empty client or
  // session handle; an empty calibrator when the library makes none.
  std::shared_ptr<Calibrator> createCalibrator(const Session& session);

  std::function<void()> onConnected = [] {};
  std::function<void()> onTokenRefreshRequested = [] {};
  std::function<void(ClientError)> onError = [](ClientError) {};
  std::function<void(DisconnectReason)> onDisconnected = [](DisconnectReason) {};

 protected:
  // A client without a library handle, for the shell's stand-in and test doubles.
  Client() = default;

 private:
  KestrelHandle handle_ = 0;
};
