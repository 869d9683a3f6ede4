/*
 * Implements the platform services over Qt and D-Bus, and hands each out through a maker function
 * that returns it as its interface. Several classes only forward a call to Qt. The reachability
 * service holds state: it loads its back end at the first use and passes each change on to its
 * watchers. The tray maker delegates to MakeQtTrayService.
 */
#include "host/platform_services_qt.h"

#include "host/tray_service_qt.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QNetworkInformation>
#include <QPointer>
#include <QVariantMap>
#include <map>

namespace lumaro::host {
namespace {

using namespace platform;

class QtAudioPlayer final : public AudioPlayer {
 public:
  // Without a sound device the player runs without an output: the media back end's
  // renderer would write to the sink it could not open and crash.
  QtAudioPlayer() {
    if (!QMediaDevices::defaultAudioOutput().isNull()) player_.setAudioOutput(&output_);
  }
  void SetSource(const QUrl& source) override { player_.setSource(source); }
  void SetLooping(bool looping) override { player_.setLoops(looping ? QMediaPlayer::Infinite : QMediaPlayer::Once); }
  // Values outside 0 to 1 are clamped, so 1.5 becomes 1.0. The volume belongs to output_, so it
  // can be set even when the player has no output attached.
  void SetVolume(double volume) override { output_.setVolume(static_cast<float>(qBound(0.0, volume, 1.0))); }
  void Play() override { player_.play(); }
  void Pause() override { player_.pause(); }
  void Stop() override { player_.stop(); }

 private:
  // Declared before player_ so that it is destroyed after it: the player may hold a pointer to
  // this output.
  QAudioOutput output_;
  QMediaPlayer player_;
};

class QtAudioPlayerService final : public AudioPlayerService {
 public:
  QString implementation() const override { return QStringLiteral("Qt Multimedia"); }
  std::unique_ptr<AudioPlayer> CreatePlayer() override { return std::make_unique<QtAudioPlayer>(); }
};

Reachability FromQt(QNetworkInformation::Reachability reachability) {
  switch (reachability) {
    case QNetworkInformation::Reachability::Disconnected: return Reachability::disconnected;
    case QNetworkInformation::Reachability::Local: return Reachability::local;
    case QNetworkInformation::Reachability::Site: return Reachability::site;
    case QNetworkInformation::Reachability::Online: return Reachability::online;
    // Unknown leaves the switch and shares the final return with any value not listed. Without a
    // default label, the compiler can warn about an enumerator that has no case.
    case QNetworkInformation::Reachability::Unknown: break;
  }
  return Reachability::unknown;
}

class QtReachabilityService final : public ReachabilityService {
 public:
  QString implementation() const override {
    Load();
    return information_ ? QStringLiteral("QNetworkInformation (%1)").arg(information_->backendName())
                        : QStringLiteral("none: no reachability back end on this system");
  }
  Reachability Current() const override {
    Load();
    return information_ ? FromQt(information_->reachability()) : Reachability::unknown;
  }
  Registration Watch(std::function<void(Reachability)> changed) override {
    Load();
    // Numbers are not handed out again, so dropping an old registration cannot remove a newer
    // watcher: after 1 and 2, with 1 dropped, the next is 3.
    const int id = next_id_++;
    watchers_[id] = std::move(changed);
    // The pointer holds no object, yet a shared_ptr made with a deleter runs it when the last copy
    // goes, even for null, and that erases the watcher. The flag is captured as a shared copy that
    // outlives the service, so a registration dropped later sees false and leaves the destroyed
    // map alone.
    return std::shared_ptr<void>(nullptr, [this, alive = alive_, id](void*) {
      if (*alive) watchers_.erase(id);
    });
  }
  ~QtReachabilityService() override { *alive_ = false; }

 private:
  // The back end is loaded at the first use, not when the host starts.
  void Load() const {
    if (loaded_) return;
    // Set before the attempt, so a failed load is not tried again: information_ then stays null,
    // Current gives unknown and watchers are kept but hear nothing.
    loaded_ = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return;
    information_ = QNetworkInformation::instance();
    // Using context_ as the receiver ends the connection when the service is destroyed; otherwise
    // the lambda could run with a dangling this.
    QObject::connect(information_, &QNetworkInformation::reachabilityChanged, &context_,
                     [this](QNetworkInformation::Reachability reachability) { Tell(FromQt(reachability)); });
  }

  void Tell(Reachability reachability) const {
    // The loop runs over a copy, so a callback may add or drop watchers without invalidating the
    // iteration. One added during a round first hears the next change.
    auto watchers = watchers_;
    for (auto& [id, watcher] : watchers) watcher(reachability);
  }

  // The members that Load changes are mutable because const queries such as Current trigger the
  // loading.
  mutable bool loaded_ = false;
  mutable QObject context_;
  // Becomes null if Qt destroys its instance first, and the queries then answer as if no back end
  // had been loaded.
  mutable QPointer<QNetworkInformation> information_;
  std::map<int, std::function<void(Reachability)>> watchers_;
  int next_id_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class QtLocalizationService final : public LocalizationService {
 public:
  QString implementation() const override { return QStringLiteral("QLocale"); }
  QStringList PreferredLanguages() const override { return QLocale::system().uiLanguages(); }
};

class DBusNotificationService final : public NotificationService {
 public:
  QString implementation() const override { return QStringLiteral("desktop notifications over D-Bus"); }
  bool Show(const QString& title, const QString& body) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The order and types must match the Notify method: application name, id of the notification
    // to replace (0 for a new one), icon, title, body, actions, hints and timeout, where -1 leaves
    // the duration to the desktop. The u suffix matters, as the id is an unsigned integer on the
    // bus.
    call << QCoreApplication::applicationName() << 0u << QString() << title << body << QStringList() << QVariantMap()
         << -1;
    // Queues the message without waiting for a reply, so the UI thread is not held up; the result
    // tells only whether it was queued.
    return bus.send(call);
  }
};

class SqliteObjectStoreRuntime final : public ObjectStoreRuntimeService {
 public:
  QString implementation() const override { return QStringLiteral("object store over SQLite"); }
  bool Available() const override { return true; }
};

class GrantingPermissionService final : public PermissionService {
 public:
  QString implementation() const override { return QStringLiteral("always granted"); }
  bool IsGranted(Permission) const override { return true; }
  void Request(Permission, std::function<void(bool)> answer) override {
    // The answer arrives before Request returns, so a caller must have its own state ready first.
    // An empty callback is accepted.
    if (answer) answer(true);
  }
};

class FolderSharingService final : public SharingService {
 public:
  QString implementation() const override { return QStringLiteral("QDesktopServices"); }
  bool ShareFiles(const QStringList& paths) override {
    if (paths.isEmpty()) return false;
    const QFileInfo first(paths.front());
    if (!first.exists()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(first.absolutePath()));
  }
};

class DesktopLinkLauncher final : public LinkLauncherService {
 public:
  QString implementation() const override { return QStringLiteral("QDesktopServices"); }
  bool Open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

}  // namespace

std::unique_ptr<AudioPlayerService> MakeAudioPlayerService() { return std::make_unique<QtAudioPlayerService>(); }
std::unique_ptr<ReachabilityService> MakeReachabilityService() { return std::make_unique<QtReachabilityService>(); }
std::unique_ptr<LocalizationService> MakeLocalizationService() { return std::make_unique<QtLocalizationService>(); }
std::unique_ptr<NotificationService> MakeNotificationService() { return std::make_unique<DBusNotificationService>(); }
std::unique_ptr<ObjectStoreRuntimeService> MakeObjectStoreRuntimeService() {
  return std::make_unique<SqliteObjectStoreRuntime>();
}
std::unique_ptr<PermissionService> MakePermissionService() { return std::make_unique<GrantingPermissionService>(); }
std::unique_ptr<SharingService> MakeSharingService() { return std::make_unique<FolderSharingService>(); }
std::unique_ptr<TrayService> MakeTrayService() { return MakeQtTrayService(); }
std::unique_ptr<LinkLauncherService> MakeLinkLauncherService() { return std::make_unique<DesktopLinkLauncher>(); }

}  // namespace lumaro::host
