/*
 * Maps each kind of quick training to its title, its onboarding text and its card picture. The two
 * text functions take their strings from a localization object and fall back on the kind's name,
 * while the picture function falls back on a shared default image. Each switch lists every kind
 * and has no default branch, so a compiler that checks enum switches can point out a newly added
 * kind in all three places.
 */
#include "app/models/training/quick_training_type_extension.h"

#include "app/generated/l10n.h"

namespace QuickTrainingTypeExtension {

QString title(QuickTrainingType type, const S* texts) {
  // A null pointer selects the current localization at the time of the call, so the title is
  // looked up anew on each call and follows a later change of language.
  const S& s = texts ? *texts : S::current();
  switch (type) {
    case QuickTrainingType::universal6mTraining: return s.quick_training_to_restart_and_destress();
    case QuickTrainingType::trainingForSleep: return s.quick_training_full_reboot();
    case QuickTrainingType::customRelaxTraining: return s.quick_training_custom_training();
    case QuickTrainingType::skillTraining: return s.quick_training_skill_training();
    case QuickTrainingType::guidedMeditation: return s.quick_training_guided_meditation();
    case QuickTrainingType::quickTrainingPulse: return s.quick_training_pulse();
    case QuickTrainingType::concentrationGame: return s.quick_training_concentration_game();
    case QuickTrainingType::concentrationContinuously: return s.quick_training_for_concentration();
    case QuickTrainingType::unknown:
    case QuickTrainingType::slots_:
    case QuickTrainingType::rest: break;
  }
  // Reached by the kinds without a title of their own; slots_ therefore shows as "slots",
  // untranslated.
  return quickTrainingTypeName(type);
}

// Unlike title, this needs the caller's texts and has no fallback to the current localization. The
// string names don't follow the enum names: customRelaxTraining uses the relax-value text and
// skillTraining the alpha-gravity one, so check the pairing when adding a kind.
QString onboardingMarkdown(QuickTrainingType type, const S& s) {
  switch (type) {
    case QuickTrainingType::universal6mTraining: return s.quick_training_restart_and_destress_onboarding_md();
    case QuickTrainingType::trainingForSleep: return s.quick_training_sleep_full_reboot_onboarding_md();
    case QuickTrainingType::customRelaxTraining: return s.quick_25m_training_relax_value_onboarding_md();
    case QuickTrainingType::skillTraining: return s.quick_25m_training_alpha_gravity_onboarding_md();
    case QuickTrainingType::guidedMeditation: return s.quick_training_guided_meditation_onboarding_md();
    case QuickTrainingType::quickTrainingPulse: return s.quick_training_pulse_onboarding_md();
    case QuickTrainingType::concentrationGame: return s.quick_training_concentration_game_onboarding_md();
    case QuickTrainingType::concentrationContinuously: return s.quick_training_for_concentration_onboarding_md();
    case QuickTrainingType::unknown:
    case QuickTrainingType::slots_:
    case QuickTrainingType::rest: break;
  }
  return quickTrainingTypeName(type);
}

// The file names mix snake case and camel case, so a path can't be derived from the kind's name
// and each one is spelled out.
QString getCardImage(QuickTrainingType type) {
  switch (type) {
    case QuickTrainingType::trainingForSleep: return QStringLiteral("assets/image/quick_training_full_reboot_card.png");
    case QuickTrainingType::customRelaxTraining:
      return QStringLiteral("assets/image/quickCourseTrainingRelaxValueCard.png");
    case QuickTrainingType::skillTraining:
      return QStringLiteral("assets/image/quickCourseTrainingGravityScoreCard.png");
    case QuickTrainingType::guidedMeditation:
      return QStringLiteral("assets/image/quick_training_guided_meditation_card.png");
    case QuickTrainingType::quickTrainingPulse: return QStringLiteral("assets/image/quickTrainingPulseCard.png");
    case QuickTrainingType::concentrationGame:
      return QStringLiteral("assets/image/quickTrainingConcentrationGameCard.png");
    case QuickTrainingType::concentrationContinuously:
      return QStringLiteral("assets/image/quickTrainingForConcentrationCard.png");
    case QuickTrainingType::unknown:
    case QuickTrainingType::universal6mTraining:
    case QuickTrainingType::slots_:
    case QuickTrainingType::rest: break;
  }
  // This is the picture of universal6mTraining as well as the fallback for unknown, slots_ and
  // rest, so replacing it changes all four.
  return QStringLiteral("assets/image/quickTrainingToResetAndDeStressCard.png");
}

}  // namespace QuickTrainingTypeExtension
