#pragma once

// The quick trainings of the catalogue and the kinds of training a playlist or a quick
// training belongs to.

#include <QString>

#include <array>
#include <optional>

#include "app/models/network/json_record.h"

// The kinds by index 0 to 10; the index is part of preference keys and the name is the
// JSON form. `slots_` carries a trailing underscore (the plain word is a keyword of Qt);
// its name is "slots".
enum class QuickTrainingType {
  unknown,
  universal6mTraining,
  trainingForSleep,
  customRelaxTraining,
  skillTraining,
  guidedMeditation,
  quickTrainingPulse,
  concentrationGame,
  concentrationContinuously,
  slots_,
  rest,
};

inline constexpr int kQuickTrainingTypeCount = 11;

// The value's name ("slots" for slots_): its JSON form.
QString quickTrainingTypeName(QuickTrainingType type);
// "QuickTrainingType." and the name.
QString toString(QuickTrainingType type);
int quickTrainingTypeIndex(QuickTrainingType type);

// The playlists' type rule: the text compared in lower case, "training",
// "meditation", "sleeping", "slots", "rest"; any other text gives unknown.
QuickTrainingType typeFromName(const QString& name);
// A playlist map's type text: "trainingType"'s "name" when "trainingType" is not null,
// else "training_type"; none without either.
std::optional<QString> customReader(const api::OrderedJson& map);
// A quick-training map's uuid, from which its type follows.
std::optional<QString> customizeReading(const api::OrderedJson& map);

// One quick training: "duration" is required (any JSON number, truncated); the type
// follows from the uuid ("training_type" is written, never read).
struct QuickTraining {
  static constexpr const char* recordName = "QuickTraining";
  static inline const QString kGuidedMeditationUuid = QStringLiteral("e0923356-365c-40fa-b739-58b3be16f4e6");
  static inline const QString kUniversalTrainingUuid = QStringLiteral("aa41da60-dce2-48b3-8c1c-1b3b088e1bb7");

  std::optional<QString> uuid = {};
  std::int64_t duration = 0;
  std::optional<bool> isSoon = {};
  QuickTrainingType type = QuickTrainingType::unknown;

  static QuickTraining fromJson(const api::OrderedJson& json);
  api::OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const;
  bool operator==(const QuickTraining&) const = default;
};
