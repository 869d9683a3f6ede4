#pragma once

// A real offline store in a temporary folder, registered in the service container and
// filled from a small JSON fixture of sessions, score records and emotion states (dates
// are UTC wall-clock texts; a record's tick is its date). The store's wall clock stands
// at the fixture's "now". Used by the timeline's tables, its road and its benchmark.

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "app/di/get_it.h"
#include "app/objectbox/local_providers.h"
#include "app/objectbox/token_sealer.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/event_drain.h"
#include "app/support/kit_fixture.h"
#include "app/utils/instant.h"
#include "library_test_paths.h"
#include "support/temp_dir.h"

namespace lumaro::test {

inline std::int64_t utcMilliseconds(const QString& text) {
  QDateTime time = QDateTime::fromString(text, Qt::ISODate);
  time.setTimeSpec(Qt::UTC);
  return time.toMSecsSinceEpoch();
}

class TimelineStore {
 public:
  TimelineStore() {
    getIt.resetForTesting();
    registerOfflineStore(getIt, dir_ / "db", [] { return objectbox::makeTokenSealer(QByteArray(32, 'k')); });
    getIt.get<StoreService>()->init();
    repositories = {getIt.get<LocalSessionRepository>(), getIt.get<LocalNfbRepository>(),
                    getIt.get<LocalStateRepository>(), getIt.get<LocalOtherRequestRepository>()};
  }
  ~TimelineStore() {
    repositories = {};
    app::setWallClock({});
    getIt.resetForTesting();
  }
  TimelineStore(const TimelineStore&) = delete;
  TimelineStore& operator=(const TimelineStore&) = delete;

  void setNow(std::int64_t milliseconds) {
    app::setWallClock([milliseconds] { return app::Instant(std::chrono::milliseconds(milliseconds)); });
  }

  // Loads tests/fixtures/timeline/<name>; gives its user id.
  std::int64_t load(const std::string& name) {
    QFile file(QString::fromStdString(std::string(LUMARO_FIXTURES_DIR) + "/timeline/" + name));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture " + name);
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    setNow(utcMilliseconds(root["now"].toString()));
    for (const auto& value : root["sessions"].toArray()) {
      const QJsonObject s = value.toObject();
      LocalSession session;
      session.externalSessionId = s["externalSessionId"].toString();
      session.userId = s["userId"].toInteger();
      if (s.contains("startTime")) session.startTime = s["startTime"].toString();
      if (s.contains("endTime")) session.endTime = s["endTime"].toString();
      if (s.contains("timezoneOffset")) session.timezoneOffset = s["timezoneOffset"].toString();
      session.startTimestamp = utcMilliseconds(s["startTimestamp"].toString());
      repositories.sessions->setSession(session);
    }
    for (const auto& value : root["nfbs"].toArray()) {
      const QJsonObject n = value.toObject();
      addScore(n["session"].toString(), n["date"].toString(), n["score"].toInteger(), n["relaxation"].toDouble(),
               n["concentration"].toDouble(), n["fatigue"].toDouble(), n["gravity"].toDouble(),
               n["heartRate"].toDouble());
    }
    for (const auto& value : root["states"].toArray()) {
      const QJsonObject s = value.toObject();
      addState(s["session"].toString(), s["date"].toString(),
               QString::fromUtf8(QJsonDocument(s["states"].toObject()).toJson(QJsonDocument::Compact)));
    }
    return root["userId"].toInteger();
  }

  void addScore(const QString& session, const QString& date, std::int64_t score, double relaxation,
                double concentration, double fatigue, double gravity, double heartRate) {
    LocalNfb nfb;
    nfb.externalSessionId = session;
    nfb.date = date;
    nfb.microTime = utcMilliseconds(date) * 1000;
    nfb.score = score;
    nfb.relaxationScore = relaxation;
    nfb.concentrationScore = concentration;
    nfb.fatigueScore = fatigue;
    nfb.gravityScore = gravity;
    nfb.heartRateM = heartRate;
    repositories.nfbs->setNfb(nfb);
  }

  void addState(const QString& session, const QString& date, const QString& states) {
    LocalState state;
    state.externalSessionId = session;
    state.date = date;
    state.microTime = utcMilliseconds(date) * 1000;
    state.type = QStringLiteral("EMOTION");
    state.states = states;
    repositories.states->setState(state);
  }

  OfflineRepositories repositories;

 private:
  TempDir dir_;
};

// The timeline card's offscreen tests: the kit's scheduler and language, a fixed zone three
// hours east of UTC and the store filled from two_sessions.json.
class TimelineScreenFixture : public KitFixture {
 protected:
  // A local time of the fixture's Monday.
  QDateTime local(int hour, int minute) const { return QDateTime(QDate(2026, 3, 9), QTime(hour, minute)); }

  ScopedTimeZone zone{"<+03>-3"};
  TimelineStore store;
  std::int64_t userId = store.load("two_sessions.json");
};

}  // namespace lumaro::test
