// The timeline's data over a real offline store: the window, the minute join, the bars,
// the selected minute's values, the sessions with data and the CSV against its golden file.

#include <gtest/gtest.h>

#include <QFile>

#include "app/api/interceptors/network_logs.h"
#include "app/screens/timeline/timeline_csv.h"
#include "app/screens/timeline/timeline_data.h"
#include "app/screens/timeline/timeline_store_fixture.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/scoped_language.h"
#include "library_test_paths.h"

namespace {

using timeline::TimelineData;

// Runs TimelineData against an offline store filled from a JSON fixture with a morning and a noon
// session. The tests follow the data from the user's window of sessions through the joined minutes
// to bars, selected values, CSV rows and the exported file. Records are keyed in UTC while bars,
// selections and file names use local time, so the fixture fixes the zone at UTC+3: 09:16 in the
// store is 12:16 on screen. User 99 has no sessions and stands for the empty window.
PresetModel preset(TypeTracking type, double from, double to) {
  PresetModel p;
  TrackingModel tracking;
  tracking.typeTracking = type;
  tracking.selectedStartValue = from;
  tracking.selectedEndValue = to;
  p.trackings = {tracking, tracking, tracking};
  p.selectedColor = QColor(0xFF00BAFF);
  return p;
}

// A file that cannot be opened gives an empty string. The comparison then fails, since even a CSV
// without data holds the header.
QString golden(const char* name) {
  QFile file(QStringLiteral(LUMARO_FIXTURES_DIR "/timeline/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

class TimelineDataTest : public testing::Test {
 protected:
  QDateTime local(int day, int hour, int minute) const { return QDateTime(QDate(2026, 3, day), QTime(hour, minute)); }
  // The result is dereferenced unchecked, so the id must exist in the store. The caller gets a
  // copy, and changes to it count only after setSession.
  LocalSession session(const char* id) const { return *store.repositories.sessions->getSessionByUuid(id); }

  // Member order matters: the zone and language are set before the store is loaded, and data needs
  // both the store and the userId that load returns. POSIX zone texts reverse the sign, so "-3"
  // means UTC+3.
  lumaro::test::ScopedTimeZone zone{"<+03>-3"};
  lumaro::test::ScopedLanguage language{QStringLiteral("en")};
  lumaro::test::TimelineStore store;
  std::int64_t userId = store.load("two_sessions.json");
  TimelineData data{store.repositories, userId};
  lumaro::test::TempDir dir;
};

TEST_F(TimelineDataTest, TheWindowHoldsTheUsersSessionsOfTheLastTwoDays) {
  QStringList ids;
  for (const auto& s : data.window()) ids << s.externalSessionId;
  EXPECT_EQ(ids, QStringList({"morning", "noon"}));
  EXPECT_TRUE(TimelineData(store.repositories, 99).window().empty());
}

TEST_F(TimelineDataTest, ScoresAndStatesOfOneTickFormOneMinute) {
  const auto minutes = data.joinMinutes(data.window());
  ASSERT_EQ(minutes.size(), 11u);  // seven ticks of the morning (one only emotions), four at noon
  // Keys are microseconds and keep the seconds of the tick, so the lookup needs the exact time,
  // such as 09:16:40. A missing key throws and fails the test.
  const auto at = [&](const char* date) { return minutes.at(lumaro::test::utcMilliseconds(date) * 1000); };
  const auto joined = at("2026-03-09T09:16:40");
  EXPECT_EQ(joined.score, 55);
  EXPECT_EQ(joined.focus, 40);
  // Reverse fatigue is one divided by the fatigue, here 1 / 2.00 = 0.5. A fatigue of 0 gives 0
  // instead of a division by zero, as the next minute shows.
  EXPECT_EQ(joined.reverseFatigue, 0.5);
  const auto noFatigue = at("2026-03-09T09:17:40");
  EXPECT_EQ(noFatigue.reverseFatigue, 0);  // fatigue 0
  EXPECT_EQ(noFatigue.anger, 0);           // a missing member
  const auto onlyEmotions = at("2026-03-09T09:22:40");
  EXPECT_EQ(onlyEmotions.score, 0);
  EXPECT_EQ(onlyEmotions.focus, 38);
  EXPECT_EQ(onlyEmotions.sessionId, "morning");
  EXPECT_EQ(at("2026-03-09T09:19:40").focus, 0);  // scores only
}

TEST_F(TimelineDataTest, BarsFollowThePresetsOverTheStoredMinutes) {
  struct Case {
    const char* what;
    PresetModel preset;
    std::vector<std::pair<QDateTime, QDateTime>> bars;
  };
  // Both ends of a range count as inside. The 12:16 minute has a focus of exactly 40 and opens the
  // first bar, which ends at 12:19, where a minute with scores only has focus 0. A range of 0 to 0
  // therefore matches exactly the zeros.
  const std::vector<Case> cases = {
      {"focus runs end at the next minute out of range",
       preset(TypeTracking::focus, 40, 100),
       {{local(9, 12, 16), local(9, 12, 19)}, {local(9, 14, 5), local(9, 14, 6)}}},
      // Fatigue 0 gives a reverse fatigue of 0; the emotions-only minute (scores 0) is the
      // morning's last, so its run is cut by the change of session and dropped.
      {"reverse fatigue of 0", preset(TypeTracking::reverseFatigue, 0, 0), {{local(9, 12, 17), local(9, 12, 18)}}},
      {"heart rate of 0", preset(TypeTracking::pulse, 0, 0), {{local(9, 12, 17), local(9, 12, 18)}}},
  };
  for (const auto& c : cases) {
    const auto bars = data.getGanttChart({c.preset});
    ASSERT_EQ(bars.size(), c.bars.size()) << c.what;
    for (std::size_t i = 0; i < bars.size(); ++i) {
      EXPECT_EQ(bars[i].start, c.bars[i].first) << c.what;
      EXPECT_EQ(bars[i].end, c.bars[i].second) << c.what;
    }
  }
  EXPECT_TRUE(TimelineData(store.repositories, 99).getGanttChart({preset(TypeTracking::focus, 0, 100)}).empty());
}

TEST_F(TimelineDataTest, TheSelectedMinuteShowsTheFirstValuesOfTheWindowsSessions) {
  // This is passed in and out: a call without a time fills it with the last session of the window,
  // and it stays unset when the window is empty.
  std::optional<LocalSession> selected;
  // No selected time yet: the last session becomes selected, every text is empty.
  auto stats = data.getStatsFromLocalDb(std::nullopt, selected);
  ASSERT_TRUE(selected.has_value());
  EXPECT_EQ(selected->externalSessionId, "noon");
  EXPECT_FALSE(stats.isEmpty);
  EXPECT_TRUE(stats.score.isEmpty());
  EXPECT_FALSE(stats.session.has_value());

  // 12:16 local: scores and emotions of one tick.
  stats = data.getStatsFromLocalDb(local(9, 12, 16), selected);
  EXPECT_EQ(stats.score, "55");
  EXPECT_EQ(stats.focus, "40");
  EXPECT_EQ(stats.gravity, "1.13");
  EXPECT_EQ(stats.fatigue, "2.00");
  EXPECT_EQ(stats.reverseFatigue, "0.50");
  EXPECT_EQ(stats.heartRate, "72");
  // The session reported is the one that holds the minute, although noon was the selected one
  // before the call.
  EXPECT_EQ(stats.session->externalSessionId, "morning");

  // 12:17: fatigue 0 leaves both fatigue texts empty; the heart rate of 0 is skipped for
  // another session's first non-zero one.
  stats = data.getStatsFromLocalDb(local(9, 12, 17), selected);
  EXPECT_EQ(stats.score, "61");
  EXPECT_TRUE(stats.fatigue.isEmpty());
  EXPECT_TRUE(stats.reverseFatigue.isEmpty());
  EXPECT_TRUE(stats.heartRate.isEmpty());
  EXPECT_EQ(stats.anger, "0");
  // This record falls in the same minute as the morning's 09:17:40 tick, though at another second.
  // Each value is searched for on its own: the heart rate skips the morning's 0 and takes 95,
  // while the score keeps the morning's 61 and ignores the 12.
  store.addScore("noon", "2026-03-09T09:17:10", 12, 0, 0, 1, 0, 95);
  EXPECT_EQ(data.getStatsFromLocalDb(local(9, 12, 17), selected).heartRate, "95");
  EXPECT_EQ(data.getStatsFromLocalDb(local(9, 12, 17), selected).score, "61");

  // 12:22: only emotions.
  stats = data.getStatsFromLocalDb(local(9, 12, 22), selected);
  EXPECT_TRUE(stats.score.isEmpty());
  EXPECT_TRUE(stats.relaxation.isEmpty());
  EXPECT_EQ(stats.focus, "38");

  // An empty window.
  std::optional<LocalSession> none;
  EXPECT_TRUE(TimelineData(store.repositories, 99).getStatsFromLocalDb(local(9, 12, 16), none).isEmpty);
  EXPECT_FALSE(none.has_value());
}

TEST_F(TimelineDataTest, SessionsWithDataHaveAScoreFiveMinutesAfterTheirLocalStart) {
  // The store is queried anew on each call, so the second check sees the sessions changed in
  // between.
  auto ids = [&] {
    QStringList list;
    for (const auto& s : data.getSessionsWithData()) list << s.externalSessionId;
    return list;
  };
  EXPECT_EQ(ids(), QStringList({"morning", "noon"}));
  // Without that minute's record, or without a start time, a session is left out.
  auto noon = session("noon");
  noon.startTime.reset();
  store.repositories.sessions->setSession(noon);
  auto morning = session("morning");
  // The local start is the stored time plus this offset. Changing the offset moves the minute
  // looked up, start plus five, to one without a score.
  morning.timezoneOffset = "+02:00";
  store.repositories.sessions->setSession(morning);
  EXPECT_TRUE(ids().isEmpty());
}

TEST_F(TimelineDataTest, TheCsvOfASessionEqualsItsGoldenFile) {
  const QString text = timeline::csvText(data.getCSV(session("morning")));
  EXPECT_EQ(text, golden("morning.csv"));
  // A default session matches no records, which leaves the header row alone.
  EXPECT_EQ(timeline::csvText(data.getCSV(LocalSession{})), timeline::csvText({timeline::csvHeader()}));
  EXPECT_EQ(timeline::csvFileName(session("morning")), "2026-03-09 12-15.csv");
}

// Stands in for the save dialog: it returns a fixed answer, where nullopt means the user
// cancelled, and keeps the suggested name for the test to check.
class AnsweringChooser final : public api::SaveFileChooser {
 public:
  explicit AnsweringChooser(std::optional<QString> answer) : answer_(std::move(answer)) {}
  std::optional<QString> chooseSaveFile(const QString&, const QString& suggestedName, const QString&) override {
    suggested = suggestedName;
    return answer_;
  }
  QString suggested;

 private:
  std::optional<QString> answer_;
};

TEST_F(TimelineDataTest, TheExportIsNamedAfterItsSessionAndReportsAFailedWrite) {
  AnsweringChooser cancel(std::nullopt);
  EXPECT_EQ(data.exportCsv(cancel, session("morning")), timeline::ExportOutcome::cancelled);
  // Named after the session it holds, not after the user's last one.
  EXPECT_EQ(cancel.suggested, "2026-03-09 12-15.csv");
  // The "missing" folder is never created, so the write fails. That comes back as an error with a
  // text, while a cancelled dialog is an ordinary outcome.
  AnsweringChooser nowhere(QString::fromStdString((dir / "missing" / "x.csv").string()));
  const auto failed = data.exportCsv(nowhere, session("morning"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(failed.error().isEmpty());
  AnsweringChooser chosen(QString::fromStdString((dir / "noon.csv").string()));
  EXPECT_EQ(data.exportCsv(chosen, session("noon")), timeline::ExportOutcome::written);
  EXPECT_EQ(chosen.suggested, "2026-03-09 14-00.csv");
}

// The offset is added to the stored time: 09:15:40 with -05:30 gives 03:45:40, and without an
// offset the time stays as stored. A missing end time gives no value.
TEST_F(TimelineDataTest, SessionTimesAreTheStoredWallClockMovedByTheOffset) {
  EXPECT_EQ(timeline::sessionStart(session("morning")), QDateTime(QDate(2026, 3, 9), QTime(12, 15, 40)));
  EXPECT_EQ(timeline::sessionEnd(session("morning")), QDateTime(QDate(2026, 3, 9), QTime(13, 2, 10)));
  EXPECT_FALSE(timeline::sessionEnd(session("noon")).has_value());
  EXPECT_EQ(timeline::localSessionTime(QStringLiteral("2026-03-09T09:15:40.000"), std::nullopt),
            QDateTime(QDate(2026, 3, 9), QTime(9, 15, 40)));
  EXPECT_EQ(timeline::localSessionTime(QStringLiteral("2026-03-09T09:15:40"), QStringLiteral("-05:30")),
            QDateTime(QDate(2026, 3, 9), QTime(3, 45, 40)));
  // This goes the other way, from local time to the UTC text of the stored records: 12:20:40 at
  // UTC+3 becomes 09:20, with the seconds cut off.
  EXPECT_EQ(timeline::minutePrefix(QDateTime(QDate(2026, 3, 9), QTime(12, 20, 40))), "2026-03-09T09:20");
}

}  // namespace
