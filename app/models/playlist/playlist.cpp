#include "app/models/playlist/playlist.h"

#include <stdexcept>

using api::OrderedJson;
using namespace api::json_record;

Language Language::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "Language");
  const QString name = text(o, "name");
  return {text(o, "isoCode"), name};
}

OrderedJson Language::toJson() const {
  return OrderedJson{{"name", name.toStdString()}, {"isoCode", isoCode.toStdString()}};
}

QString Language::toString() const {
  return describe(QStringLiteral("Language"), {{"name", show(name)}, {"isoCode", show(isoCode)}});
}

TranslationLanguages TranslationLanguages::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "TranslationLanguages");
  TranslationLanguages out;
  out.title = text(o, "title");
  out.description = optText(o, "description").value_or(QString());
  out.content = optText(o, "content");
  out.language = Language::fromJson(*object(o, "language", true));
  return out;
}

TrackRole trackRoleFromChange(const std::optional<QString>& change) {
  if (!change) return TrackRole::unknown;
  if (*change == QLatin1String("positive_feedback")) return TrackRole::positive;
  if (*change == QLatin1String("negative_feedback")) return TrackRole::negative;
  if (*change == QLatin1String("guide")) return TrackRole::guide;
  if (*change == QLatin1String("background")) return TrackRole::background;
  if (*change == QLatin1String("positive_feedback_fast")) return TrackRole::positiveFast;
  return TrackRole::unknown;
}

Track Track::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "Track");
  Track out;
  out.name = text(o, "name");
  out.description = optText(o, "description");
  out.role = trackRoleFromChange(optText(*object(o, "settings", true), "change"));
  out.url = text(o, "url");
  out.assetPath = optText(o, "assetPath");
  out.translationLanguages =
      list<TranslationLanguages>(*array(o, "translationLanguages", true), "translationLanguages");
  return out;
}

PlaylistTracks PlaylistTracks::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "PlaylistTracks");
  PlaylistTracks out;
  out.trackOrder = integer(o, "trackOrder");
  out.track = Track::fromJson(*object(o, "track", true));
  return out;
}

Playlist Playlist::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, recordName);
  Playlist out;
  out.name = optText(o, "name").value_or(QString());
  out.description = optText(o, "description");
  out.lastUpdate = optText(o, "lastUpdate");
  out.sampleUrl = optText(o, "sampleUrl");
  out.imageUrl = optText(o, "imageUrl");
  out.playlistTracks = list<PlaylistTracks>(*array(o, "playlistTracks", true), "playlistTracks");
  out.translationLanguages =
      list<TranslationLanguages>(*array(o, "translationLanguages", true), "translationLanguages");
  if (auto sound = optText(o, "bciSound")) {
    out.bciSound = bciSoundFromName(*sound);
    if (!out.bciSound) throw std::invalid_argument("unknown bciSound: " + sound->toStdString());
  }
  if (const auto* trainingType = object(o, "trainingType", false))
    out.type = quickTrainingTypeFromName(optText(*trainingType, "name").value_or(QString()));
  else if (auto name = optText(o, "training_type"))
    out.type = quickTrainingTypeFromName(*name);
  return out;
}
