/*
 * Turns the quick-training values into text and computes small statistics over them. The text
 * functions build on one another: the member toString methods pass doubles through number(), while
 * durationText and the enum forms stand alone. The statistics read their input without changing
 * it, and an empty list gives 0 or an empty result instead of a division by zero. No state is kept
 * between calls.
 */
#include "app/bloc/quick_training/quick_training_records.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "app/generated/l10n.h"
#include "app/models/network/course_records.h"
#include "app/utils/number_text.h"

namespace {

QString number(double value) { return QString::fromStdString(app::numberText(value)); }

}  // namespace

QString toString(TrainingFeedback feedback) {
  // Indexed by the enumerator's value, so the order must match the declaration of
  // TrainingFeedback. A new kind needs its name here at the same position.
  static const char* const names[] = {"relaxValue", "concentrationScore", "iapfPower", "guideWithoutFeedback",
                                      "alphaGravityScore"};
  return QStringLiteral("TrainingFeedback.") + QLatin1String(names[static_cast<int>(feedback)]);
}

QString toString(TrainingDifficulty difficulty) {
  static const char* const names[] = {"easy", "medium", "hard"};
  return QStringLiteral("TrainingDifficulty.") + QLatin1String(names[static_cast<int>(difficulty)]);
}

QString TrainingFeedbackTitle::title(TrainingFeedback feedback, const S& texts) {
  switch (feedback) {
    case TrainingFeedback::relaxValue: return texts.training_feedback__relax_value();
    case TrainingFeedback::concentrationScore: return texts.training_feedback__concentration_score();
    case TrainingFeedback::iapfPower: return texts.training_feedback__iapf_power();
    case TrainingFeedback::guideWithoutFeedback: return texts.training_feedback__no_feedback();
    // Leaves the switch for the return below it, which also gives every path a label.
    case TrainingFeedback::alphaGravityScore: break;
  }
  return texts.training_feedback__alpha_gravity();
}

QString toString(SquarePosition position) {
  // The enumerators count from 0 while their names count from 1: position1 has the value 0 and
  // prints as "SquarePosition.position1".
  return QStringLiteral("SquarePosition.position%1").arg(static_cast<int>(position) + 1);
}

QString TrainingLevelInfo::toString() const {
  // Whole seconds only, cut toward zero: 40.9 s prints as 40. The percent is left out, so two
  // levels that differ only in it print alike though == tells them apart.
  return QStringLiteral("TrainingLevelInfo(threshold: %1, level: %2, duration: %3 seconds)")
      .arg(number(threshold))
      .arg(level)
      .arg(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

std::vector<TrainingLevelInfo> placeholderLevels() {
  return {TrainingLevelInfo{0, 0, {}, 0}, TrainingLevelInfo{0, 1, {}, 0}, TrainingLevelInfo{0, 2, {}, 0}};
}

QString ChartData::toString() const {
  // An absent mark prints as false, yet == still treats absent and false as different.
  return QStringLiteral("ChartData\n- value: %1, \n- time: %2, \n- isMarked: %3)")
      .arg(number(value), api::isoDateTime(app::toLocalDateTime(time)),
           isMarked.value_or(false) ? QStringLiteral("true") : QStringLiteral("false"));
}

int ColumnChartPreviousAfter::calculatePercentageDifference() const {
  if (before == 0) throw std::invalid_argument("The \"before\" value cannot be zero for percentage calculation.");
  // trunc drops the fraction on both sides of zero: 0.5 before and 0.4375 after is −12.5, which
  // gives −12 and not −13.
  return static_cast<int>(std::trunc((after - before) / before * 100));
}

QString ColumnChartPreviousAfter::toString() const {
  return QStringLiteral("ColumnChartPreviousAfter(before: %1, after: %2, feedbackDataType: %3)")
      .arg(number(before), number(after), enumText(feedbackDataType));
}

std::vector<double> calculateAverages(const std::vector<double>& values) {
  std::vector<double> means;
  for (std::size_t start = 0; start < values.size(); start += 12) {
    // Cuts the last group at the end of the list, and the divisor follows it: 30 values give
    // groups of 12, 12 and 6, the last one divided by 6.
    const std::size_t end = std::min(values.size(), start + 12);
    const double sum = std::accumulate(values.begin() + start, values.begin() + end, 0.0);
    means.push_back(sum / static_cast<double>(end - start));
  }
  return means;
}

double getMaxValueInChartData(const std::vector<ChartData>& data) {
  // max_element returns end() for an empty list, which must not be dereferenced.
  if (data.empty()) return 0;
  return std::max_element(data.begin(), data.end(), [](auto& a, auto& b) { return a.value < b.value; })->value;
}

double getMinValueInChartData(const std::vector<ChartData>& data) {
  if (data.empty()) return 0;
  return std::min_element(data.begin(), data.end(), [](auto& a, auto& b) { return a.value < b.value; })->value;
}

double getAvgValueInChartData(const std::vector<ChartData>& data) {
  if (data.empty()) return 0;
  double sum = 0;
  for (const auto& sample : data) sum += sample.value;
  return sum / static_cast<double>(data.size());
}

QString durationText(app::Duration duration) {
  const bool negative = duration.count() < 0;
  // The count is in microseconds. The sign is split off first, since % on a negative count would
  // put a minus into each part: −1,500,000 prints as "-0:00:01.500000". Hours are neither padded
  // nor wrapped at 24.
  const long long us = std::llabs(duration.count());
  const long long seconds = us / 1000000;
  return QStringLiteral("%1%2:%3:%4.%5")
      .arg(negative ? QStringLiteral("-") : QString())
      .arg(seconds / 3600)
      .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'))
      .arg(us % 1000000, 6, 10, QLatin1Char('0'));
}
