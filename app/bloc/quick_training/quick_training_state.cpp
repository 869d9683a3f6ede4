/*
 * Gives every quick-training state a printable form and derives its name and hash from it. Each
 * alternative of the variant has a form overload that pairs its name with its fields; the fields
 * go through the show overloads and are joined into one text. std::visit picks the overload, so a
 * new alternative needs its own form before the visitors compile. The text feeds the hash, so a
 * change to a name, a key or the field order changes the hash too.
 */
#include "app/bloc/quick_training/quick_training_state.h"

#include <QStringList>

#include <functional>
#include <initializer_list>

#include "app/utils/number_text.h"

using namespace quick_training_state;

namespace {

// The overload is chosen by the field's exact type. A plain int fits the double, std::int64_t and
// bool versions equally well and does not compile, so integer fields have to be std::int64_t.
QString show(double value) { return QString::fromStdString(app::numberText(value)); }
QString show(std::int64_t value) { return QString::number(value); }
QString show(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
// Prints down to the microsecond, so two states emitted at different moments of a run normally
// differ in text.
QString show(Duration value) { return durationText(value); }
QString show(TrainingFeedback value) { return toString(value); }
// Prints a list in brackets, "[]" when it is empty. Elements other than double must have a
// toString member.
template <typename T>
QString show(const std::vector<T>& items) {
  QStringList texts;
  for (const auto& item : items) {
    // if constexpr drops the branch that does not apply; with a plain if, the list of doubles
    // would fail to compile, as double has no toString. A ChartData element brings its own line
    // breaks, so a list of them spans several lines.
    if constexpr (std::is_same_v<T, double>)
      texts << show(item);
    else
      texts << item.toString();
  }
  return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

using Fields = std::initializer_list<std::pair<const char*, QString>>;

// The name must point to a string literal: variantName still uses the pointer after the Form it
// came from is gone.
struct Form {
  const char* name;
  QString fields;
};

// Keeps the order given: level with "2" and score with "40" become "level: 2, score: 40". The list
// is only borrowed and lives until the call ends.
QString join(Fields fields) {
  QStringList parts;
  for (const auto& [name, value] : fields) parts << QString::fromLatin1(name) + QStringLiteral(": ") + value;
  return parts.join(QStringLiteral(", "));
}

// States without fields leave the text empty and print with bare parentheses, as in
// "QuickTrainingState.noDevice()".
Form form(const NoDevice&) { return {"noDevice", {}}; }
Form form(const TrainingLoading&) { return {"trainingLoading", {}}; }
Form form(const TrainingCanceled&) { return {"trainingCanceled", {}}; }
// The keys are literals and do not follow a renamed member by themselves; the two must be kept in
// step by hand.
Form form(const TrainingReady& s) {
  return {"trainingReady", join({{"countDown", show(s.countDown)}, {"totalDuration", show(s.totalDuration)}})};
}
Form form(const GuidedMeditationInExecution& s) {
  return {"guidedMeditationInExecution",
          join({{"timeLeft", show(s.timeLeft)}, {"feedback", show(s.feedback)}, {"threshold", show(s.threshold)}})};
}
Form form(const QuickTraining6mInExecution& s) {
  return {"quickTraining6mInExecution", join({{"elapsedTime", show(s.elapsedTime)},
                                              {"feedback", show(s.feedback)},
                                              {"threshold", show(s.threshold)},
                                              {"feedbackScore", show(s.feedbackScore)},
                                              {"level", show(s.level)}})};
}
Form form(const QuickTraining6mCompleted& s) {
  return {"quickTraining6mCompleted",
          join({{"elapsedTime", show(s.elapsedTime)}, {"listTrainingLevelInfo", show(s.listTrainingLevelInfo)}})};
}
// The sleep training emits this state with a level counted from 0, so "level: 2" is its third
// level. After the last level is won the text can show level 4 for a moment, until the run ends.
Form form(const FullRebootInExecution& s) {
  return {
      "fullRebootInExecution",
      join({{"elapsedTime", show(s.elapsedTime)}, {"level", show(s.level)}, {"feedbackScore", show(s.feedbackScore)}})};
}
// The keys repeat the members' own spelling, avrRelaxValue beside avgThreshold included.
Form form(const LineGraphTrainingInExecution& s) {
  return {"lineGraphTrainingInExecution", join({{"elapsedTime", show(s.elapsedTime)},
                                                {"feedback", show(s.feedback)},
                                                {"threshold", show(s.threshold)},
                                                {"recommendedThreshold", show(s.recommendedThreshold)},
                                                {"avgThreshold", show(s.avgThreshold)},
                                                {"avrRelaxValue", show(s.avrRelaxValue)},
                                                {"maxRelaxValue", show(s.maxRelaxValue)}})};
}
Form form(const LineGraphTrainingCompleted& s) {
  return {"lineGraphTrainingCompleted", join({{"trainingFeedback", show(s.trainingFeedback)},
                                              {"executionTime", show(s.executionTime)},
                                              {"chartDataFeedback", show(s.chartDataFeedback)},
                                              {"chartDataThreshold", show(s.chartDataThreshold)},
                                              {"recommendedThreshold", show(s.recommendedThreshold)},
                                              {"avgThreshold", show(s.avgThreshold)},
                                              {"avgFeedback", show(s.avgFeedback)},
                                              {"minFeedback", show(s.minFeedback)},
                                              {"maxFeedback", show(s.maxFeedback)}})};
}
// The state the sleep run tests for before it emits progress. Its lists are written out in full,
// so the text grows with the results.
Form form(const TrainingCompleted& s) {
  return {"trainingCompleted", join({{"trainingScore", show(s.trainingScore)},
                                     {"achievedLevel", show(s.achievedLevel)},
                                     {"listLevelScore", show(s.listLevelScore)},
                                     {"chartDataAvgByMin", show(s.chartDataAvgByMin)},
                                     {"universalTrainingLevelsInfo", show(s.universalTrainingLevelsInfo)},
                                     {"executionTime", show(s.executionTime)},
                                     {"columnChartPreviousAfter", show(s.columnChartPreviousAfter)}})};
}
Form form(const PulseTrainingInExecution& s) {
  return {"pulseTrainingInExecution", join({{"elapsedTime", show(s.elapsedTime)},
                                            {"isCalibrating", show(s.isCalibrating)},
                                            {"feedback", show(s.feedback)},
                                            {"threshold", show(s.threshold)},
                                            {"progressScore", show(s.progressScore)},
                                            {"level", show(s.level)}})};
}
Form form(const PulseTrainingCompleted& s) {
  return {"pulseTrainingCompleted", join({{"elapsedTime", show(s.elapsedTime)},
                                          {"trainingScore", show(s.trainingScore)},
                                          {"achievedLevel", show(s.achievedLevel)},
                                          {"universalTrainingLevelsInfo", show(s.universalTrainingLevelsInfo)}})};
}
Form form(const ConcentrationTrainingGameInExecution& s) {
  return {"concentrationTrainingGameInExecution", join({{"elapsedTime", show(s.elapsedTime)},
                                                        {"feedback", show(s.feedback)},
                                                        {"thresholdConcentration", show(s.thresholdConcentration)},
                                                        {"thresholdRelaxation", show(s.thresholdRelaxation)},
                                                        {"levelIndex", show(s.levelIndex)}})};
}
// The elapsed time comes last here but first in the other game forms; the order is part of the
// text and of the hash.
Form form(const ConcentrationTrainingGameCalibrating& s) {
  return {
      "concentrationTrainingGameCalibrating",
      join({{"feedback", show(s.feedback)}, {"threshold", show(s.threshold)}, {"elapsedTime", show(s.elapsedTime)}})};
}
Form form(const ConcentrationTrainingGameCompleted& s) {
  return {"concentrationTrainingGameCompleted",
          join({{"elapsedTime", show(s.elapsedTime)},
                {"universalTrainingLevelsInfo", show(s.universalTrainingLevelsInfo)}})};
}
Form form(const ConcentrationTrainingInExecution& s) {
  return {"concentrationTrainingInExecution", join({{"elapsedTime", show(s.elapsedTime)},
                                                    {"feedback", show(s.feedback)},
                                                    {"thresholdConcentration", show(s.thresholdConcentration)},
                                                    {"score", show(s.score)},
                                                    {"levelIndex", show(s.levelIndex)}})};
}
// Has the same keys as the completed game above. Only the name keeps the two texts, and so the
// hashes, apart when their fields are equal.
Form form(const ConcentrationTrainingCompleted& s) {
  return {"concentrationTrainingCompleted",
          join({{"elapsedTime", show(s.elapsedTime)},
                {"universalTrainingLevelsInfo", show(s.universalTrainingLevelsInfo)}})};
}

}  // namespace

// Builds the whole form, fields included, just to read the name, so it costs about as much as
// toString.
QString QuickTrainingState::variantName() const {
  return QLatin1String(std::visit([](const auto& s) { return form(s).name; }, value_));
}

// Yields for example "QuickTrainingState.fullRebootInExecution(elapsedTime: 0:01:05.000000, level:
// 2, feedbackScore: 40)".
QString QuickTrainingState::toString() const {
  const Form f = std::visit([](const auto& s) { return form(s); }, value_);
  return QStringLiteral("QuickTrainingState.") + QLatin1String(f.name) + QLatin1Char('(') + f.fields + QLatin1Char(')');
}

// Equal texts give equal hashes, but an equal hash does not prove equal states: a detail the text
// leaves out, such as the percent of a TrainingLevelInfo, does not count. Each call builds the
// full text again, which is slow for states with long lists.
std::size_t QuickTrainingState::hash() const { return std::hash<std::string>{}(toString().toStdString()); }
