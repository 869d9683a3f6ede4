#pragma once

// The metrics a user can track, in their fixed order (the index is the position; stored
// data uses the JSON name), with the texts and units shown for each.

#include <QString>

#include <array>

class S;

enum class TypeTracking {
  cognitive,
  relaxation,
  calmness,
  focus,
  stress,
  anger,
  selfControl,
  concentration,
  fatigue,
  reverseFatigue,
  alfaGravity,
  pulse,
};

inline constexpr std::array<TypeTracking, 12> kAllTypeTrackings = {
    TypeTracking::cognitive, TypeTracking::relaxation,     TypeTracking::calmness,    TypeTracking::focus,
    TypeTracking::stress,    TypeTracking::anger,          TypeTracking::selfControl, TypeTracking::concentration,
    TypeTracking::fatigue,   TypeTracking::reverseFatigue, TypeTracking::alfaGravity, TypeTracking::pulse};

// "TypeTracking." followed by the value's name.
QString toString(TypeTracking type);

namespace TypeTrackingExtension {
// The display title in the language of `texts`.
QString title(TypeTracking type, const S& texts);
// The long description of the metric's information sheet.
QString desc(TypeTracking type, const S& texts);
// The unit shown after a value: "bpm" for pulse; empty for relaxation, concentration,
// fatigue, reverseFatigue and alfaGravity; "%" for the others.
QString unitOfMeasurement(TypeTracking type);
}  // namespace TypeTrackingExtension
