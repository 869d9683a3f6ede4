#pragma once

// The device session's icon in the desktop's notification area. While a headset is
// connected the icon shows; its tooltip names the application, its menu shows the
// application's version, the device with its charge and "Quit app", and once the
// productivity baselines are known its title follows the cognitive score each second.
// Where the desktop has no tray the calls go nowhere and the session goes on.
// UI thread only; the title timer runs on appScheduler().

#include <QString>

#include <functional>
#include <memory>

#include "app/core/subscription.h"
#include "host/platform_services.h"

// The tray service the application uses: the host's, unless a test put another in its
// place (nullptr restores the host's). Null when neither exists.
lumaro::platform::TrayService* appTray();
void setAppTray(lumaro::platform::TrayService* tray);

// Closes the application's window as the user's close button does, which ends the
// application. Nothing until the module's entry set the closer.
void closeAppWindow();
void setAppWindowCloser(std::function<void()> closer);

class SystemTray {
 public:
  // What the tray reads from the device session, at the time it needs it.
  struct Session {
    std::function<QString()> appVersion;
    // 1 while a device is connected.
    std::function<int()> connectionState;
    std::function<QString()> deviceName;
    // Percent; 0 before the first battery report.
    std::function<int()> batteryLevel;
    // The current cognitive score in percent.
    std::function<double()> cognitiveValue;
    // Disconnects the device and then calls its argument.
    std::function<void(std::function<void()> disconnected)> disconnectDevice;
    // Ends the application (closeAppWindow in the product).
    std::function<void()> closeWindow = closeAppWindow;
  };

  // "assets/svg/tray_icon_ico.ico", resolved in the installed asset bundle.
  static QString iconPath();
  static inline const QString kToolTip = QStringLiteral("Lumaro BCI");

  // Over `tray`, or over appTray() when none is given. Nothing is shown yet.
  explicit SystemTray(Session session, lumaro::platform::TrayService* tray = nullptr);
  // Removes an icon it still shows and stops its title timer.
  ~SystemTray();
  SystemTray(const SystemTray&) = delete;
  SystemTray& operator=(const SystemTray&) = delete;

  // Shows the icon under a new version-1 id, pops its menu up on "click" and builds
  // the menu.
  void initTray();
  // A new menu from the session's current values: "Lumaro BCI <version>", the device
  // with its charge while connected, a separator, "Quit app". Nothing without an icon.
  void buildTrayMenu();
  // Stops the title timer and removes the icon.
  void resetTray();
  // Starts the 1 s title timer unless it runs: each tick sets the title to the
  // cognitive score, rounded, followed by "%".
  void initTrayUpdateTimer();

  bool isShown() const { return shown_; }
  bool isTitleTimerRunning() const { return trayUpdateTimer_.active(); }

 private:
  void quit();

  Session session_;
  lumaro::platform::TrayService* tray_;
  bool shown_ = false;
  lumaro::platform::Registration events_;
  Subscription trayUpdateTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
