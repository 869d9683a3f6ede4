#include "app/models/training/quick_training.h"

using namespace api::json_record;

QuickTrainingType quickTrainingTypeFromName(const QString& name) {
  const QString lower = name.toLower();
  if (lower == QLatin1String("training")) return QuickTrainingType::universal6mTraining;
  if (lower == QLatin1String("meditation")) return QuickTrainingType::guidedMeditation;
  if (lower == QLatin1String("sleeping")) return QuickTrainingType::trainingForSleep;
  if (lower == QLatin1String("slots")) return QuickTrainingType::slots_;
  if (lower == QLatin1String("rest")) return QuickTrainingType::rest;
  return QuickTrainingType::unknown;
}

QString toString(QuickTrainingType type) {
  switch (type) {
    case QuickTrainingType::universal6mTraining:
      return QStringLiteral("QuickTrainingType.universal6mTraining");
    case QuickTrainingType::guidedMeditation:
      return QStringLiteral("QuickTrainingType.guidedMeditation");
    case QuickTrainingType::trainingForSleep:
      return QStringLiteral("QuickTrainingType.trainingForSleep");
    case QuickTrainingType::slots_:
      return QStringLiteral("QuickTrainingType.slots");
    case QuickTrainingType::rest:
      return QStringLiteral("QuickTrainingType.rest");
    case QuickTrainingType::unknown:
      break;
  }
  return QStringLiteral("QuickTrainingType.unknown");
}

QuickTraining QuickTraining::fromJson(const api::OrderedJson& json) {
  const auto& o = requireObject(json, recordName);
  QuickTraining training{optText(o, "uuid"), integer(o, "duration"), optFlag(o, "isSoon")};
  if (training.uuid == kGuidedMeditationUuid)
    training.type = QuickTrainingType::guidedMeditation;
  else if (training.uuid == kUniversalTrainingUuid)
    training.type = QuickTrainingType::universal6mTraining;
  return training;
}

QString QuickTraining::toString() const {
  return describe(
      QStringLiteral("QuickTraining"),
      {{"uuid", show(uuid)}, {"duration", show(duration)}, {"isSoon", show(isSoon)}, {"type", ::toString(type)}});
}

std::size_t QuickTraining::hash() const {
  api::OrderedJson json{{"duration", duration}, {"type", static_cast<int>(type)}};
  putOpt(json, "uuid", uuid);
  putOpt(json, "isSoon", isSoon);
  return api::recordHash(recordName, json);
}
