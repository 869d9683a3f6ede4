/*
 * Gives each tracking metric its debug text, its title and long description in the current
 * language, and its unit. The functions keep no changing state and depend only on the metric and
 * the texts passed in.
 */
#include "app/models/tracking/type_tracking.h"

#include "app/generated/l10n.h"

QString toString(TypeTracking type) {
  // Indexed by the enum value without a range check, so the order must match TypeTracking. The
  // JSON names in tracking_models.cpp are a separate table in the same order; a new metric needs
  // an entry in both.
  static const char* const names[] = {"cognitive", "relaxation",     "calmness",    "focus",
                                      "stress",    "anger",          "selfControl", "concentration",
                                      "fatigue",   "reverseFatigue", "alfaGravity", "pulse"};
  return QStringLiteral("TypeTracking.") + QString::fromLatin1(names[static_cast<int>(type)]);
}

namespace TypeTrackingExtension {

QString title(TypeTracking type, const S& texts) {
  switch (type) {
    case TypeTracking::cognitive: return texts.tracking_cognitive_title();
    case TypeTracking::relaxation: return texts.tracking_relax_title();
    case TypeTracking::calmness: return texts.tracking_calmness_title();
    case TypeTracking::focus: return texts.tracking_focus_title();
    // Stress is shown to the user as tension, and its subTitle uses a tension text as well.
    case TypeTracking::stress: return texts.global_tension();
    case TypeTracking::anger: return texts.global_anger();
    case TypeTracking::selfControl: return texts.global_selfControl();
    case TypeTracking::concentration: return texts.tracking_concentration_title();
    case TypeTracking::fatigue: return texts.tracking_fatigue_title();
    case TypeTracking::reverseFatigue: return texts.tracking_reverseFatigue_title();
    case TypeTracking::alfaGravity: return texts.tracking_alfaGravity_title();
    case TypeTracking::pulse: return texts.tracking_pulse_title();
  }
  // Only a value outside the enumerators gets this empty title.
  return {};
}

QString desc(TypeTracking type, const S& texts) {
  switch (type) {
    case TypeTracking::cognitive: return texts.tracking_screen_cognitiveDesc();
    case TypeTracking::relaxation: return texts.tracking_screen_relaxDesc();
    // Calmness has one text for both uses: subTitle returns the same one, so changing it alters
    // both places.
    case TypeTracking::calmness: return texts.tracking_calmness_Desc();
    case TypeTracking::focus: return texts.tracking_screen_focusDesc();
    case TypeTracking::stress: return texts.tracking_screen_stressDesc();
    case TypeTracking::anger: return texts.tracking_screen_angerDesc();
    case TypeTracking::selfControl: return texts.tracking_screen_selfControlDesc();
    case TypeTracking::concentration: return texts.tracking_screen_concentrationDesc();
    case TypeTracking::fatigue: return texts.tracking_screen_fatigueDesc();
    case TypeTracking::reverseFatigue: return texts.tracking_screen_reverseFatigueDesc();
    case TypeTracking::alfaGravity: return texts.tracking_screen_alfaGravityDesc();
    case TypeTracking::pulse: return texts.tracking_screen_pulseDesc();
  }
  return {};
}

QString unitOfMeasurement(TypeTracking type) {
  switch (type) {
    case TypeTracking::pulse: return QStringLiteral("bpm");
    case TypeTracking::relaxation:
    case TypeTracking::concentration:
    case TypeTracking::fatigue:
    case TypeTracking::reverseFatigue:
    case TypeTracking::alfaGravity: return {};
    // The percent metrics are exactly those that newTrackingScale gives 0 to 100. A metric added
    // to neither switch would be treated as a percentage in both, so one with another scale needs
    // a case in each.
    default: return QStringLiteral("%");
  }
}

}  // namespace TypeTrackingExtension
