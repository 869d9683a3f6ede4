/*
 * Names the kinds of quick training and converts a quick training to and from JSON. Reading works
 * out the kind by comparing the uuid with two known ones, while writing also emits the kind's
 * name. The JSON, the readable text and the hash all get that name from one table indexed by the
 * enum's value.
 */
#include "app/models/training/quick_training.h"

using namespace api::json_record;

namespace {

// Entries stand in the enum's order, and the array size is tied to kQuickTrainingTypeCount: an
// entry too many does not compile, but one too few leaves a null pointer at the end.
constexpr std::array<const char*, kQuickTrainingTypeCount> kNames = {"unknown",
                                                                     "universal6mTraining",
                                                                     "trainingForSleep",
                                                                     "customRelaxTraining",
                                                                     "skillTraining",
                                                                     "guidedMeditation",
                                                                     "quickTrainingPulse",
                                                                     "concentrationGame",
                                                                     "concentrationContinuously",
                                                                     "slots",
                                                                     "rest"};

}  // namespace

QString quickTrainingTypeName(QuickTrainingType type) { return QLatin1String(kNames[static_cast<std::size_t>(type)]); }

QString toString(QuickTrainingType type) { return QStringLiteral("QuickTrainingType.") + quickTrainingTypeName(type); }

int quickTrainingTypeIndex(QuickTrainingType type) { return static_cast<int>(type); }

// This does not invert quickTrainingTypeName: "Sleeping" gives trainingForSleep, but the name
// "trainingForSleep" itself gives unknown.
QuickTrainingType typeFromName(const QString& name) {
  const QString lower = name.toLower();
  if (lower == QLatin1String("training")) return QuickTrainingType::universal6mTraining;
  if (lower == QLatin1String("meditation")) return QuickTrainingType::guidedMeditation;
  if (lower == QLatin1String("sleeping")) return QuickTrainingType::trainingForSleep;
  if (lower == QLatin1String("slots")) return QuickTrainingType::slots_;
  if (lower == QLatin1String("rest")) return QuickTrainingType::rest;
  return QuickTrainingType::unknown;
}

std::optional<QString> customReader(const api::OrderedJson& map) {
  // Once "trainingType" yields an object, the result of reading its "name" is final;
  // "training_type" is not tried after it.
  if (const auto* trainingType = object(map, "trainingType", false)) return optText(*trainingType, "name");
  return optText(map, "training_type");
}

std::optional<QString> customizeReading(const api::OrderedJson& map) { return optText(map, "uuid"); }

QuickTraining QuickTraining::fromJson(const api::OrderedJson& json) {
  const auto& o = requireObject(json, recordName);
  // The values fill the first three members by position, so the struct's field order matters here;
  // type keeps its default, unknown.
  QuickTraining training{customizeReading(o), integer(o, "duration"), optFlag(o, "isSoon")};
  // An absent uuid equals neither constant, so the type stays unknown. The comparison is exact, so
  // a uuid in upper case does not match either.
  if (training.uuid == kGuidedMeditationUuid)
    training.type = QuickTrainingType::guidedMeditation;
  else if (training.uuid == kUniversalTrainingUuid)
    training.type = QuickTrainingType::universal6mTraining;
  return training;
}

api::OrderedJson QuickTraining::toJson() const {
  api::OrderedJson json = api::OrderedJson::object();
  putOpt(json, "uuid", uuid);
  json["duration"] = duration;
  putOpt(json, "isSoon", isSoon);
  // A record of type rest without a uuid is written as "rest" but reads back as unknown, because
  // fromJson looks only at the uuid.
  json["training_type"] = quickTrainingTypeName(type).toStdString();
  return json;
}

QString QuickTraining::toString() const {
  return describe(
      QStringLiteral("QuickTraining"),
      {{"uuid", show(uuid)}, {"duration", show(duration)}, {"isSoon", show(isSoon)}, {"type", ::toString(type)}});
}

std::size_t QuickTraining::hash() const { return api::recordHash(recordName, toJson()); }
