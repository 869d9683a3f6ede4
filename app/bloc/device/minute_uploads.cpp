/*
 * Turns one minute's samples and the received fatigue slots into upload and display values. The
 * emotion and score samples are both built from means and share one rounding helper, so their
 * whole-number percentages round alike. Slots take a separate path: they are filtered first, and
 * just the survivors have their times parsed and rewritten.
 */
#include "app/bloc/device/minute_uploads.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <stdexcept>

#include "app/utils/logic_utils.h"

namespace minute_uploads {

namespace {

// A mean of 0.125 becomes 12.5 and rounds to 13; -0.125 gives -13.
std::int64_t percent(double mean) { return static_cast<std::int64_t>(std::llround(mean * 100)); }

// The member pointer selects which emotion is averaged. The list must not be empty, since 0 / 0
// would give NaN; emotionStates checks that before calling.
double meanOf(const std::vector<EmotionsData>& list, double EmotionsData::*field) {
  double sum = 0;
  for (const auto& sample : list) sum += sample.*field;
  return sum / static_cast<double>(list.size());
}

// A time as its reader understands it, written again: UTC when the text names a zone
// ("...Z", "+02:00"), local otherwise; milliseconds always shown.
QString isoAgain(const QString& text) {
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) throw std::invalid_argument("not an ISO-8601 time: " + text.toStdString());
  // A text without a zone parses as local time and gets no suffix. One with a zone is moved to
  // UTC: 10:00:00+02:00 comes out as 08:00:00.000Z.
  if (parsed.timeSpec() == Qt::LocalTime) return parsed.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  return parsed.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

}  // namespace

std::optional<QString> stateName(int relaxPoint, int stressPoint) {
  if (stressPoint == 0) {
    switch (relaxPoint) {
      case 1: return QStringLiteral("Involvement");
      case 2: return QStringLiteral("Relaxation");
      case 3: return QStringLiteral("SlightFatigue");
      case 4: return QStringLiteral("SevereFatigue");
      case 5: return QStringLiteral("ChronicFatigue");
      default: break;
    }
  }
  // Also reached when both points are 0, which matches neither stress value and so names no state.
  // A pair such as relax 2 with stress 1 skips both blocks.
  if (relaxPoint == 0) {
    if (stressPoint == 1) return QStringLiteral("Anxiety");
    if (stressPoint == 2) return QStringLiteral("Stress");
  }
  return std::nullopt;
}

std::optional<std::map<QString, std::int64_t>> emotionStates(const std::vector<EmotionsData>& emotions) {
  if (emotions.empty()) return std::nullopt;
  return std::map<QString, std::int64_t>{
      {QStringLiteral("Anger"), percent(meanOf(emotions, &EmotionsData::anger))},
      {QStringLiteral("Chill"), percent(meanOf(emotions, &EmotionsData::calmness))},
      {QStringLiteral("Focus"), percent(meanOf(emotions, &EmotionsData::focus))},
      {QStringLiteral("Stress"), percent(meanOf(emotions, &EmotionsData::tension))},
      {QStringLiteral("SelfControl"), percent(meanOf(emotions, &EmotionsData::selfControl))},
  };
}

api::SessionNFBs nfbScore(const MinuteLists& minute, const QString& detectedAt, std::int64_t microTime,
                          const QString& externalUuid) {
  using app::DoubleListAverage::calculateAverage;
  api::SessionNFBs score;
  score.detectedAt = detectedAt;
  score.microTime = microTime;
  // The only mean scaled to a whole percentage; the others are stored as calculateAverage returns
  // them.
  score.score = percent(calculateAverage(minute.productivityStates));
  score.alpha1 = calculateAverage(minute.alphaValues);
  score.alpha2 = 0;
  score.beta = calculateAverage(minute.betaValues);
  score.theta = calculateAverage(minute.thetaValues);
  score.accumulatedFatigue = calculateAverage(minute.acFatigueScores);
  score.externalUuid = externalUuid;
  score.heartRate = calculateAverage(minute.heartRates);
  score.fatigueScore = calculateAverage(minute.fatigueScores);
  score.gravityScore = calculateAverage(minute.gravityScores);
  score.concentrationScore = calculateAverage(minute.concentrationScores);
  score.relaxationScore = calculateAverage(minute.relaxationScores);
  return score;
}

std::vector<api::AcFatigueSlotData> keptSlots(const std::vector<api::AcFatigueSlotData>& received) {
  std::vector<api::AcFatigueSlotData> kept;
  for (const auto& slot : received) {
    // The negated comparison also rejects a NaN fatigue, which `< 0.5` would let through. The
    // presence checks must stay ahead of the dereferences below.
    if (!slot.fatigue || !(*slot.fatigue >= 0.5) || !slot.startTime || !slot.endTime) continue;
    api::AcFatigueSlotData copy;
    // A time that cannot be parsed throws out of the whole call, so the slots already copied are
    // lost with it. Slots skipped above are never parsed and cannot cause this.
    copy.startTime = isoAgain(*slot.startTime);
    copy.endTime = isoAgain(*slot.endTime);
    copy.fatigue = slot.fatigue;
    copy.groupDate = slot.groupDate;
    copy.slotCount = 1;
    kept.push_back(std::move(copy));
  }
  return kept;
}

}  // namespace minute_uploads
