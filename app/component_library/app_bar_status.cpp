/*
 * Decides what the status slot and the electrode indicators show, without keeping any state. Start
 * time and fatigue become a status and text, which buildTextColor maps to a colour; ohms become
 * whole kilo-ohms, which electrodeLevel maps to bars and a dot.
 */
#include "app/component_library/app_bar_status.h"

#include <algorithm>
#include <cmath>

#include "app/utils/date_time_formats.h"

QString toString(AppBarTimerStatus status) {
  switch (status) {
    case AppBarTimerStatus::disabled: return QStringLiteral("AppBarTimerStatus.disabled");
    case AppBarTimerStatus::enabled: return QStringLiteral("AppBarTimerStatus.enabled");
    case AppBarTimerStatus::liteFatigue: return QStringLiteral("AppBarTimerStatus.liteFatigue");
    case AppBarTimerStatus::hardFatigue: return QStringLiteral("AppBarTimerStatus.hardFatigue");
  }
  return {};
}

QColor buildTextColor(AppBarTimerStatus status) {
  switch (status) {
    case AppBarTimerStatus::enabled: return QColor::fromRgba(0xFFAAFFAB);
    case AppBarTimerStatus::liteFatigue: return QColor::fromRgba(0xFFFFECA8);
    case AppBarTimerStatus::hardFatigue: return QColor::fromRgba(0xFFFF626A);
    case AppBarTimerStatus::disabled: break;
  }
  return QColor(255, 255, 255, 77);
}

AppBarSlotStatus appBarSlotStatus(std::optional<app::Instant> startTime, app::Instant now, double lowerFatigueLimit,
                                  double upperFatigueLimit, int fatigueValue) {
  AppBarSlotStatus result;
  if (startTime) {
    const app::Duration elapsed = now - *startTime;
    // A start later than now gives a negative duration and is treated like no start.
    if (elapsed >= std::chrono::minutes(1)) {
      result.status = AppBarTimerStatus::enabled;
      result.text = app::formatElapsedTimeHM(elapsed);
    }
  }
  // With limits 30 and 60, 29 keeps the time status, 30 to 59 is lite and 60 is hard, even when no
  // start time is set.
  if (lowerFatigueLimit <= fatigueValue && fatigueValue < upperFatigueLimit) {
    result.status = AppBarTimerStatus::liteFatigue;
  } else if (fatigueValue >= upperFatigueLimit) {
    result.status = AppBarTimerStatus::hardFatigue;
  }
  return result;
}

int resistanceKiloOhms(double ohms) {
  // NaN passes through std::clamp, and converting it to int is undefined.
  if (std::isnan(ohms)) return 0;
  return static_cast<int>(std::floor(std::clamp(ohms / 1000, 0.0, 3000.0)));
}

ElectrodeLevel electrodeLevel(int kiloOhms) {
  // Upper bounds are inclusive: 500 lights three bars, 501 two.
  if (kiloOhms <= 500) return {3, true};
  if (kiloOhms <= 800) return {2, true};
  if (kiloOhms <= 1000) return {1, true};
  return {0, false};
}
