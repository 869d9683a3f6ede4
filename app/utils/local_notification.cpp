/*
 * Carries a toast from a free function to the desktop: showBciLocalNotification looks up the
 * process-wide service, builds the toast and gives it to that service's facility, which passes it
 * to the host. setInstance has to run first, because until then toasts are dropped.
 */
#include "app/utils/local_notification.h"

#include <QUuid>

#include "host/platform_services.h"

void DesktopToastFacility::setup(const QString& applicationName, AsyncDone done) {
  applicationName_ = applicationName;
  if (!service_) qInfo("No desktop notification service: toasts will not be shown");
  complete(done);
}

void DesktopToastFacility::show(const Toast& toast) {
  // Only title and body reach the host; the id, subtitle and silent flag stop here.
  if (!service_ || !service_->Show(toast.title, toast.body)) qDebug("A toast could not be shown");
}

namespace {
// Returned by reference so that setInstance can replace the pointer that instance() reads.
std::shared_ptr<LocalNotificationService>& current() {
  static std::shared_ptr<LocalNotificationService> service;
  return service;
}
}  // namespace

LocalNotificationService::LocalNotificationService(std::shared_ptr<ToastFacility> facility)
    : facility_(std::move(facility)) {}

void LocalNotificationService::setup(AsyncDone done) { facility_->initialize(std::move(done)); }

LocalNotificationService* LocalNotificationService::instance() { return current().get(); }

void LocalNotificationService::setInstance(std::shared_ptr<LocalNotificationService> service) {
  current() = std::move(service);
}

void showBciLocalNotification(const QString& text) {
  auto* service = LocalNotificationService::instance();
  if (!service) return;
  Toast toast{QUuid::createUuid().toString(QUuid::WithoutBraces), QString::fromLatin1(kToastTitle), QString(), text};
  service->facility()->show(toast);
}
