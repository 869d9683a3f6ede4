#pragma once

// The monitoring holders the root view provides (inside the device subtree): which metrics
// the live chart may draw and shows, its time scale, and the monitoring settings flags.
// Both keep their data per user in the typed preferences, under the local part of the
// user's e-mail followed by a fixed suffix (the bare suffix when the profile has no
// e-mail). Writing operations emit first and then write, in call order; reading
// operations emit after their read. A stored value of another type counts as absent and a
// failed write is logged. Without preferences nothing is read or written. UI thread only.

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/charts/chart_screen_bloc.h"
#include "app/core/state_holder.h"
#include "app/utils/typed_preferences.h"

class S;

// The metrics the chart can draw, in declaration order.
enum class TypeGraphic { focus, relaxation, anger, control, cognitive, tension };

namespace TypeGraphicExtension {
// The word naming the metric in the preferences and as the chart's series name.
QString storedWord(TypeGraphic type);
// The metric whose stored word this is; none for a word that names no metric.
std::optional<TypeGraphic> fromStoredWord(const QString& word);
// The metric's colour: its line, markers and legend entry.
QColor color(TypeGraphic type);
// The title of the metric's settings row.
QString getTitle(TypeGraphic type, const S& s);
// "TypeGraphic.focus".
QString toString(TypeGraphic type);
}  // namespace TypeGraphicExtension

// One metric's place on the chart. Immutable.
struct MonitoringGraphicAttributes {
  TypeGraphic type;
  // Chosen on the settings screen.
  bool isSelected;
  // The chosen metric's line is shown (a legend tap toggles it).
  bool isSeen;

  MonitoringGraphicAttributes copyWith(std::optional<bool> isSelected = {}, std::optional<bool> isSeen = {}) const {
    return {type, isSelected.value_or(this->isSelected), isSeen.value_or(this->isSeen)};
  }
  // The legend title.
  QString getTitle(const S& s) const;
  // The metric's value on the point in percent (0 to 100); none where the point lacks the
  // value or it is not a number, which leaves a gap in the line.
  std::optional<double> getValue(const TimeSeriesValues& point) const;
  std::size_t hash() const;
  bool operator==(const MonitoringGraphicAttributes&) const = default;
};

using MonitoringGraphicList = std::vector<MonitoringGraphicAttributes>;

// Cognitive, focus and relaxation chosen and seen; control, anger and tension not: the
// order of the settings rows and of the legend.
const MonitoringGraphicList& defaultMonitoringGraphicAttributes();

struct MonitoringGraphicState {
  // The chosen metrics, in the order of the full list, each with its own isSeen.
  MonitoringGraphicList selectedMonitoringGraphicAttributes;
  // The six metrics in the default order, carrying the user's choice.
  MonitoringGraphicList allMonitoringGraphicAttributes;
  MonitoringGraphicList defaultMonitoringGraphicAttributes;
  // 0 the one-minute view, 1 the fifteen-minute view.
  int indexGraphic = 0;

  std::size_t hash() const;
  QString toString() const;
  bool operator==(const MonitoringGraphicState&) const = default;
};

class MonitoringGraphicCubit : public StateHolder<MonitoringGraphicState> {
 public:
  // Starts with the default choice in the one-minute view.
  explicit MonitoringGraphicCubit(std::shared_ptr<TypedPreferences> preferences = nullptr);

  // The default choice, all lists fresh copies of the default list, index 0.
  void initList();
  // The time scale; the current index notifies nobody.
  void updateMonitoring(int index);
  // Emits the given full list and its selected records, then stores their words.
  void updateAttributesList(const MonitoringGraphicList& attributes, const QString& email);
  // Loads the stored choice: each metric named is chosen and seen, the others neither;
  // unknown words are skipped; nothing stored (or an empty list) changes nothing.
  void getSelectedAttributes(const QString& email);
  // Hides or shows the selected metric at `position`; a position outside the selected
  // list changes nothing.
  void switchEmotionView(int position);

 private:
  std::shared_ptr<TypedPreferences> preferences_;
};

struct MonitoringSettingsState {
  // The "By default" switch.
  bool isMonitoringDefaultSettings = true;
  // The "Notification" switch.
  bool isNotificationEnable = true;
  // Stored without a control of its own; it takes part in the "By default" rule.
  bool isPulseView = true;
  // The chart has not yet loaded the user's choice of metrics in this run.
  bool isFirstShow = true;

  QString toString() const;
  bool operator==(const MonitoringSettingsState&) const = default;
};

class MonitoringSettingsCubit : public StateHolder<MonitoringSettingsState> {
 public:
  // All four flags true; nothing is read.
  explicit MonitoringSettingsCubit(std::shared_ptr<TypedPreferences> preferences = nullptr);

  // Reads the three stored flags (absent counts as true); isFirstShow unchanged.
  void getUserMonitoringSettings(const QString& email);
  // Emits the three flags, then writes them.
  void setUserMonitoringSetting(bool isMonitoringDefaultSettings, bool isNotificationEnable, bool isPulseView,
                                const QString& email);
  // Emits the three flags as true, then writes the state's flags.
  void setDefaultMonitoringSetting(const QString& email);
  // Marks the stored choice of metrics as loaded for this run.
  void resetFirstShow();

 private:
  void writeFlags(const QString& email);

  std::shared_ptr<TypedPreferences> preferences_;
};
