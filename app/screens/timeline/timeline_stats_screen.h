#pragma once

// The timeline card of the home tab: the selected session's time range with arrows to the
// previous and next session, the chart panel of the last two days and, for the minute
// under the panel's indicator, the grid of the twelve values with the CSV download. The
// data come synchronously from the offline store on the UI thread; the chart bars, the
// reference hour and the current minute are taken once, when the card first shows.

#include <QDateTime>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/models/tracking/tracking_models.h"
#include "app/screens/timeline/timeline_data.h"

class QLabel;
class QStackedLayout;
class QVBoxLayout;
class ScreenFactory;

namespace api {
class SaveFileChooser;
}

namespace timeline {

class GanttChartWidget;

enum class DateDirection { before, after };

// One tile of the grid: the value (with "%" for the emotion-like metrics) and the title;
// it takes no space when the value is empty. A tap opens the metric's information sheet.
class StatItem : public QWidget {
  Q_OBJECT

 public:
  StatItem(TypeTracking type, const QString& value, QWidget* parent = nullptr);
  TypeTracking type() const { return type_; }
  const QString& value() const { return value_; }

 private:
  TypeTracking type_;
  QString value_;
};

// The "Parameters" grid of the selected minute with the download button, which is
// enabled only when the minute has a score. The download writes `session`'s CSV to the
// file the user chooses; a failed write is logged and shown in an error pop-up.
class StatsGrid : public QWidget {
  Q_OBJECT

 public:
  // `chooser` asks where the CSV goes; a save dialog over the window when empty.
  StatsGrid(const _Stats& stats, TimelineData data, std::shared_ptr<api::SaveFileChooser> chooser,
            std::optional<LocalSession> session, QWidget* parent = nullptr);
  bool downloadEnabled() const { return !stats_.score.isEmpty(); }
  // What the download button does.
  void download();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  _Stats stats_;
  TimelineData data_;
  std::shared_ptr<api::SaveFileChooser> chooser_;
  std::optional<LocalSession> session_;
};

// What the timeline reads (the offline store's sessions, scores and states) and where its
// export goes (a save dialog over the window when empty).
struct TimelineDependencies {
  OfflineRepositories repositories;
  std::shared_ptr<api::SaveFileChooser> chooser;
};

class TimelineStatsScreen : public QWidget {
  Q_OBJECT

 public:
  TimelineStatsScreen(std::int64_t userId, TimelineDependencies dependencies, QWidget* parent = nullptr);

  // The panel's report: selects the minute and recomputes the sessions and values.
  void setSelectedTime(const QDateTime& time);
  // Steps to the neighbouring session with data; past either end, or without a selected
  // session in the list, it only writes a developer-log line.
  void selectSession(DateDirection direction);
  // The selected session's local start, or nothing.
  std::optional<QDateTime> getSessionStartTime() const;

  bool showsNoData() const;
  QString sessionText() const;
  GanttChartWidget* panel() const { return panel_; }
  StatsGrid* grid() const { return grid_; }
  const std::optional<LocalSession>& selectedSession() const { return selectedSession_; }
  const std::vector<LocalSession>& sessions() const { return sessions_; }
  const std::optional<QDateTime>& selectedTime() const { return selectedTime_; }
  const std::vector<TimelineBar>& bars() const { return items_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void load();
  void rebuild();
  void scrollToCurrentTime();

  TimelineData data_;
  std::shared_ptr<api::SaveFileChooser> chooser_;
  std::vector<PresetModel> presets_;
  QDateTime today_;
  QDateTime currentTime_;
  std::vector<TimelineBar> items_;
  std::optional<QDateTime> selectedTime_;
  std::optional<_Stats> stats_;
  std::vector<LocalSession> sessions_;
  std::optional<LocalSession> selectedSession_;
  std::optional<QDateTime> sessionStartTime_;
  bool created_ = false;

  QStackedLayout* stack_ = nullptr;
  QWidget* noData_ = nullptr;
  QWidget* content_ = nullptr;
  QLabel* sessionLabel_ = nullptr;
  QVBoxLayout* contentColumn_ = nullptr;
  GanttChartWidget* panel_ = nullptr;
  StatsGrid* grid_ = nullptr;
};

// The timeline's dependencies as the service container holds them, for the registration
// below and the statistics page's registration; none without the offline store.
std::optional<TimelineDependencies> timelineDependenciesFromContainer();

// Registers the timeline card's route ("TimelineStatsScreen", argument: the user id).
void registerTimelineScreens(ScreenFactory& factory);

}  // namespace timeline
