/*
 * Loads the client library on demand and converts its codes, strings and handles into the
 * application's types. A slot accessor calls `resolve`, which returns the cached address or goes
 * through `openLibrary` and dlsym; a failure throws and caches nothing, so the next call tries
 * again. The opened library, the slot cache, the wrapper table and the line listeners are shared
 * by the whole process. `kestrelDispatch` stops exceptions before they reach the library and
 * reports them as masked trace lines.
 */
#include "app/bloc/device/kestrel_api.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>

#include <dlfcn.h>

#include "app/core/listener_list.h"
#include "my_logger/utils/secret_mask.h"

Q_LOGGING_CATEGORY(kestrelApiTrace, "lumaro.kestrel.api", QtInfoMsg)
Q_LOGGING_CATEGORY(kestrelPlugTrace, "lumaro.kestrel.plug", QtInfoMsg)
Q_LOGGING_CATEGORY(kestrelConsoleLines, "lumaro.kestrel.console", QtInfoMsg)

namespace {

struct Holder {
  void* kestrelLibrary = nullptr;
  // One address per slot, null until resolved. Slot::count follows the last slot and so gives the
  // array its size.
  std::array<void*, static_cast<std::size_t>(KestrelAPI::Slot::count)> cells{};
  QString pathForTests;
};

Holder& holder() {
  static auto* instance = new Holder;  // lives until the process ends, like the library
  return *instance;
}

KestrelObjects& objects() {
  // Never deleted, so wrappers still registered at exit are not destroyed during static teardown.
  static auto* instance = new KestrelObjects;
  return *instance;
}

ListenerList<QString>& lineSinks() {
  static auto* instance = new ListenerList<QString>;
  return *instance;
}

constexpr auto kLibraryFile = "libKestrelClient.so";

void* openLibrary() {
  auto& h = holder();
  if (h.kestrelLibrary) return h.kestrelLibrary;
  const QString path = KestrelAPI::libraryPath();
  // dlopen would search the system's library directories for a name without a slash and resolve
  // other relative paths against the working directory.
  if (!QDir::isAbsolutePath(path))
    throw KestrelError(QStringLiteral("%1 is not opened by a relative path: %2").arg(kLibraryFile, path));
  // RTLD_NOW makes an unresolvable function symbol fail here instead of at its first call;
  // RTLD_LOCAL keeps the library's symbols out of later lookups by other libraries.
  void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    throw KestrelError(QStringLiteral("Cannot open %1 (%2): %3")
                           .arg(kLibraryFile, path, QString::fromLocal8Bit(reason ? reason : "unknown")));
  }
  h.kestrelLibrary = library;
  return library;
}

// N must equal the number of enumerators. For FailReason, with N = 3, code 2 gives PeakIsABorder,
// while 3 and -1 give none.
template <typename E, std::size_t N>
std::optional<E> at(std::int32_t code) {
  if (code < 0 || code >= static_cast<std::int32_t>(N)) return std::nullopt;
  return static_cast<E>(code);
}

// Each table follows its enum position by position. Its size is repeated as N in the `...At`
// functions below, so a new enumerator changes all three places.
constexpr std::array<const char*, 6> kClientErrorNames{"failedToConnect",    "failedToInitConnection",
                                                       "failedToInitialize", "deviceError",
                                                       "uploadsWait",        "recordingFallsBehind"};
constexpr std::array<const char*, 3> kDisconnectReasonNames{"userRequested", "destruction", "fatalError"};
constexpr std::array<const char*, 9> kDeviceModeNames{
    "resistance", "idle", "powerDown", "signal", "startMEMS", "stropMEMS", "startPPG", "stopPPG", "signalAndResist"};
constexpr std::array<const char*, 4> kSessionErrorNames{"unknown", "failedToStart", "failedToStop", "lostConnection"};
constexpr std::array<const char*, 3> kFailReasonNames{"None", "TooManyArtifacts", "PeakIsABorder"};

template <std::size_t N, typename E>
QString textOf(const char* enumName, const std::array<const char*, N>& names, E value) {
  return QStringLiteral("%1.%2").arg(QLatin1String(enumName), QLatin1String(names.at(static_cast<std::size_t>(value))));
}

}  // namespace

void KestrelObjects::add(KestrelHandle handle, std::shared_ptr<KestrelWrapper> wrapper) {
  table_[handle] = std::move(wrapper);
}

void KestrelObjects::remove(KestrelHandle handle) { table_.erase(handle); }

void* KestrelAPI::resolve(Slot slot, const char* name) {
  auto& cell = holder().cells.at(static_cast<std::size_t>(slot));
  if (cell) return cell;
  void* library = openLibrary();
  dlerror();
  void* address = dlsym(library, name);
  // Thrown before the cell is written, so the slot stays unresolved and the next use looks the
  // export up again.
  if (!address) throw KestrelError(QStringLiteral("%1 has no export %2").arg(kLibraryFile, QLatin1String(name)));
  cell = address;
  return address;
}

KestrelObjects& KestrelAPI::obj() { return objects(); }

std::optional<QString> KestrelAPI::takeString(kvCString string) {
  if (!string) return std::nullopt;
  const char* bytes = _convertString()(string);
  // Copies the text before the library's string is released. Null bytes give an empty text, which
  // is still a value, unlike a null string.
  QString text = bytes ? QString::fromUtf8(bytes) : QString();
  _releaseString()(string);
  return text;
}

QString KestrelAPI::libraryPath() {
  const auto& h = holder();
  if (!h.pathForTests.isEmpty()) return h.pathForTests;
  return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kLibraryFile));
}

void KestrelAPI::setLibraryPathForTests(const QString& path) { holder().pathForTests = path; }

void KestrelAPI::resetForTests() {
  auto& h = holder();
  h.kestrelLibrary = nullptr;
  // Cleared together with the library pointer; otherwise the accessors would keep returning
  // addresses from the library opened before.
  h.cells.fill(nullptr);
  objects().clear();
}

std::optional<ClientError> clientErrorAt(std::int32_t code) { return at<ClientError, 6>(code); }
std::optional<DisconnectReason> disconnectReasonAt(std::int32_t code) { return at<DisconnectReason, 3>(code); }
std::optional<DeviceMode> deviceModeAt(std::int32_t code) { return at<DeviceMode, 9>(code); }
std::optional<SessionError> sessionErrorAt(std::int32_t code) { return at<SessionError, 4>(code); }
std::optional<FailReason> failReasonAt(std::int32_t code) { return at<FailReason, 3>(code); }

std::optional<BciDeviceType> deviceTypeFromCode(std::int32_t code) {
  constexpr std::int32_t kTypes = static_cast<std::int32_t>(BciDeviceType::Unknown) + 1;
  // Code 100 becomes position 6 (SinWave) and 104 becomes 10 (Unknown); 105 becomes 11 and gives
  // none, as do codes 11 to 99. Codes 6 to 10 are accepted too and name the same types as 100 to
  // 104.
  const std::int32_t position = code > 99 ? code - 94 : code;
  if (position < 0 || position >= kTypes) return std::nullopt;
  return static_cast<BciDeviceType>(position);
}

std::int32_t deviceTypeCode(BciDeviceType type) {
  const auto position = static_cast<std::int32_t>(type);
  // SinWave at position 6 becomes 100, and earlier positions are their own codes. A type read from
  // code 6 therefore goes back as 100.
  return position >= static_cast<std::int32_t>(BciDeviceType::SinWave) ? position + 94 : position;
}

QString deviceModeName(DeviceMode mode) { return QLatin1String(kDeviceModeNames.at(static_cast<std::size_t>(mode))); }
QString enumText(ClientError value) { return textOf("ClientError", kClientErrorNames, value); }
QString enumText(DisconnectReason value) { return textOf("DisconnectReason", kDisconnectReasonNames, value); }
QString enumText(DeviceMode value) { return textOf("DeviceMode", kDeviceModeNames, value); }
QString enumText(SessionError value) { return textOf("SessionError", kSessionErrorNames, value); }
QString enumText(FailReason value) { return textOf("FailReason", kFailReasonNames, value); }

void kestrelTrace(KestrelTrace name, const QString& line) {
  const QString masked = my_logger::maskSecrets(line);
  if (name == KestrelTrace::api)
    qCDebug(kestrelApiTrace).noquote() << masked;
  else
    qCDebug(kestrelPlugTrace).noquote() << masked;
  // Runs even when the logging category is off, so a sink sees lines that the log leaves out.
  lineSinks().notify("kestrelTrace", masked);
}

void kestrelConsole(const QString& line) {
  const QString masked = my_logger::maskSecrets(line);
  qCInfo(kestrelConsoleLines).noquote() << masked;
  lineSinks().notify("kestrelConsole", masked);
}

Subscription addKestrelLineSink(std::function<void(const QString&)> sink) { return lineSinks().add(std::move(sink)); }

void kestrelDispatch(const char* entry, const std::function<void()>& body) noexcept {
  // Checked only in builds with assertions enabled, and passes when no application object exists.
  Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(), entry,
             "library notification off the UI thread");
  // An exception must not unwind through the library's frames that called the entry. The function
  // is noexcept, so one escaping from a handler below would end the program.
  try {
    body();
  } catch (const std::exception& error) {
    kestrelTrace(KestrelTrace::api,
                 QStringLiteral("%1: %2").arg(QLatin1String(entry), QString::fromUtf8(error.what())));
  } catch (...) {
    kestrelTrace(KestrelTrace::api, QStringLiteral("%1: unknown failure").arg(QLatin1String(entry)));
  }
}
