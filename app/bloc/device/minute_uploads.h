#pragma once

// What the device session sends the backend while a calibrated session runs: the state
// change that a pair of individual indexes names, the minute's emotion sample and the
// minute's NFB score sample, and today's fatigue slots worth showing. Pure functions;
// the holder stamps, sends and clears (device_screen_bloc_uploads.cpp).

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "app/bloc/device/emotions_cardio.h"
#include "app/models/network/session_records.h"
#include "app/models/network/statistics_records.h"

namespace minute_uploads {

// The "COMMON" state a pair of individual indexes names: relax point 1 to 5 with stress
// point 0 ("Involvement", "Relaxation", "SlightFatigue", "SevereFatigue",
// "ChronicFatigue"), stress point 1 or 2 with relax point 0 ("Anxiety", "Stress"); none
// for any other pair.
std::optional<QString> stateName(int relaxPoint, int stressPoint);

// The "EMOTION" states of a minute: each emotion's mean times 100, rounded half away
// from zero, under "Anger", "Chill" (calmness), "Focus", "Stress" (tension) and
// "SelfControl". None for a minute without samples.
std::optional<std::map<QString, std::int64_t>> emotionStates(const std::vector<EmotionsData>& emotions);

// The lists of one minute that the NFB score sample averages.
struct MinuteLists {
  std::vector<double> acFatigueScores, heartRates, productivityStates, fatigueScores, gravityScores,
      concentrationScores, relaxationScores, alphaValues, betaValues, thetaValues;
};

// The minute's score sample: the means (0 for an empty list), the score as the mean
// productivity state times 100 rounded half away from zero, alpha2 0.
api::SessionNFBs nfbScore(const MinuteLists& minute, const QString& detectedAt, std::int64_t microTime,
                          const QString& externalUuid);

// The slots worth showing, in the order received: fatigue present and at least 0.5,
// with both a start and an end. Each is a new slot with its times written again in
// ISO-8601 form, fatigue and group date as received and a count of 1. Throws
// std::invalid_argument for a time that does not read as ISO-8601.
std::vector<api::AcFatigueSlotData> keptSlots(const std::vector<api::AcFatigueSlotData>& received);

}  // namespace minute_uploads
