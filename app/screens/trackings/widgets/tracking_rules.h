#pragma once

// The rules the tracking screen, its metric displays, its pop-ups and its fatigue card
// share: where a live value lies against the user's thresholds and its colour, how a
// value is written, the work and rest times of the current work period, when a rest may
// be offered and the growth word of fatigue over a period. Pure functions.

#include <QColor>
#include <QString>

#include <optional>

#include "app/models/tracking/tracking_models.h"
#include "app/utils/instant.h"

class S;

// Band colours of tracking: green, yellow, red.
inline constexpr QRgb kTrackingGreen = 0xFFAAFFAB;
inline constexpr QRgb kTrackingYellow = 0xFFFFECA8;
inline constexpr QRgb kTrackingRed = 0xFFFF626A;
// The colour of a display without live values.
inline constexpr QRgb kTrackingInactiveGrey = 0xFF9DA2B0;

// Where a live value lies: good (green), near a threshold (yellow), outside (red).
enum class TrackingBand { good, near, outside };

// The band of `value` against the thresholds `lower` and `upper`, tested in this order:
// at or above an upper threshold that is the top of the scale (selectedEnd >= scaleEnd):
// good; below lower or above upper: outside; at least 1 inside both thresholds: good;
// otherwise near.
TrackingBand trackingBand(double value, double lower, double upper, double selectedEnd, double scaleEnd);
// The same for a tracking's own thresholds and scale.
TrackingBand trackingBand(double value, const TrackingModel& tracking);
QColor trackingBandColor(TrackingBand band);
// The status word of the big display: "Excellent!", "Good", "Pay attantion".
QString trackingStatusText(TrackingBand band, const S& texts);
// A preset's name as the screens show it: the three ready presets ("Productivity",
// "Effectivity", "Education", the names they are stored and looked up by) in the user's
// language; any other name, the user's own, as it stands.
QString presetTitle(const QString& name, const S& texts);
// The colour of a fatigue band: easy green, normal yellow, hard red.
QColor fatigueBandColor(FatigueType type);

// Whether the metric's value is shown as a rounded percentage.
bool isPercentTracking(TypeTracking type);
// Whether the device session delivers the metric's value as an integer (the pulse; the
// reverse fatigue and the cognitive score when they have no value yet).
bool deliveredAsInteger(TypeTracking type, double value);
// A value as the displays write it: rounded (halves away from zero) when `percent`; an
// integer as it is; a real without fraction with one decimal (3.0); else two decimals.
QString trackingValueText(double value, bool isInteger, bool percent);

// The threshold pop-up's colours of the value and their rule: below or above the
// thresholds red; within 2 of one of them yellow; otherwise green.
QColor popUpValueColor(double value, double lower, double upper);

// The work period and the rest it earns: work is now - start (now when there is no
// start); rest is the whole seconds of work divided by 5.
struct WorkRest {
  qint64 workSeconds = 0;
  int workMinutes = 0;
  qint64 restSeconds = 0;
  int restMinutes = 0;
};
WorkRest workRestOf(app::Instant now, std::optional<app::Instant> workStart);
// A rest may be offered: not before 15 minutes of work unless F >= Y (a NaN F counts as
// below), and only when it earns at least a minute.
bool isRestEnabled(const WorkRest& times, double f, double y);

// The rest offer's slider: a recommended rest of a minutes runs from a - a/2 to a + a/2
// (integer halves), starting at a.
struct RestOfferRange {
  double minimum = 0;
  double maximum = 0;
  double value = 0;
};
RestOfferRange restOfferRange(int restMinutes);

// How fast fatigue grew over a period: minutes per percent of fatigue (f x 10); at most
// 0.8 fast, above 1.8 or not a number slowly, otherwise normal.
enum class GrowthSpeed { fast, normal, slowly };
GrowthSpeed growthSpeed(qint64 wholeMinutes, double fatigue);
QString growthWord(GrowthSpeed speed, const S& texts);
// A growth word as it reads inside a sentence: its first letter small ("Slowly" gives
// "slowly"); the slot rows show the word as it stands.
QString growthWordInSentence(const QString& word);
