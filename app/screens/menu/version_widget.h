#pragma once

// The last line of the settings menu: the application and core library versions, a copy
// of both on a tap, and the hidden entry to the experimental settings (three quick taps
// on the application version). UI thread only.

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

#include "app/core/subscription.h"

class QLabel;

// Runs an action at the end of a counting window that begins with the first pointer-down
// on its child, when that window held at least `taps` pointer-downs; more pointer-downs
// in the same window do not run it twice. The window runs on appScheduler().
class MultipleTapDetector : public QWidget {
  Q_OBJECT

 public:
  MultipleTapDetector(QWidget* child, std::function<void()> onTap, int taps = 3,
                      std::chrono::milliseconds window = std::chrono::milliseconds(600), QWidget* parent = nullptr);

  int count() const { return count_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void _startTimer();

  std::function<void()> onTap_;
  int taps_;
  std::chrono::milliseconds window_;
  int count_ = 0;
  Subscription timer_;
};

// The core library's version text is "{version}-{commit} ({build type} - {build time})".
namespace VersionText {
// "Core version: " and the text up to its first "-" (the whole text without one).
QString coreVersion(const QString& sdkVersion);
// The commit: after the first "-" up to the next blank; empty without a "-".
QString coreCommit(const QString& sdkVersion);
// "App version: {app} Core version: {sdk}", the line a tap copies.
QString copiedLine(const QString& appVersion, const QString& sdkVersion);
}  // namespace VersionText

// Opens the experimental settings sheet for `context`. By default it pushes the
// experimental settings as a page (menu_flow.h); the screen's own opener replaces it at
// registration.
void setExperimentalSettingsOpener(std::function<void(const QWidget*)> opener);
void openExperimentalSettings(const QWidget* context);

// When first shown, reads the versions from the device session found above it and asks
// the experimental holder to load the stored switches.
class VersionWidget : public QWidget {
  Q_OBJECT

 public:
  explicit VersionWidget(QWidget* parent = nullptr);

  QLabel* appVersionLabel() const { return app_; }
  QLabel* coreVersionLabel() const { return core_; }
  MultipleTapDetector* tapDetector() const { return detector_; }
  // Copies the two versions to the clipboard (what a tap on the core version does).
  void copyVersions();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  QLabel* app_ = nullptr;
  QLabel* core_ = nullptr;
  MultipleTapDetector* detector_ = nullptr;
  QString appVersion_;
  QString sdkVersion_;
  bool started_ = false;
};
