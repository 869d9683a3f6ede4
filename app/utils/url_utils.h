#pragma once

#include <stdexcept>

#include <QString>
#include <QUrl>

namespace app {

// Opens addresses in the user's external browser.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // True when the platform reports that the address was handed to the browser.
  virtual bool openUrl(const QUrl& url) = 0;
};

// The desktop's browser, through QDesktopServices.
class DesktopUrlLauncher final : public UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override;
};

// The process's launcher (the desktop's browser).
UrlLauncher& defaultUrlLauncher();

// A failure to open an address; the message is "Could not launch " and the address.
class LaunchException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens the address in the external browser. Only absolute https addresses with a host
// are opened; any other address is refused and logged. Throws LaunchException
// ("Could not launch <address>") when the address is refused or the platform fails to
// open it.
void launchInBrowser(const QString& address, UrlLauncher& launcher = defaultUrlLauncher());

}  // namespace app
