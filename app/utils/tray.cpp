/*
 * Shows a session's state through a tray service. initTray creates the icon, watches its events
 * and builds the menu from the session's getters, while a separate timer rewrites the title. The
 * menu, title and removal depend on shown_, so they do nothing until Create has succeeded. The
 * event and menu callbacks hold a weak reference to alive_ and do nothing once the destructor has
 * cleared it.
 */
#include "app/utils/tray.h"

#include <chrono>
#include <cmath>

#include "app/constants/asset_bundle.h"
#include "app/constants/tray_icon.h"
#include "app/generated/l10n.h"
#include "app/models/tracking/type_tracking.h"
#include "app/utils/host_services.h"
#include "app/utils/scheduler.h"
#include "app/utils/time_uuid.h"

namespace {

lumaro::platform::TrayService* trayOverride_ = nullptr;
std::function<void()> windowCloser_;

QString quitText() {
  try {
    return S::current().tray_quit_app();
  } catch (const std::logic_error&) {
    return QStringLiteral("Quit app");  // no language loaded yet
  }
}

}  // namespace

lumaro::platform::TrayService* appTray() {
  return trayOverride_ ? trayOverride_ : hostService<lumaro::platform::TrayService>();
}

void setAppTray(lumaro::platform::TrayService* tray) { trayOverride_ = tray; }

void closeAppWindow() {
  if (windowCloser_) windowCloser_();
}

void setAppWindowCloser(std::function<void()> closer) { windowCloser_ = std::move(closer); }

QString SystemTray::iconPath() { return AssetBundle::resolve(Assets::trayIconIco); }

SystemTray::SystemTray(Session session, lumaro::platform::TrayService* tray)
    : session_(std::move(session)), tray_(tray ? tray : appTray()) {}

// The flag is cleared before resetTray, so an event or menu callback that arrives during removal
// is ignored.
SystemTray::~SystemTray() {
  *alive_ = false;
  resetTray();
}

void SystemTray::initTray() {
  if (!tray_) return;
  shown_ = tray_->Create(app::newTimeUuid(), QString(), iconPath(), kToolTip);
  events_ = tray_->Watch([this, alive = std::weak_ptr<bool>(alive_)](const QString& event) {
    auto held = alive.lock();
    // Both tests count: lock() fails once the object is gone, and the flag is false while its
    // destructor runs.
    if (!held || !*held) return;
    if (event == QStringLiteral("click") && shown_) tray_->PopUpMenu();
  });
  buildTrayMenu();
}

void SystemTray::buildTrayMenu() {
  if (!tray_ || !shown_) return;
  using Item = lumaro::platform::TrayMenuItem;
  std::vector<Item> items;
  items.push_back({.text = QStringLiteral("Lumaro BCI ") + session_.appVersion(), .enabled = false, .chosen = {}});
  // Only state 1 adds the device line; a name of "Band" at 80 reads "Band 80%".
  if (session_.connectionState() == 1) {
    items.push_back(
        {.text = session_.deviceName() + QLatin1Char(' ') + QString::number(session_.batteryLevel()) + QLatin1Char('%'),
         .enabled = false,
         .chosen = {}});
  }
  items.push_back({.kind = Item::Kind::separator, .text = {}});
  items.push_back({.text = quitText(), .enabled = true, .chosen = [this, alive = std::weak_ptr<bool>(alive_)] {
                     auto held = alive.lock();
                     if (held && *held) quit();
                   }});
  tray_->SetMenu(std::move(items));
}

void SystemTray::resetTray() {
  // Clearing shown_ at the end makes a repeated call skip Remove, as when the destructor follows
  // an explicit reset.
  trayUpdateTimer_.cancel();
  events_.reset();
  if (tray_ && shown_) tray_->Remove();
  shown_ = false;
}

void SystemTray::initTrayUpdateTimer() {
  if (trayUpdateTimer_.active()) return;
  // Capturing plain this is enough here, because the destructor cancels this subscription through
  // resetTray.
  trayUpdateTimer_ = appScheduler().callEvery(std::chrono::seconds(1), [this] {
    const double value = session_.cognitiveValue();
    // NaN or infinity has no rounded integer, so the previous title stays; 71.6 would show as 72
    // and the unit.
    if (!std::isfinite(value)) return;
    const QString title = QString::number(static_cast<long long>(std::llround(value))) +
                          TypeTrackingExtension::unitOfMeasurement(TypeTracking::cognitive);
    if (tray_ && shown_) tray_->SetTitle(title);
  });
}

void SystemTray::quit() {
  // The closer is copied so that the disconnect callback uses nothing of this object, which may be
  // gone by then.
  auto close = session_.closeWindow;
  if (!session_.disconnectDevice) {
    if (close) close();
    return;
  }
  session_.disconnectDevice([close] {
    if (close) close();
  });
}
