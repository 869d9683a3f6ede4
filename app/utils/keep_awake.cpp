/*
 * Asks the desktop's screen saver over the session bus to hold off, without blocking the UI
 * thread. A missing bus or an error reply is only logged, and `done` completes on those paths just
 * as it does on success.
 */
#include "app/utils/keep_awake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

void ScreenSaverInhibitor::enable(AsyncDone done) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    qInfo("Keep-awake: no session bus, the display may go to sleep");
    return complete(done);
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
  call << QStringLiteral("Lumaro BCI") << QStringLiteral("Measuring");
  // The reply has 5 seconds; after that the watcher finishes with an error and takes the log
  // branch.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, done](QDBusPendingCallWatcher* finished) {
    QDBusPendingReply<quint32> reply = *finished;
    if (reply.isError()) {
      qInfo("Keep-awake: the screen saver did not answer (%s), the display may go to sleep",
            qUtf8Printable(reply.error().message()));
    } else {
      cookie_ = reply.value();
    }
    finished->deleteLater();
    complete(done);
  });
}
