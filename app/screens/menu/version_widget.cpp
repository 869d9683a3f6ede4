/*
 * Shows the two version texts and handles taps on each in its own way. Presses on the application
 * version go to a detector wrapped round its label, which counts them and calls
 * openExperimentalSettings when a window ends with enough. Releases on the core version arrive
 * through an event filter and copy both versions. The labels hold only their prefixes until the
 * first show finds a device session above the widget.
 */
#include "app/screens/menu/version_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/experimental/experimental_bloc.h"
#include "app/component_library/kit_label.h"
#include "app/gui/widget_scope.h"
#include "app/screens/menu/menu_flow.h"
#include "app/theme/app_typography.h"
#include "app/utils/scheduler.h"

MultipleTapDetector::MultipleTapDetector(QWidget* child, std::function<void()> onTap, int taps,
                                         std::chrono::milliseconds window, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), taps_(taps), window_(window) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  child->setParent(this);
  // Pointer-downs anywhere on the child reach the detector.
  child->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(child);
}

void MultipleTapDetector::mousePressEvent(QMouseEvent* event) {
  // The window opens with the first press and later presses do not extend it. With three taps and
  // 600 ms, presses at 0, 500, 700 and 800 ms fall into two windows of two, and neither runs the
  // action.
  if (!timer_.active()) _startTimer();
  ++count_;
  event->accept();
}

void MultipleTapDetector::_startTimer() {
  timer_ = appScheduler().callAfter(window_, [this] {
    // The result is taken before the count is cleared, and the action runs last, so it finds the
    // detector ready for a new window.
    const bool reached = count_ >= taps_;
    timer_ = Subscription();
    count_ = 0;
    if (reached && onTap_) onTap_();
  });
}

namespace VersionText {

QString coreVersion(const QString& sdkVersion) {
  const qsizetype dash = sdkVersion.indexOf(u'-');
  return QStringLiteral("Core version: ") + (dash < 0 ? sdkVersion : sdkVersion.left(dash));
}

// For "1.2-ab3 (x - y)" the first dash is at 3 and the rest is "ab3 (x - y)"; its first blank is
// at 3, which leaves "ab3". The later dash plays no part.
QString coreCommit(const QString& sdkVersion) {
  const qsizetype dash = sdkVersion.indexOf(u'-');
  if (dash < 0) return {};
  const QString rest = sdkVersion.mid(dash + 1);
  const qsizetype blank = rest.indexOf(u' ');
  return blank < 0 ? rest : rest.left(blank);
}

// Takes the core text whole, with its commit and build part, unlike the label.
QString copiedLine(const QString& appVersion, const QString& sdkVersion) {
  return QStringLiteral("App version: ") + appVersion + QStringLiteral(" Core version: ") + sdkVersion;
}

}  // namespace VersionText

namespace {

// A local static is built on first use, so an opener can be registered even while other globals
// are being initialised.
std::function<void(const QWidget*)>& experimentalOpener() {
  static std::function<void(const QWidget*)> opener;
  return opener;
}

}  // namespace

void setExperimentalSettingsOpener(std::function<void(const QWidget*)> opener) {
  experimentalOpener() = std::move(opener);
}

void openExperimentalSettings(const QWidget* context) {
  if (experimentalOpener()) return experimentalOpener()(context);
  menu_flow::goToExperimentalSettings();
}

VersionWidget::VersionWidget(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 0, 20, 4);
  // Created without a parent because the detector below takes the label over.
  app_ = kitLabel(QStringLiteral("App version: v"), AppTypography::captionBig(), Qt::white, nullptr);
  app_->setWordWrap(false);
  app_->setMargin(8);  // the label's own margin: its contents margins are reset at show
  detector_ = new MultipleTapDetector(
      app_, [this] { openExperimentalSettings(this); }, 3, std::chrono::milliseconds(600), this);
  row->addWidget(detector_);
  row->addStretch(1);
  core_ = kitLabel(QStringLiteral("Core version: "), AppTypography::captionBig(), Qt::white, this);
  core_->setWordWrap(false);
  core_->setMargin(8);
  core_->installEventFilter(this);
  row->addWidget(core_);
}

void VersionWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  // The holders are read once, when the line is first in place under the scopes.
  started_ = true;
  if (auto experimental = maybeReadProvided<ExperimentalBloc>(this)) experimental->getExperimentalSetting();
  refresh();
}

void VersionWidget::refresh() {
  auto device = maybeReadProvided<DeviceScreenBloc>(this);
  // Without a session the stored strings stay empty, and a copy then holds just the two prefixes.
  if (!device) return;
  appVersion_ = device->appVersion();
  sdkVersion_ = device->sdkVersion();
  app_->setText(QStringLiteral("App version: v") + appVersion_);
  core_->setText(VersionText::coreVersion(sdkVersion_));
  core_->setToolTip(VersionText::coreCommit(sdkVersion_));
}

void VersionWidget::copyVersions() {
  QApplication::clipboard()->setText(VersionText::copiedLine(appVersion_, sdkVersion_));
}

bool VersionWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == core_ && event->type() == QEvent::MouseButtonRelease) {
    copyVersions();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
