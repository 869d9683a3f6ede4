#pragma once

// The tracking vocabulary beside TypeTracking: the record of one tracked metric with its
// scale and thresholds, the preset that groups three of them, their JSON form in the
// per-user preferences, the ready presets and the two process-wide preset lists, and the
// small enumerations of buffer capacity, fatigue band and rest depth.
//
// Reading a record from JSON throws api::JsonTypeError (or api::NullValueError) when a
// required key is missing, a value has the wrong JSON type or a metric name is unknown;
// no partial record is produced. UI thread only (the preset lists are not locked).

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/models/network/json_record.h"
#include "app/models/tracking/type_tracking.h"

class S;

// The JSON name of a metric ("cognitive" ... "pulse").
QString typeTrackingJsonName(TypeTracking type);
// The metric of a JSON name, matched exactly; none for any other text.
std::optional<TypeTracking> typeTrackingFromJsonName(const QString& name);

namespace TypeTrackingExtension {
// The short description shown beside the threshold sliders.
QString subTitle(TypeTracking type, const S& texts);
// The scale (start, end) that a new tracking of the metric gets.
std::pair<double, double> newTrackingScale(TypeTracking type);
}  // namespace TypeTrackingExtension

// A colour as a 32-bit ARGB integer (alpha in the top byte) and back.
namespace ColorConverter {
inline constexpr std::uint32_t kDefaultArgb = 0xFFD7DF22;
// None reads as 0xFFD7DF22.
QColor fromJson(std::optional<std::int64_t> argb);
std::int64_t toJson(const QColor& color);
}  // namespace ColorConverter

// One tracked metric inside a preset.
struct TrackingModel {
  double startValue = 0;
  double endValue = 0;
  double selectedStartValue = 0;
  double selectedEndValue = 0;
  bool isSelected = false;
  TypeTracking typeTracking = TypeTracking::cognitive;
  bool isPinned = false;

  struct Changes {
    std::optional<double> startValue = {}, endValue = {}, selectedStartValue = {}, selectedEndValue = {};
    std::optional<bool> isSelected = {};
    std::optional<TypeTracking> typeTracking = {};
    std::optional<bool> isPinned = {};
  };
  TrackingModel copyWith(const Changes& changes) const;

  // A percent tracking: its scale ends at 100.
  bool isProcent() const { return endValue == 100; }

  // "isPinned" may be absent or null (not pinned); every other key is required.
  static TrackingModel fromJson(const api::OrderedJson& json);
  api::OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const;
  bool operator==(const TrackingModel&) const = default;
};

// A named group of trackings; presets are told apart by name alone.
struct PresetModel {
  QString name = {};
  std::vector<TrackingModel> trackings = {};
  QColor selectedColor = QColor::fromRgba(ColorConverter::kDefaultArgb);

  struct Changes {
    std::optional<QString> name = {};
    std::optional<std::vector<TrackingModel>> trackings = {};
    std::optional<QColor> selectedColor = {};
  };
  PresetModel copyWith(const Changes& changes) const;

  static PresetModel fromJson(const api::OrderedJson& json);
  // Reads the JSON text of a preset; throws as fromJson, or api::JsonTypeError when the
  // text is not JSON.
  static PresetModel fromJsonText(const QString& text);
  api::OrderedJson toJson() const;
  QString toJsonText() const;
  QString toString() const;
  std::size_t hash() const;
  bool operator==(const PresetModel&) const = default;
};

// The three ready presets: "Productivity", "Effectivity", "Education".
const std::vector<PresetModel>& readyPresets();

// The presets offered for choice: the ready presets at 0 to 2, then the signed-in user's
// custom presets. Changed only by the tracking settings holder; screens read it.
std::vector<PresetModel>& readyTrackings();
// The user's edited copies of ready presets, at most one per name.
std::vector<PresetModel>& customDefaultTrackings();
// Puts both lists back to their start (tests).
void resetTrackingPresetLists();

// The size of the averaging buffers of the live tracking values; stored by index.
enum class TrackingsBufferCapacity { small, regular, large };

namespace TrackingsBufferCapacityExtension {
// 10, 50 or 200.
int valuesAveraged(TrackingsBufferCapacity capacity);
QString settingsTitle(TrackingsBufferCapacity capacity, const S& texts);
// The count and " items", as "50 items".
QString settingsDesc(TrackingsBufferCapacity capacity);
// The capacity of a stored index; none outside 0 to 2.
std::optional<TrackingsBufferCapacity> fromIndex(std::int64_t index);
}  // namespace TrackingsBufferCapacityExtension

// The band of the accumulated fatigue F against the comparators Y and Z.
enum class FatigueType { easy, normal, hard };

// hard when F >= Z (tested first), normal when F >= Y, else easy (also for a NaN F).
FatigueType fatigueTypeOf(double f, double y, double z);

namespace FatigueTypeExtension {
QString title(FatigueType type, const S& texts);
}  // namespace FatigueTypeExtension

// The depth of a rest.
enum class RestMode { surface, normal, deep };

namespace RestModeExtension {
QString title(RestMode mode, const S& texts);
// 1.8, 1.5, 1.2: the deeper the rest, the lower.
double getRestThreshold(RestMode mode);
// The mode of an index; throws std::out_of_range outside 0 to 2.
RestMode fromIndex(int index);
}  // namespace RestModeExtension

// The device session's pair of concentration comparators: [1.0, 1.5].
std::vector<double> getConcentrationComparatorFromRestDifficulty();
