#pragma once

// The quick trainings of the catalogue and the kinds of training a playlist or a quick
// training belongs to.

#include <QString>

#include "app/models/network/json_record.h"

// `slots_` carries a trailing underscore: the plain word is a keyword of Qt.
enum class QuickTrainingType { universal6mTraining, guidedMeditation, trainingForSleep, slots_, rest, unknown };

// The kind named by a training type text, compared in lower case: "training",
// "meditation", "sleeping", "slots", "rest"; any other text gives unknown.
QuickTrainingType quickTrainingTypeFromName(const QString& name);
QString toString(QuickTrainingType type);

// One quick training: "duration" is required (any JSON number, truncated); the type
// follows from the uuid.
struct QuickTraining {
  static constexpr const char* recordName = "QuickTraining";
  static inline const QString kGuidedMeditationUuid = QStringLiteral("e0923356-365c-40fa-b739-58b3be16f4e6");
  static inline const QString kUniversalTrainingUuid = QStringLiteral("aa41da60-dce2-48b3-8c1c-1b3b088e1bb7");

  std::optional<QString> uuid = {};
  std::int64_t duration = 0;
  std::optional<bool> isSoon = {};
  QuickTrainingType type = QuickTrainingType::unknown;

  static QuickTraining fromJson(const api::OrderedJson& json);
  QString toString() const;
  std::size_t hash() const;
  bool operator==(const QuickTraining&) const = default;
};
