#pragma once

// The rules of the app bar's status slot and electrode indicators, as pure functions.

#include <QColor>
#include <QString>

#include <optional>

#include "app/utils/instant.h"

enum class AppBarTimerStatus { disabled, enabled, liteFatigue, hardFatigue };

// "AppBarTimerStatus." and the value's name.
QString toString(AppBarTimerStatus status);
// The colour of the icon and text of a status.
QColor buildTextColor(AppBarTimerStatus status);

struct AppBarSlotStatus {
  AppBarTimerStatus status = AppBarTimerStatus::disabled;
  QString text = QStringLiteral("...");
  bool operator==(const AppBarSlotStatus&) const = default;
};

// Time first: no start or under one whole minute gives disabled and "...", else enabled
// and the elapsed hours and minutes. Then fatigue overrides the status (the text stays):
// lower <= value < upper gives liteFatigue, value >= upper hardFatigue.
AppBarSlotStatus appBarSlotStatus(std::optional<app::Instant> startTime, app::Instant now, double lowerFatigueLimit,
                                  double upperFatigueLimit, int fatigueValue);

// Whole kilo-ohms of a resistance: ohms / 1000 clamped to 0..3000, rounded down.
int resistanceKiloOhms(double ohms);
// How many of the three bars are lit (from the bottom) and whether the dot is green.
struct ElectrodeLevel {
  int litBars = 0;
  bool goodContact = false;
  bool operator==(const ElectrodeLevel&) const = default;
};
ElectrodeLevel electrodeLevel(int kiloOhms);
