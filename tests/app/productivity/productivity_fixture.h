#pragma once

// The productivity holders on the manual clock: the real ProductivityBloc over a
// recording work-rest facade, the real ProdTimerBloc, a fake device session whose
// session has a fixed identifier, and the desktop's toasts recorded. The wall clock
// stands at `now` (local time of a fixed zone, UTC+3).

#include <gtest/gtest.h>

#include <QDateTime>

#include <chrono>
#include <memory>

#include "app/bloc/productivity/productivity_blocs.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/manual_scheduler.h"
#include "app/support/scoped_language.h"
#include "app/utils/local_notification.h"

namespace lumaro::test {

// A device session that names itself without a library.
class NamedSession final : public Session {
 public:
  explicit NamedSession(QString id) : id_(std::move(id)) {}
  QString uuid() const override { return id_; }

 private:
  QString id_;
};

inline app::Instant localInstant(int year, int month, int day, int hour, int minute, int second = 0,
                                 int microseconds = 0) {
  const QDateTime local(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
  return app::Instant(std::chrono::milliseconds(local.toMSecsSinceEpoch())) + std::chrono::microseconds(microseconds);
}

struct WithManualScheduler : testing::Test {
  ManualScheduler scheduler;
};

// `Base` provides the manual `scheduler`.
template <typename Base = WithManualScheduler>
class ProductivityFixtureOn : public Base {
 protected:
  ProductivityFixtureOn() {
    app::setWallClock([this] { return now; });
    LocalNotificationService::setInstance(std::make_shared<LocalNotificationService>(toasts));
    device->connected = true;
    device->currentSession = std::make_shared<NamedSession>(QStringLiteral("session-1"));
  }
  ~ProductivityFixtureOn() override {
    device->productivityTimer.cancel();
    LocalNotificationService::setInstance(nullptr);
    app::setWallClock({});
  }

  // Statistics as the backend sends them, loaded into the holder.
  void loadStats(api::WorkRestCycleStatsData data, bool offlinePeriod = false) {
    api->stats = data;
    productivity->add(
        ProductivityGetStatsEvent{offlinePeriod ? std::optional(now - std::chrono::hours(24 * 6)) : std::nullopt});
  }
  void advance(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      now += std::chrono::seconds(1);
      this->scheduler.advance(std::chrono::seconds(1));
    }
  }
  std::vector<QString> toastBodies() const {
    std::vector<QString> bodies;
    for (const Toast& toast : toasts->shown) bodies.push_back(toast.body);
    return bodies;
  }

  ScopedTimeZone zone{"<+03>-3"};
  ScopedLanguage language{QStringLiteral("en")};
  app::Instant now = localInstant(2025, 3, 14, 9, 30);
  std::shared_ptr<FakeToastFacility> toasts = std::make_shared<FakeToastFacility>();
  std::shared_ptr<FakeApiService> api = std::make_shared<FakeApiService>();
  std::shared_ptr<ProductivityBloc> productivity = std::make_shared<ProductivityBloc>(api);
  std::shared_ptr<ProdTimerBloc> timer = std::make_shared<ProdTimerBloc>();
  std::shared_ptr<FakeDeviceScreenBloc> device = std::make_shared<FakeDeviceScreenBloc>();
};

using ProductivityFixture = ProductivityFixtureOn<>;

}  // namespace lumaro::test
