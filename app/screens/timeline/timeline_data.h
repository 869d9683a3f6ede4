#pragma once

// The timeline's data over the offline store: the user's sessions of the last 48 hours
// (the store's wall clock), their score and emotion records joined minute by minute, the
// values of one selected minute, the sessions the card steps through and the CSV of one
// session. Everything runs synchronously on the UI thread; store errors reach the caller.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <vector>

#include "app/objectbox/local_repositories.h"
#include "app/screens/timeline/timeline_bars.h"

namespace api {
class SaveFileChooser;
}

namespace timeline {

// The texts of one minute, as the stats grid and the CSV rows show them. An empty text
// means that there is no value. `isEmpty` is true only when the window holds no session.
struct _Stats {
  std::optional<LocalSession> session;
  QString score, focus, chill, stress, selfControl, anger, relaxation, concentration, fatigue, reverseFatigue, gravity,
      heartRate;
  bool isEmpty = false;
  bool operator==(const _Stats&) const = default;
};

// The text of a tracked type's value in the record.
const QString& textOf(const _Stats& stats, TypeTracking type);

// A stored wall-clock text ("2026-03-09T09:15:40", fractions allowed) read as local time
// and moved by a "+HH:mm" / "-HH:mm" offset (none or an unreadable one moves nothing).
// Nothing when the text is missing or unreadable.
std::optional<QDateTime> localSessionTime(const std::optional<QString>& wallClock,
                                          const std::optional<QString>& timezoneOffset);
// The session's local start and end.
std::optional<QDateTime> sessionStart(const LocalSession& session);
std::optional<QDateTime> sessionEnd(const LocalSession& session);

// The date-time in UTC written "yyyy-MM-ddTHH:mm": the start of the `date` texts of the
// records of that minute.
QString minutePrefix(const QDateTime& dateTime);

// The file name proposed for a session's CSV: its start as local time, "yyyy-MM-dd HH-mm.csv".
QString csvFileName(const LocalSession& session);

// What an export did: written, or cancelled by the user.
enum class ExportOutcome { written, cancelled };

class TimelineData {
 public:
  // The repositories of the offline store (sessions, scores and states are read).
  TimelineData(OfflineRepositories repositories, std::int64_t userId);

  std::int64_t userId() const { return userId_; }

  // The user's sessions that started within the last 48 hours, in store order.
  std::vector<LocalSession> window() const;

  // The minutes of the sessions keyed by their tick (microseconds since the epoch): the
  // score records first, then the emotion records merged into the same tick or added
  // with zero scores.
  std::map<std::int64_t, _StatsDouble> joinMinutes(const std::vector<LocalSession>& sessions) const;

  // The chart bars of the window for the presets (lane = position of the preset).
  std::vector<TimelineBar> getGanttChart(const std::vector<PresetModel>& presets) const;

  // The values of the selected minute across the window's sessions. When `selectedSession`
  // is empty the window's last session becomes selected. Without a selected time every
  // text is empty; with an empty window `isEmpty` is set.
  _Stats getStatsFromLocalDb(const std::optional<QDateTime>& selectedTime,
                             std::optional<LocalSession>& selectedSession) const;

  // The window's sessions that have a score record five minutes after their local start.
  std::vector<LocalSession> getSessionsWithData() const;

  // The CSV rows of a session: the header, then one row per minute in time order.
  std::vector<QStringList> getCSV(const LocalSession& session) const;

  // Asks `chooser` for a file (named after `session`) and writes the session's CSV there,
  // replacing what is there. Gives the write's failure text.
  std::expected<ExportOutcome, QString> exportCsv(api::SaveFileChooser& chooser, const LocalSession& session) const;

 private:
  OfflineRepositories repositories_;
  std::int64_t userId_;
};

}  // namespace timeline
