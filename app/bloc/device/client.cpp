/*
 * Wraps the library's client and device locator in objects and passes the library's C callbacks on
 * to their handler fields. Each create registers the wrapper under its handle and then installs
 * the callbacks, which find the wrapper again through that handle. A connected client hands out a
 * locator, the locator locks a device, and the client makes a session and its calibrator from
 * them. Methods that need a handle check it for zero first, and destroy sets it back to zero.
 */
#include "app/bloc/device/client.h"

#include "app/bloc/device/device.h"
#include "app/bloc/device/kestrel_entry.h"
#include "app/bloc/device/nfb_classifier.h"
#include "app/bloc/device/session.h"

namespace {

extern "C" {

// The callback gets no context pointer, so the client handle is the one way back to the wrapper.
// The callbacks below work the same way.
static void connectedCallback(kvCClient client) {
  deliverToWrapper<Client>("connectedCallback", client, [](Client& c) { c.onConnected(); });
}

static void refreshTokenCallback(kvCClient client) {
  deliverToWrapper<Client>("refreshTokenCallback", client, [](Client& c) { c.onTokenRefreshRequested(); });
}

static void errorCallback(kvCClient client, kvCError code) {
  deliverToWrapper<Client>("errorCallback", client, [code](Client& c) {
    // A code that clientErrorAt does not map gives no value, and onError is then not called.
    if (const auto error = clientErrorAt(code)) c.onError(*error);
  });
}

static void disconnectedCallback(kvCClient client, kvCDisconnectReason code) {
  deliverToWrapper<Client>("disconnectedCallback", client, [code](Client& c) {
    // As with errors, a code without a mapped reason does not reach onDisconnected.
    if (const auto reason = disconnectReasonAt(code)) c.onDisconnected(*reason);
  });
}

// The fail reason is not passed on. A null list gives the handler an empty vector, which looks the
// same as a search that found nothing.
static void devicesCallback(kvCDeviceLocator locator, kvCDeviceInfoList list, kvCDeviceLocatorFailReason) {
  deliverToWrapper<DeviceLocator>("devicesCallback", locator, [list](DeviceLocator& l) {
    std::vector<DeviceInfo> devices;
    if (list) {
      kestrelTrace(KestrelTrace::api, QStringLiteral("_devicesGetCount: "));
      const auto count = KestrelAPI::_devicesGetCount()(list);
      for (std::int64_t i = 0; i < count; ++i) {
        kestrelTrace(KestrelTrace::api, QStringLiteral("_devicesGetDevice: "));
        devices.push_back(readDeviceInfo(KestrelAPI::_devicesGetDevice()(list, static_cast<std::int32_t>(i))));
      }
    }
    // Called once, after the whole list is read, so the handler does not see a partial result. The
    // vector ends with this callback, and a handler must copy what it wants to keep.
    l.onDevices(devices);
  });
}

}  // extern "C"

QString handleText(KestrelHandle handle) { return QString::number(handle); }

}  // namespace

// ---- DeviceLocator ----

std::shared_ptr<DeviceLocator> DeviceLocator::create(KestrelHandle handle) {
  // The constructor is public because make_shared calls it from outside the class; its private Key
  // type marks create as the way to make a locator.
  auto locator = std::make_shared<DeviceLocator>(Key{}, handle);
  // A zero handle gives a wrapper without registration or callback, whose requestDevices,
  // lockDevice and destroy throw.
  if (handle == 0) return locator;
  // Registered before the callback is installed, so that even the first notification finds its
  // wrapper.
  KestrelAPI::obj().add(handle, locator);
  kestrelTrace(KestrelTrace::api, QStringLiteral("_getOnDevicesEvent"));
  const auto l = kestrelPointer<kvCDeviceLocator>(handle);
  KestrelAPI::_setDeviceLocatorDevicesEventHandler()(KestrelAPI::_getOnDevicesEvent()(l), devicesCallback);
  return locator;
}

void DeviceLocator::requestDevices() {
  if (handle_ == 0) throw KestrelError(QStringLiteral("requestDevices Empty handle"));
  kestrelTrace(KestrelTrace::api, QStringLiteral("_requestDevices: Request to search device 10 seconds"));
  KestrelAPI::_requestDevices()(kestrelPointer<kvCDeviceLocator>(handle_), 10);
}

std::shared_ptr<Device> DeviceLocator::lockDevice(const QString& deviceId) {
  kestrelTrace(KestrelTrace::api, QStringLiteral("_lockDevice: Device ID %1 ").arg(deviceId));
  if (handle_ == 0) throw KestrelError(QStringLiteral("lockDevice Empty handle"));
  // A named local keeps the UTF-8 bytes alive during the library call, since constData only points
  // into them.
  const QByteArray id = deviceId.toUtf8();
  const auto device = KestrelAPI::_lockDevice()(kestrelPointer<kvCDeviceLocator>(handle_), id.constData());
  // Stops a null device here; Device::create would accept a zero handle and return an empty
  // wrapper.
  if (!device) throw KestrelError(QStringLiteral("Failed to lock device"));
  return Device::create(kestrelHandle(device));
}

void DeviceLocator::destroy() {
  kestrelTrace(KestrelTrace::api, QStringLiteral("_destroyDeviceLocator: Handle %1 ").arg(handle_));
  // The first destroy zeroes the handle, so a second one throws here instead of freeing the
  // library object twice.
  if (handle_ == 0) throw KestrelError(QStringLiteral("Locator destroy Empty handle"));
  KestrelAPI::_destroyDeviceLocator()(kestrelPointer<kvCDeviceLocator>(handle_));
  KestrelAPI::obj().remove(handle_);
  // Zeroed last, because the library call and the removal both need the old value.
  handle_ = 0;
}

// ---- Client ----

std::shared_ptr<Client> Client::create() {
  kestrelTrace(KestrelTrace::plug, QStringLiteral("CREATING CLIENT!!!"));
  kestrelConsole(QStringLiteral("Creating client with name %1").arg(QLatin1String(kName)));
  auto client = std::make_shared<Client>(Key{});
  const auto c = KestrelAPI::_createClientWithName()(kName);
  // A caller can notice this case through hasHandle, which then returns false.
  if (!c) return client;
  client->handle_ = kestrelHandle(c);
  KestrelAPI::obj().add(client->handle_, client);
  // The connected and token callbacks take just the client and share one setter. The error and
  // disconnect callbacks also take a code and go through setters of their own.
  KestrelAPI::_setClientEventHandler()(KestrelAPI::_getOnConnectedEvent()(c), connectedCallback);
  KestrelAPI::_setClientEventHandler()(KestrelAPI::_getRefreshTokenCallback()(c), refreshTokenCallback);
  KestrelAPI::_setOnErrorCallback()(KestrelAPI::_getOnErrorEvent()(c), errorCallback);
  KestrelAPI::_setOnDisconnectedCallback()(KestrelAPI::_getOnDisconnectedEvent()(c), disconnectedCallback);
  return client;
}

QString Client::getVersion() {
  const QString version = KestrelAPI::takeText(KestrelAPI::_getVersionString()());
  kestrelConsole(QStringLiteral("🔌 Client version %1").arg(version));
  return version;
}

void Client::sendAppVersion2DB(const QString& version) {
  // Returns quietly where connecting or updating would throw, so the version can be sent without
  // checking for a client first.
  if (handle_ == 0) return;
  const QByteArray text = version.toUtf8();
  KestrelAPI::_kvCClient_SetAppVersion()(kestrelPointer<kvCClient>(handle_), text.constData());
}

void Client::connectClientWithAccessTokenAndPlatformAddress(const QString& accessToken) {
  if (handle_ == 0) throw KestrelError(QStringLiteral("connectWithAdress Empty handle"));
  kestrelConsole(QStringLiteral("Connect client with: \n - client %1 \n - platformAddress:  \n - address: %2")
                     .arg(handleText(handle_), QLatin1String(kAddress)));
  const QByteArray token = accessToken.toUtf8();
  KestrelAPI::_kvCClient_ConnectWithAccessTokenAndPlatformAddress()(kestrelPointer<kvCClient>(handle_), kAddress,
                                                                    token.constData(), "");
}

void Client::update() {
  // The handle is zero after destroy, so whatever drives the pump must stop before then or it gets
  // this exception.
  if (handle_ == 0) throw KestrelError(QStringLiteral("update Empty handle"));
  KestrelAPI::_update()(kestrelPointer<kvCClient>(handle_));
}

int Client::eventDescriptor() {
  // No valid descriptor is negative, so a caller must test for -1 before watching the result.
  if (handle_ == 0) return -1;
  return KestrelAPI::_getEventDescriptor()(kestrelPointer<kvCClient>(handle_));
}

void Client::refreshToken(const QString& accessToken) {
  if (handle_ == 0) throw KestrelError(QStringLiteral("refreshToken Empty handle"));
  kestrelConsole(QStringLiteral("🔌 Refresh Client Token"));
  const QByteArray token = accessToken.toUtf8();
  KestrelAPI::_refreshToken()(kestrelPointer<kvCClient>(handle_), token.constData());
}

std::shared_ptr<DeviceLocator> Client::chooseDeviceType(BciDeviceType type) {
  if (handle_ == 0) throw KestrelError(QStringLiteral("chooseDeviceType Empty handle"));
  const auto code = deviceTypeCode(type);
  const auto locator = KestrelAPI::_chooseDeviceType()(kestrelPointer<kvCClient>(handle_), code);
  // Written before the null check, so a refused request still leaves its type code in the console.
  kestrelConsole(QStringLiteral("locatorHandle == %1, index == %2").arg(kestrelHandle(locator)).arg(code));
  if (!locator) throw KestrelError(QStringLiteral("Cannot create DeviceLocator"));
  return DeviceLocator::create(kestrelHandle(locator));
}

void Client::disconnect() {
  if (handle_ == 0) throw KestrelError(QStringLiteral("disconnect Empty handle"));
  kestrelTrace(KestrelTrace::api, QStringLiteral("_disconnectClient"));
  // Handle and registration stay, so that onDisconnected can still reach this wrapper from a later
  // update. Call destroy separately to free the client.
  KestrelAPI::_disconnectClient()(kestrelPointer<kvCClient>(handle_));
}

void Client::destroy() {
  if (handle_ == 0) throw KestrelError(QStringLiteral("client destroy Empty handle"));
  KestrelAPI::_destroyClient()(kestrelPointer<kvCClient>(handle_));
  // Removed only after the library call, so the wrapper can still be found if that call raises a
  // notification.
  KestrelAPI::obj().remove(handle_);
  handle_ = 0;
}

std::shared_ptr<Session> Client::createSession(const Device& device) {
  if (handle_ == 0) throw KestrelError(QStringLiteral("createSession Empty handle"));
  if (device.handle() == 0) throw KestrelError(QStringLiteral("Empty device handle"));
  kestrelTrace(KestrelTrace::api, QStringLiteral("_createSession"));
  kvCStatusCode error = 0;
  // The function is named after a client, but it takes the client and the device and its result is
  // used as the session. A null result alone decides failure; the status code is not looked at.
  const auto session = KestrelAPI::_createClientWithError()(kestrelPointer<kvCClient>(handle_),
                                                            kestrelPointer<kvCDevice>(device.handle()), &error);
  if (!session) throw KestrelError(QStringLiteral("Failed to create session"));
  return Session::create(kestrelHandle(session));
}

std::shared_ptr<Calibrator> Client::createCalibrator(const Session& session) {
  kestrelConsole(QStringLiteral("_createOrGetCalibrator"));
  // The client's handle is checked too, although the library call below takes only the session.
  if (handle_ == 0 || session.handle() == 0) throw KestrelError(QStringLiteral("session start Empty handle"));
  const auto calibrator = KestrelAPI::_createOrGetCalibrator()(kestrelPointer<kvCSession>(session.handle()));
  // Unlike in createSession, a null result is no error here and goes on to Calibrator::create.
  return Calibrator::create(kestrelHandle(calibrator));
}
