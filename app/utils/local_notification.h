#pragma once

// Desktop toasts: showBciLocalNotification is the one way the application shows one.
// Each toast has a new random version-4 UUID, the title "Lumaro BCI", an empty subtitle
// and the given body; it is not silent and has no actions. Showing never waits, and a
// toast the desktop cannot show is lost without telling the caller. UI thread only.

#include <QString>

#include <memory>

#include "app/core/async_done.h"

namespace lumaro::platform {
class NotificationService;
}

struct Toast {
  QString id;
  QString title;
  QString subtitle;
  QString body;
  bool silent = false;
};

// The desktop's toast facility.
class ToastFacility {
 public:
  virtual ~ToastFacility() = default;
  // Initialises the local-notification side.
  virtual void initialize(AsyncDone done) = 0;
  // Sets the facility up under the application's name.
  virtual void setup(const QString& applicationName, AsyncDone done) = 0;
  // Hands the toast over and returns at once.
  virtual void show(const Toast& toast) = 0;
};

// Toasts through the host's notification service (the desktop's notification service on
// D-Bus); without one, toasts are lost.
class DesktopToastFacility final : public ToastFacility {
 public:
  explicit DesktopToastFacility(lumaro::platform::NotificationService* service) : service_(service) {}
  void initialize(AsyncDone done) override { complete(done); }
  void setup(const QString& applicationName, AsyncDone done) override;
  void show(const Toast& toast) override;

 private:
  lumaro::platform::NotificationService* service_;
  QString applicationName_;
};

// Holds the facility that toasts go through; made and set up at start.
class LocalNotificationService {
 public:
  explicit LocalNotificationService(std::shared_ptr<ToastFacility> facility);
  void setup(AsyncDone done = {});
  const std::shared_ptr<ToastFacility>& facility() const { return facility_; }

  // The service toasts go through; none until start-up made one (toasts are lost then).
  static LocalNotificationService* instance();
  static void setInstance(std::shared_ptr<LocalNotificationService> service);

 private:
  std::shared_ptr<ToastFacility> facility_;
};

// The toast's title.
inline constexpr auto kToastTitle = "Lumaro BCI";

void showBciLocalNotification(const QString& text);
