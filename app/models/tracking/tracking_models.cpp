/*
 * Converts tracking metrics and presets to and from JSON, supplies the ready presets and holds the
 * two process-wide preset lists. A preset's text is parsed, then its object is read, and each
 * tracking in it resolves its metric by name, so a failure at any step throws before a preset is
 * returned. Hashes are computed from the JSON form, which ties them to what toJson writes. The
 * ready presets are built once and kept constant, and the changeable list starts as a copy of
 * them. The remaining functions map the small enumerations to texts, numbers and stored indexes.
 */
#include "app/models/tracking/tracking_models.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "app/generated/l10n.h"

using namespace api::json_record;

namespace {

// Indexed by the numeric value of TypeTracking, so the order must match that enum. These names are
// also what presets are stored with: after a rename, presets saved under the old name would no
// longer load.
constexpr std::array<const char*, 12> kJsonNames = {"cognitive", "relaxation",     "calmness",    "focus",
                                                    "stress",    "anger",          "selfControl", "concentration",
                                                    "fatigue",   "reverseFatigue", "alfaGravity", "pulse"};

// Fills TrackingModel by position, so it depends on the field order of the struct. The fixed true
// is isSelected: each metric of a ready preset starts selected.
TrackingModel ready(TypeTracking type, double start, double end, double low, double high, bool pinned) {
  return {start, end, low, high, true, type, pinned};
}

std::vector<PresetModel> makeReadyPresets() {
  using T = TypeTracking;
  // In each preset the first metric is the pinned one. The numbers are scale start and end, then
  // the selected range: focus in "Productivity" runs from 0 to 100 with 70 to 100 selected. No
  // colour is given, so the default of PresetModel applies.
  return {
      {QStringLiteral("Productivity"),
       {ready(T::cognitive, 0, 100, 40, 100, true), ready(T::focus, 0, 100, 70, 100, false),
        ready(T::concentration, 0, 10, 2, 5, false)}},
      {QStringLiteral("Effectivity"),
       {ready(T::cognitive, 0, 100, 40, 80, true), ready(T::focus, 0, 100, 50, 80, false),
        ready(T::calmness, 0, 100, 60, 100, false)}},
      {QStringLiteral("Education"),
       {ready(T::cognitive, 0, 100, 40, 100, true), ready(T::calmness, 0, 100, 40, 80, false),
        ready(T::fatigue, 0, 10, 0, 3, false)}},
  };
}

}  // namespace

QString typeTrackingJsonName(TypeTracking type) {
  return QString::fromLatin1(kJsonNames[static_cast<std::size_t>(type)]);
}

std::optional<TypeTracking> typeTrackingFromJsonName(const QString& name) {
  // The position of the matching name is itself the enum value: "focus" is found at 3 and becomes
  // TypeTracking::focus.
  for (std::size_t i = 0; i < kJsonNames.size(); ++i)
    if (name == QLatin1String(kJsonNames[i])) return static_cast<TypeTracking>(i);
  return std::nullopt;
}

namespace TypeTrackingExtension {

QString subTitle(TypeTracking type, const S& texts) {
  switch (type) {
    case TypeTracking::cognitive: return texts.tracking_cognitive_Desc();
    case TypeTracking::relaxation: return texts.tracking_relax_Desc();
    case TypeTracking::calmness: return texts.tracking_calmness_Desc();
    case TypeTracking::focus: return texts.tracking_focus_Desc();
    case TypeTracking::stress: return texts.tracking_tension_Desc();
    case TypeTracking::anger: return texts.tracking_anger_Desc();
    case TypeTracking::selfControl: return texts.tracking_selfControl_Desc();
    case TypeTracking::concentration: return texts.tracking_concentration_Desc();
    case TypeTracking::fatigue: return texts.tracking_fatigue_Desc();
    case TypeTracking::reverseFatigue: return texts.tracking_reverseFatigue_Desc();
    case TypeTracking::alfaGravity: return texts.tracking_alfaGravity_Desc();
    case TypeTracking::pulse: return texts.tracking_pulse_Desc();
  }
  // Reached only by a value outside the enumerators. Without a default label, the compiler can
  // warn when a new metric has no case.
  return {};
}

std::pair<double, double> newTrackingScale(TypeTracking type) {
  switch (type) {
    case TypeTracking::relaxation:
    case TypeTracking::concentration:
    case TypeTracking::fatigue:
    case TypeTracking::reverseFatigue: return {0, 10};
    case TypeTracking::alfaGravity: return {0, 20};
    case TypeTracking::pulse: return {40, 150};
    // Metrics not listed above get an end of 100, which is also what makes isProcent true for
    // them. Pulse, with 40 to 150, is not a percent tracking.
    default: return {0, 100};
  }
}

}  // namespace TypeTrackingExtension

namespace ColorConverter {

QColor fromJson(std::optional<std::int64_t> argb) {
  if (!argb) return QColor::fromRgba(kDefaultArgb);
  // The cast to 32 bits keeps the low four bytes, so a negative number still reads as a colour: -1
  // becomes 0xFFFFFFFF, opaque white. fromRgba is needed to keep the alpha byte.
  return QColor::fromRgba(static_cast<QRgb>(static_cast<std::uint32_t>(*argb)));
}

// rgba() is unsigned, so the widened number is never negative: the default colour is written as
// 4292337442.
std::int64_t toJson(const QColor& color) { return static_cast<std::int64_t>(color.rgba()); }

}  // namespace ColorConverter

TrackingModel TrackingModel::copyWith(const Changes& c) const {
  // An empty optional keeps the current value. The list is positional and must stay in the field
  // order of TrackingModel.
  return {c.startValue.value_or(startValue),
          c.endValue.value_or(endValue),
          c.selectedStartValue.value_or(selectedStartValue),
          c.selectedEndValue.value_or(selectedEndValue),
          c.isSelected.value_or(isSelected),
          c.typeTracking.value_or(typeTracking),
          c.isPinned.value_or(isPinned)};
}

TrackingModel TrackingModel::fromJson(const api::OrderedJson& json) {
  const auto& o = requireObject(json, "TrackingModel");
  TrackingModel out;
  out.startValue = real(o, "startValue");
  out.endValue = real(o, "endValue");
  out.selectedStartValue = real(o, "selectedStartValue");
  out.selectedEndValue = real(o, "selectedEndValue");
  out.isSelected = flag(o, "isSelected");
  const QString name = text(o, "typeTracking");
  const auto type = typeTrackingFromJsonName(name);
  // An unknown metric is an error here instead of falling back to the default cognitive, so a
  // preset cannot silently change its meaning.
  if (!type) throw api::JsonTypeError("unknown \"typeTracking\": " + name.toStdString());
  out.typeTracking = *type;
  out.isPinned = optFlag(o, "isPinned").value_or(false);
  return out;
}

api::OrderedJson TrackingModel::toJson() const {
  api::OrderedJson out = api::OrderedJson::object();
  out["startValue"] = startValue;
  out["endValue"] = endValue;
  out["selectedStartValue"] = selectedStartValue;
  out["selectedEndValue"] = selectedEndValue;
  out["isSelected"] = isSelected;
  out["typeTracking"] = typeTrackingJsonName(typeTracking);
  out["isPinned"] = isPinned;
  return out;
}

QString TrackingModel::toString() const {
  // The metric appears here as "TypeTracking.focus", not as its JSON name. The leading :: is
  // required because the member toString hides the free function.
  return describe(QStringLiteral("TrackingModel"), {{"startValue", show(startValue)},
                                                    {"endValue", show(endValue)},
                                                    {"selectedStartValue", show(selectedStartValue)},
                                                    {"selectedEndValue", show(selectedEndValue)},
                                                    {"isSelected", show(isSelected)},
                                                    {"typeTracking", ::toString(typeTracking)},
                                                    {"isPinned", show(isPinned)}});
}

std::size_t TrackingModel::hash() const { return api::recordHash("TrackingModel", toJson()); }

PresetModel PresetModel::copyWith(const Changes& c) const {
  // A given trackings list replaces the old one as a whole; nothing is merged by metric.
  return {c.name.value_or(name), c.trackings.value_or(trackings), c.selectedColor.value_or(selectedColor)};
}

PresetModel PresetModel::fromJson(const api::OrderedJson& json) {
  const auto& o = requireObject(json, "PresetModel");
  PresetModel out;
  out.name = text(o, "name");
  out.trackings = list<TrackingModel>(*array(o, "trackings", true), "trackings");
  // An absent colour reaches ColorConverter as none and becomes the default.
  out.selectedColor = ColorConverter::fromJson(optInt(o, "selectedColor"));
  return out;
}

PresetModel PresetModel::fromJsonText(const QString& text) {
  try {
    return fromJson(api::OrderedJson::parse(text.toStdString()));
  } catch (const api::OrderedJson::parse_error& e) {
    throw api::JsonTypeError(std::string("preset is not JSON: ") + e.what());
  }
}

api::OrderedJson PresetModel::toJson() const {
  api::OrderedJson out = api::OrderedJson::object();
  out["name"] = name;
  out["trackings"] = api::json_record::jsonList(trackings);
  out["selectedColor"] = ColorConverter::toJson(selectedColor);
  return out;
}

QString PresetModel::toJsonText() const { return QString::fromStdString(toJson().dump()); }

QString PresetModel::toString() const {
  return describe(
      QStringLiteral("PresetModel"),
      {{"name", show(name)},
       {"trackings", show(trackings)},
       {"selectedColor", QStringLiteral("Color(0x%1)").arg(selectedColor.rgba(), 8, 16, QLatin1Char('0'))}});
}

std::size_t PresetModel::hash() const { return api::recordHash("PresetModel", toJson()); }

const std::vector<PresetModel>& readyPresets() {
  static const std::vector<PresetModel> presets = makeReadyPresets();
  return presets;
}

std::vector<PresetModel>& readyTrackings() {
  // A separate copy made on the first call, so changes to this list never reach the constant
  // presets.
  static std::vector<PresetModel> list = readyPresets();
  return list;
}

std::vector<PresetModel>& customDefaultTrackings() {
  static std::vector<PresetModel> list;
  return list;
}

void resetTrackingPresetLists() {
  // Assigning and clearing keep both vector objects, so references to the lists stay valid, but
  // references to their elements do not.
  readyTrackings() = readyPresets();
  customDefaultTrackings().clear();
}

namespace TrackingsBufferCapacityExtension {

int valuesAveraged(TrackingsBufferCapacity capacity) {
  switch (capacity) {
    case TrackingsBufferCapacity::small: return 10;
    case TrackingsBufferCapacity::regular: return 50;
    case TrackingsBufferCapacity::large: return 200;
  }
  return 50;
}

QString settingsTitle(TrackingsBufferCapacity capacity, const S& texts) {
  switch (capacity) {
    case TrackingsBufferCapacity::small: return texts.trackingsBufferCapacity_small();
    case TrackingsBufferCapacity::regular: return texts.trackingsBufferCapacity_regular();
    case TrackingsBufferCapacity::large: return texts.trackingsBufferCapacity_large();
  }
  return {};
}

QString settingsDesc(TrackingsBufferCapacity capacity) {
  return QString::number(valuesAveraged(capacity)) + QStringLiteral(" items");
}

std::optional<TrackingsBufferCapacity> fromIndex(std::int64_t index) {
  // The range is checked on the full 64-bit number before the cast, so a huge stored index is
  // rejected and not cut down to a valid one.
  if (index < 0 || index > 2) return std::nullopt;
  return static_cast<TrackingsBufferCapacity>(index);
}

}  // namespace TrackingsBufferCapacityExtension

FatigueType fatigueTypeOf(double f, double y, double z) {
  // Both limits belong to the higher band. With y = 2 and z = 4, an f of 4 is hard, 2 is normal
  // and 1.9 is easy.
  if (f >= z) return FatigueType::hard;
  if (f >= y) return FatigueType::normal;
  return FatigueType::easy;
}

namespace FatigueTypeExtension {
QString title(FatigueType type, const S& texts) {
  switch (type) {
    case FatigueType::easy: return texts.tracking_easyFatigue();
    case FatigueType::normal: return texts.tracking_normalFatigue();
    case FatigueType::hard: return texts.tracking_hardFatigue();
  }
  return {};
}
}  // namespace FatigueTypeExtension

namespace RestModeExtension {

QString title(RestMode mode, const S& texts) {
  switch (mode) {
    case RestMode::surface: return texts.tracking_surfaceRest();
    case RestMode::normal: return texts.tracking_normalRest();
    case RestMode::deep: return texts.tracking_DeepRest();
  }
  // Unlike the fatigue and capacity titles, which return an empty text, an invalid rest mode
  // throws.
  throw std::out_of_range("unknown rest mode");
}

double getRestThreshold(RestMode mode) {
  switch (mode) {
    case RestMode::surface: return 1.8;
    case RestMode::normal: return 1.5;
    case RestMode::deep: return 1.2;
  }
  throw std::out_of_range("unknown rest mode");
}

RestMode fromIndex(int index) {
  // Callers must be ready for an exception here, whereas the capacity's fromIndex returns none for
  // a bad index.
  if (index < 0 || index > 2) throw std::out_of_range("unknown rest mode index " + std::to_string(index));
  return static_cast<RestMode>(index);
}

}  // namespace RestModeExtension

std::vector<double> getConcentrationComparatorFromRestDifficulty() { return {1.0, 1.5}; }
