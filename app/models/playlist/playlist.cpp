/*
 * Reads a playlist with its tracks, their settings and translations from JSON, and writes it back.
 * Control runs down the nesting: the playlist reads its track entries, each entry its track, and
 * each track its settings and translations, so an error deep inside ends the whole read.
 * Enumerated values pass through name tables on the way in and out. An unrecognised track type is
 * tolerated as unknown, while an unrecognised sound name stops the read.
 */
#include "app/models/playlist/playlist.h"

#include <stdexcept>

using api::OrderedJson;
using namespace api::json_record;

// Both texts are required. The fields are assigned by name, so their order here is independent of
// the declaration.
Language Language::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "Language");
  Language out;
  out.name = text(o, "name");
  out.isoCode = text(o, "isoCode");
  return out;
}

OrderedJson Language::toJson() const {
  return OrderedJson{{"name", name.toStdString()}, {"isoCode", isoCode.toStdString()}};
}

QString Language::toString() const {
  return describe(QStringLiteral("Language"), {{"name", show(name)}, {"isoCode", show(isoCode)}});
}

// A translation must have a title and a language object; the description and the content may each
// be missing. The language is dereferenced directly, which relies on the required form of object
// never returning null.
TranslationLanguages TranslationLanguages::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "TranslationLanguages");
  TranslationLanguages out;
  out.title = text(o, "title");
  out.description = optText(o, "description");
  out.content = optText(o, "content");
  out.language = Language::fromJson(*object(o, "language", true));
  return out;
}

// The language is added last, after the optional texts, so the keys follow the order of the
// reader.
OrderedJson TranslationLanguages::toJson() const {
  OrderedJson json{{"title", title.toStdString()}};
  putOpt(json, "description", description);
  putOpt(json, "content", content);
  json["language"] = language.toJson();
  return json;
}

QString TranslationLanguages::toString() const {
  return describe(QStringLiteral("TranslationLanguages"), {{"title", show(title)},
                                                           {"description", show(description)},
                                                           {"content", show(content)},
                                                           {"language", show(language)}});
}

// Gives the enumerator's own spelling. The switch has no default, which lets a compiler warn when
// a new enumerator is not handled; unknown and any value outside the enumeration reach the final
// return.
QString trackTypeName(TrackType type) {
  switch (type) {
    case TrackType::background: return QStringLiteral("background");
    case TrackType::guide: return QStringLiteral("guide");
    case TrackType::negative: return QStringLiteral("negative");
    case TrackType::positive: return QStringLiteral("positive");
    case TrackType::positiveFast: return QStringLiteral("positiveFast");
    case TrackType::unknown: break;
  }
  return QStringLiteral("unknown");
}

// The prefixed form is for text output, for example "TrackType.positiveFast"; toJson uses the bare
// name.
QString toString(TrackType type) { return QStringLiteral("TrackType.") + trackTypeName(type); }

// Matches whole, case-sensitive names and gives unknown for anything else, an empty text included,
// without throwing. The feedback types have longer names here than in trackTypeName:
// "positive_feedback_fast" gives positiveFast. The names "guide" and "background" are the same in
// both.
TrackType trackTypeFromString(const QString& text) {
  if (text == QLatin1String("positive_feedback")) return TrackType::positive;
  if (text == QLatin1String("negative_feedback")) return TrackType::negative;
  if (text == QLatin1String("guide")) return TrackType::guide;
  if (text == QLatin1String("background")) return TrackType::background;
  if (text == QLatin1String("positive_feedback_fast")) return TrackType::positiveFast;
  return TrackType::unknown;
}

// An empty settings object is accepted and gives unknown, the same result as a name that is not in
// the table. The two cases can't be told apart afterwards.
TrackSettings TrackSettings::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "TrackSettings");
  const auto change = optText(o, "change");
  return {change ? trackTypeFromString(*change) : TrackType::unknown};
}

OrderedJson TrackSettings::toJson() const { return OrderedJson{{"change", trackTypeName(change).toStdString()}}; }

QString TrackSettings::toString() const {
  // The leading :: is needed because the member toString hides the free functions of that name
  // inside the struct.
  return describe(QStringLiteral("TrackSettings"), {{"change", ::toString(change)}});
}

// "settings" and "translationLanguages" must be present, though the object may be {} and the array
// may be empty. The description and the asset path are the only parts of a track that may be
// missing.
Track Track::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "Track");
  Track out;
  out.name = text(o, "name");
  out.description = optText(o, "description");
  out.settings = TrackSettings::fromJson(*object(o, "settings", true));
  out.url = text(o, "url");
  out.assetPath = optText(o, "assetPath");
  out.translationLanguages =
      list<TranslationLanguages>(*array(o, "translationLanguages", true), "translationLanguages");
  return out;
}

// The optional keys are left out when absent, but settings and the translation list are written in
// every case, since the reader requires both.
OrderedJson Track::toJson() const {
  OrderedJson json{{"name", name.toStdString()}};
  putOpt(json, "description", description);
  json["settings"] = settings.toJson();
  json["url"] = url.toStdString();
  putOpt(json, "assetPath", assetPath);
  json["translationLanguages"] = jsonList(translationLanguages);
  return json;
}

QString Track::toString() const {
  return describe(QStringLiteral("Track"), {{"name", show(name)},
                                            {"description", show(description)},
                                            {"settings", show(settings)},
                                            {"url", show(url)},
                                            {"assetPath", show(assetPath)},
                                            {"translationLanguages", show(translationLanguages)}});
}

// trackOrder is stored as it arrives. Nothing here sorts by it or looks for duplicates or gaps, so
// code that needs the playing order has to use the number itself.
PlaylistTracks PlaylistTracks::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "PlaylistTracks");
  PlaylistTracks out;
  out.trackOrder = integer(o, "trackOrder");
  out.track = Track::fromJson(*object(o, "track", true));
  return out;
}

OrderedJson PlaylistTracks::toJson() const {
  return OrderedJson{{"trackOrder", trackOrder}, {"track", track.toJson()}};
}

QString PlaylistTracks::toString() const {
  return describe(QStringLiteral("PlaylistTracks"), {{"trackOrder", show(trackOrder)}, {"track", show(track)}});
}

// The five descriptive texts are optional, while both arrays are required even if empty. The
// result is built in a local record, so a throw part way through hands nothing to the caller.
Playlist Playlist::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, recordName);
  Playlist out;
  out.name = optText(o, "name");
  out.description = optText(o, "description");
  out.lastUpdate = optText(o, "lastUpdate");
  out.sampleUrl = optText(o, "sampleUrl");
  out.imageUrl = optText(o, "imageUrl");
  out.playlistTracks = list<PlaylistTracks>(*array(o, "playlistTracks", true), "playlistTracks");
  out.translationLanguages =
      list<TranslationLanguages>(*array(o, "translationLanguages", true), "translationLanguages");
  // An absent sound leaves the field empty, which is valid. A name that bciSoundFromName can't
  // resolve throws with that name in the message, so a wrong name is not mistaken for an absent
  // one.
  if (auto sound = optText(o, "bciSound")) {
    out.bciSound = bciSoundFromName(*sound);
    if (!out.bciSound) throw std::invalid_argument("unknown bciSound: " + sound->toStdString());
  }
  // customReader gets the whole object and not a single key, and the type falls back to unknown
  // when it returns nothing.
  const auto type = customReader(o);
  out.trainingType = type ? typeFromName(*type) : QuickTrainingType::unknown;
  return out;
}

// The sound is left out when empty, but the training type is written even when it is unknown. Its
// key is "training_type", unlike the camel-case keys around it and the "trainingType" label in
// toString.
OrderedJson Playlist::toJson() const {
  OrderedJson json = OrderedJson::object();
  putOpt(json, "name", name);
  putOpt(json, "description", description);
  putOpt(json, "lastUpdate", lastUpdate);
  putOpt(json, "sampleUrl", sampleUrl);
  putOpt(json, "imageUrl", imageUrl);
  json["playlistTracks"] = jsonList(playlistTracks);
  json["translationLanguages"] = jsonList(translationLanguages);
  if (bciSound) json["bciSound"] = soundName(*bciSound).toStdString();
  json["training_type"] = quickTrainingTypeName(trainingType).toStdString();
  return json;
}

// The sound needs its own test, because an empty optional must not be dereferenced; it then reads
// "null". The :: again reaches the free toString functions past the member.
QString Playlist::toString() const {
  return describe(QStringLiteral("Playlist"), {{"name", show(name)},
                                               {"description", show(description)},
                                               {"lastUpdate", show(lastUpdate)},
                                               {"sampleUrl", show(sampleUrl)},
                                               {"imageUrl", show(imageUrl)},
                                               {"playlistTracks", show(playlistTracks)},
                                               {"translationLanguages", show(translationLanguages)},
                                               {"bciSound", bciSound ? ::toString(*bciSound) : QStringLiteral("null")},
                                               {"trainingType", ::toString(trainingType)}});
}
