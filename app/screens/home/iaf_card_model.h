#pragma once

// What the individual-alpha card shows: the backend's recent sessions joined with the
// live calibration of the device session, the header time, the current values, the
// average and the recommendation. Pure functions over plain values; the card only paints
// what they give.

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include "app/models/network/statistics_records.h"

class S;

namespace home {

struct IafCardInput {
  std::vector<api::AvgiAPFiAFByPeriodData> recent = {};  // as the backend lists them, newest first
  double iAPFAvg = 0;
  double liveIaf = 0;
  double liveIapf = 0;
  // The current session's backend record: its start time and time-zone offset.
  std::optional<QString> sessionStart = {};
  std::optional<QString> sessionOffset = {};
  QDateTime now = {};  // local time at which the card's state was made
};

struct IafCardModel {
  std::vector<api::AvgiAPFiAFByPeriodData> entries;  // oldest first; empty gives the empty card
  QDateTime header;
  double iapf = 0;
  double iaf = 0;
  double average = 0;
  bool live = false;
};

IafCardModel buildIafCard(const IafCardInput& input);

// The deviation of the current IAPF from the current IAF in percent; none where a value
// is missing or the IAF is 0 (never a non-finite number).
std::optional<double> iapfDeviationPercent(double iapf, double iaf);
// A bar's deviation from the average in percent; 0 when the average is 0.
double barDeviationPercent(double value, double average);
// The recommendation for the live IAPF x against the average.
QString recommendationText(const S& texts, double x, double average);
// The header: "HH:mm • " and the date "dd.MM.yyyy" (the two parts apart).
QString headerTime(const QDateTime& at);
QString headerDate(const QDateTime& at);

}  // namespace home
