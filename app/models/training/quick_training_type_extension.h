#pragma once

// The per-kind texts and pictures of the quick trainings: the title, the onboarding
// description (Markdown) and the card picture.

#include <QString>

#include "app/models/training/quick_training.h"

class S;

namespace QuickTrainingTypeExtension {
// The kind's title in the language of `texts`; without texts (no screen at hand) in the
// current localization. unknown, slots and rest give the value's name.
QString title(QuickTrainingType type, const S* texts = nullptr);
// The kind's onboarding description; unknown, slots and rest give the value's name.
QString onboardingMarkdown(QuickTrainingType type, const S& texts);
// The asset path of the kind's card picture ("assets/image/...png").
QString getCardImage(QuickTrainingType type);
}  // namespace QuickTrainingTypeExtension
