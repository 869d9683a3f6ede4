#pragma once

// The pop-ups that tell the user of a newer application or firmware version. Both are
// dark sheets that close only through their own buttons (never on a tap outside or a
// drag). Versions are compared as texts for equality only. UI thread only.

#include <QString>
#include <QWidget>

namespace app {
class UrlLauncher;
}

// The addresses the update pop-ups open. They are settings (QSettings, group "updates":
// "downloadsHost", "androidStoreUrl", "iosStoreUrl"); the downloads page is the host's
// "/downloads". Only https addresses open.
struct UpdateLinks {
  QString downloadsHost;
  QString androidStoreUrl;
  QString iosStoreUrl;

  static UpdateLinks fromSettings();
  QString downloadsPage() const;
};

class UpdatePopUpFrame : public QWidget {
  Q_OBJECT

 public:
  // The dark card with `title` and the close button; `body` goes below the header.
  UpdatePopUpFrame(const QString& title, QWidget* body, QWidget* parent = nullptr);
  QWidget* closeButton() const { return close_; }

 private:
  QWidget* close_ = nullptr;
};

// Opens the update pop-up; returns at once. `launcher` opens the downloads page (the
// desktop's browser when null).
void showUpdateAvailablePopUp(const QWidget* context, const QString& currentAppVersion,
                              const QString& currentFirmwareVersion, const QString& latestAppVersion,
                              const QString& latestFirmwareVersion, app::UrlLauncher* launcher = nullptr);

// Opens the firmware pop-up with its steps and the store links; returns at once.
void showUpdateFirmwarePopUp(const QWidget* context, const QString& latestFirmwareVersion,
                             app::UrlLauncher* launcher = nullptr);

// The download button's action: asks the browser for the downloads page, then goes back
// one route whether or not the page could be opened.
void onUpdateAppClick(app::UrlLauncher* launcher = nullptr);
