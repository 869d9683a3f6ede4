/*
 * Checks an address and hands it to a launcher. A refused address and a launcher that returns
 * false end in the same exception text; only the refusal is logged here.
 */
#include "app/utils/url_utils.h"

#include <QDesktopServices>

#include "my_logger/my_logger.h"

namespace app {
namespace {

bool IsOpenable(const QUrl& url) {
  return url.isValid() && !url.isRelative() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace

bool DesktopUrlLauncher::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

UrlLauncher& defaultUrlLauncher() {
  static DesktopUrlLauncher launcher;
  return launcher;
}

void launchInBrowser(const QString& address, UrlLauncher& launcher) {
  // Strict mode makes a malformed address invalid, where tolerant parsing would try to repair it.
  const QUrl url(address, QUrl::StrictMode);
  if (!IsOpenable(url)) {
    my_logger::MyLogger::log(QStringLiteral("url_utils"), my_logger::DataLogType::ERRORS,
                             QStringLiteral("launchInBrowser"),
                             QStringLiteral("Refused to open a link that is not an https address: ") + address,
                             my_logger::LogLevel::WARNING);
    throw LaunchException(("Could not launch " + address).toStdString());
  }
  if (!launcher.openUrl(url)) {
    throw LaunchException(("Could not launch " + address).toStdString());
  }
}

}  // namespace app
