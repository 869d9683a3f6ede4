#pragma once

// The log-out sequence of the settings menu, and the start over at the start screen that
// ends it and the account deletion. UI thread only.

#include <QWidget>

#include <memory>

#include "app/core/async_done.h"

class LocalOtherRequestRepository;
namespace api {
class LocalStorageService;
}

// What the log-out clears besides the holders; a step whose service is empty is skipped.
struct LogOutServices {
  std::shared_ptr<LocalOtherRequestRepository> otherRequests;
  std::shared_ptr<api::LocalStorageService> storage;
};

// In order: marks every queued other-request of the offline store delivered (so it is
// never sent), drops the stored tokens (both through `services`), clears the session caches (which replaces the
// device holder), then brings the account holder and the statistics holder back to
// their start values. The holders are read above `context` when it is called. Every step
// is guarded and logged; a failed step never stops the next, and `done` always runs.
void logOut(const QWidget* context, const LogOutServices& services, AsyncDone done);

// Nothing of the previous user stays for the next: the account holder and the
// statistics holder found above `context` return to their start values.
void forgetPreviousUser(const QWidget* context);

// Makes the start screen the only route.
void startOverAtStartScreen();
