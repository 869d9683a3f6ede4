/*
 * Reads a user's recent sessions from the offline repositories and shapes them for the timeline:
 * bars for the chart, texts for one chosen minute, the sessions worth listing, and the rows of a
 * CSV export. Scores and emotions are stored as separate records, so the chart and the export
 * first join them by their microsecond tick in a sorted map. Lookups of one minute instead go
 * through a UTC text prefix made by minutePrefix(). Nothing read is kept between calls; each
 * method asks the repositories again.
 */
#include "app/screens/timeline/timeline_data.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/api/interceptors/network_logs.h"
#include "app/generated/l10n.h"
#include "app/screens/timeline/timeline_csv.h"

namespace timeline {

namespace {

struct Emotions {
  double focus = 0, chill = 0, stress = 0, selfControl = 0, anger = 0;
};

// The five emotion members of a state's JSON text; a missing member (or an unreadable
// text) counts as 0.
Emotions emotionsOf(const LocalState& state) {
  const QJsonObject states = QJsonDocument::fromJson(state.states.toUtf8()).object();
  const auto member = [&](const char* name) {
    // toInteger() gives 0 for a member that is no number or has no exact integer form, so 41 stays
    // 41 while 41.7 becomes 0.
    return static_cast<double>(states.value(QLatin1String(name)).toInteger());
  };
  return {member("Focus"), member("Chill"), member("Stress"), member("SelfControl"), member("Anger")};
}

QString integerText(double value) { return QString::number(static_cast<qint64>(value)); }

void setEmotionTexts(_Stats& stats, const Emotions& e) {
  stats.focus = integerText(e.focus);
  stats.chill = integerText(e.chill);
  stats.stress = integerText(e.stress);
  stats.selfControl = integerText(e.selfControl);
  stats.anger = integerText(e.anger);
}

void setScoreTexts(_Stats& stats, const LocalNfb& nfb) {
  stats.score = QString::number(nfb.score);
  stats.relaxation = fixedText(nfb.relaxationScore, 2);
  stats.concentration = fixedText(nfb.concentrationScore, 2);
  stats.gravity = fixedText(nfb.gravityScore, 2);
  // Zero means no fatigue value here: both texts keep their initial content, and the division by
  // zero is avoided. A score of 0.80 gives "0.80" and the reverse "1.25". A heart rate of zero is
  // skipped in the same way.
  if (nfb.fatigueScore != 0) {
    stats.fatigue = fixedText(nfb.fatigueScore, 2);
    stats.reverseFatigue = fixedText(1 / nfb.fatigueScore, 2);
  }
  if (nfb.heartRateM != 0) stats.heartRate = fixedText(nfb.heartRateM, 0);
}

}  // namespace

// Returns a reference into `stats`, so the text must not be used after that object is gone. A
// value outside the enum falls back to the score.
const QString& textOf(const _Stats& stats, TypeTracking type) {
  switch (type) {
    case TypeTracking::cognitive: return stats.score;
    case TypeTracking::relaxation: return stats.relaxation;
    case TypeTracking::calmness: return stats.chill;
    case TypeTracking::focus: return stats.focus;
    case TypeTracking::stress: return stats.stress;
    case TypeTracking::anger: return stats.anger;
    case TypeTracking::selfControl: return stats.selfControl;
    case TypeTracking::concentration: return stats.concentration;
    case TypeTracking::fatigue: return stats.fatigue;
    case TypeTracking::reverseFatigue: return stats.reverseFatigue;
    case TypeTracking::alfaGravity: return stats.gravity;
    case TypeTracking::pulse: return stats.heartRate;
  }
  return stats.score;
}

// Reads the stored text as a local clock time, then moves it by the offset. "10:00" with "+03:00"
// adds 3 * 3600 = 10800 seconds and gives 13:00; with "-03:30" it takes off 12600 and gives 06:30.
// A missing or unreadable time gives nullopt, while a missing or malformed offset just leaves the
// time unmoved.
std::optional<QDateTime> localSessionTime(const std::optional<QString>& wallClock,
                                          const std::optional<QString>& timezoneOffset) {
  if (!wallClock) return std::nullopt;
  QDateTime time = QDateTime::fromString(*wallClock, Qt::ISODateWithMs);
  if (!time.isValid()) return std::nullopt;
  // Changes how the clock reading is understood, not the reading itself: a text ending in "Z"
  // keeps its hours and is taken as local from here on.
  time.setTimeSpec(Qt::LocalTime);
  if (timezoneOffset) {
    static const QRegularExpression form(QStringLiteral("^([+-])(\\d{1,2}):(\\d{2})$"));
    const auto match = form.match(timezoneOffset->trimmed());
    if (match.hasMatch()) {
      const int seconds = match.captured(2).toInt() * 3600 + match.captured(3).toInt() * 60;
      time = time.addSecs(match.captured(1) == QLatin1String("-") ? -seconds : seconds);
    }
  }
  return time;
}

std::optional<QDateTime> sessionStart(const LocalSession& session) {
  return localSessionTime(session.startTime, session.timezoneOffset);
}

std::optional<QDateTime> sessionEnd(const LocalSession& session) {
  return localSessionTime(session.endTime, session.timezoneOffset);
}

// Cuts an instant down to its minute in UTC, such as "2024-05-01T10:07", whatever zone the
// argument carries. The repositories' lookups by date take this form, so a change here must be
// matched there.
QString minutePrefix(const QDateTime& dateTime) {
  return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm"));
}

// Local time, with a hyphen between hours and minutes because some file systems refuse a colon in
// names.
QString csvFileName(const LocalSession& session) {
  return QDateTime::fromMSecsSinceEpoch(session.startTimestamp).toString(QStringLiteral("yyyy-MM-dd HH-mm")) +
         QStringLiteral(".csv");
}

TimelineData::TimelineData(OfflineRepositories repositories, std::int64_t userId)
    : repositories_(std::move(repositories)), userId_(userId) {}

std::vector<LocalSession> TimelineData::window() const { return repositories_.sessions->getLastSessions(userId_); }

// Scores go in first and emotions are laid over them, so a tick with both ends as one entry and a
// tick with just one kind has zeros for the rest. The map's order by tick is what buildBars()
// relies on to walk the minutes in time.
std::map<std::int64_t, _StatsDouble> TimelineData::joinMinutes(const std::vector<LocalSession>& sessions) const {
  std::map<std::int64_t, _StatsDouble> minutes;
  for (const LocalSession& session : sessions) {
    for (const LocalNfb& nfb : repositories_.nfbs->getNfbBySessionId(session.externalSessionId)) {
      _StatsDouble m;
      m.score = static_cast<double>(nfb.score);
      m.relaxation = nfb.relaxationScore;
      m.concentration = nfb.concentrationScore;
      m.gravity = nfb.gravityScore;
      m.heartRate = nfb.heartRateM;
      m.fatigue = nfb.fatigueScore;
      m.reverseFatigue = nfb.fatigueScore == 0 ? 0 : 1 / nfb.fatigueScore;
      m.sessionId = session.externalSessionId;
      // Replaces the whole entry, so when two score records share a tick the later one read wins.
      minutes[nfb.microTime] = std::move(m);
    }
    for (const LocalState& state : repositories_.states->getStatesBySessionId(session.externalSessionId)) {
      const Emotions e = emotionsOf(state);
      // try_emplace leaves an existing entry's scores untouched. The session id is set only on a
      // new entry; one that already exists keeps the id it has.
      auto [it, added] = minutes.try_emplace(state.microTime);
      if (added) it->second.sessionId = session.externalSessionId;
      it->second.focus = e.focus;
      it->second.chill = e.chill;
      it->second.stress = e.stress;
      it->second.selfControl = e.selfControl;
      it->second.anger = e.anger;
    }
  }
  return minutes;
}

std::vector<TimelineBar> TimelineData::getGanttChart(const std::vector<PresetModel>& presets) const {
  return buildBars(presets, joinMinutes(window()));
}

// `selectedSession` is read and written: an empty one is filled with the last session of the
// window, a given one is left alone. `isEmpty` is set only when there are no sessions at all;
// without a selected time the texts keep their initial values.
_Stats TimelineData::getStatsFromLocalDb(const std::optional<QDateTime>& selectedTime,
                                         std::optional<LocalSession>& selectedSession) const {
  const std::vector<LocalSession> sessions = window();
  if (!selectedSession && !sessions.empty()) selectedSession = sessions.back();
  _Stats stats;
  if (sessions.empty()) {
    stats.isEmpty = true;
    return stats;
  }
  if (!selectedTime) return stats;
  const QString prefix = minutePrefix(*selectedTime);
  std::optional<LocalNfb> firstScore, firstHeartRate;
  std::optional<Emotions> firstEmotions;
  // Score, heart rate and emotions are each taken from the first session that has them for this
  // minute, so they can come from different sessions. A zero heart rate does not count, and the
  // search for one goes on after a score is found.
  for (const LocalSession& session : sessions) {
    if (auto nfb = repositories_.nfbs->getNfbBySessionIdAndDate(session.externalSessionId, prefix)) {
      if (!firstScore) firstScore = nfb;
      if (!firstHeartRate && nfb->heartRateM != 0) firstHeartRate = nfb;
    }
    if (!firstEmotions) {
      if (auto state = repositories_.states->getStateBySessionIdAndTime(session.externalSessionId, prefix))
        firstEmotions = emotionsOf(*state);
    }
  }
  if (firstScore) {
    setScoreTexts(stats, *firstScore);
    // With a score but no heart rate in any session, the text ends up empty instead of keeping its
    // initial value.
    stats.heartRate.clear();
  }
  if (firstHeartRate) stats.heartRate = fixedText(firstHeartRate->heartRateM, 0);
  if (firstEmotions) setEmotionTexts(stats, *firstEmotions);
  stats.session = sessions.front();
  return stats;
}

std::vector<LocalSession> TimelineData::getSessionsWithData() const {
  std::vector<LocalSession> withData;
  for (const LocalSession& session : window()) {
    const auto start = sessionStart(session);
    if (!start) continue;
    // A session counts when there is a score record in the minute 300 seconds after its start: one
    // that starts at 10:00:30 is looked up at 10:05. Sessions whose start cannot be read are left
    // out.
    if (repositories_.nfbs->getNfbBySessionIdAndDate(session.externalSessionId, minutePrefix(start->addSecs(300))))
      withData.push_back(session);
  }
  return withData;
}

std::vector<QStringList> TimelineData::getCSV(const LocalSession& session) const {
  std::map<std::int64_t, _Stats> minutes;
  for (const LocalNfb& nfb : repositories_.nfbs->getNfbBySessionId(session.externalSessionId)) {
    _Stats stats;
    setScoreTexts(stats, nfb);
    minutes[nfb.microTime] = std::move(stats);
  }
  for (const LocalState& state : repositories_.states->getStatesBySessionId(session.externalSessionId))
    setEmotionTexts(minutes[state.microTime], emotionsOf(state));
  std::vector<QStringList> rows{csvHeader()};
  rows.reserve(minutes.size() + 1);
  for (const auto& [microTime, s] : minutes) {
    // The cells follow the order of csvHeader() and must change together with it. The tick is
    // divided by 1000 to get milliseconds and shown in local time; two ticks within one minute
    // stay two rows with the same time text.
    rows.push_back({QDateTime::fromMSecsSinceEpoch(microTime / 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                    s.score, s.focus, s.chill, s.stress, s.selfControl, s.anger, s.relaxation, s.concentration,
                    s.fatigue, s.reverseFatigue, s.gravity, s.heartRate});
  }
  return rows;
}

std::expected<ExportOutcome, QString> TimelineData::exportCsv(api::SaveFileChooser& chooser,
                                                              const LocalSession& session) const {
  const auto path = chooser.chooseSaveFile(S::current().save_file_title(), csvFileName(session), QStringLiteral("csv"));
  // A dismissed chooser is an outcome of its own and not an error. The session's records are read
  // only after a path has been chosen.
  if (!path) return ExportOutcome::cancelled;
  auto written = writeTextReplacing(*path, csvText(getCSV(session)));
  if (!written) return std::unexpected(written.error());
  return ExportOutcome::written;
}

}  // namespace timeline
