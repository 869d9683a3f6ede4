/*
 * Shows an optional title above a description limited to four lines, and chooses which description
 * that is. The constructor builds both labels, leaving the description empty, and refresh then
 * fills it. Each show event runs refresh again, which reads the language code from AuthCubit and
 * passes it with the options to closeYourEyesDescription.
 */
#include "app/screens/training/widgets/training_execution_close_your_eyes.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/component_library/bci_sound.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/widgets/training_card_parts.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

// A given playlist wins over the plain description, even when the playlist yields no text. Within
// a playlist the sound comes first, then the translation for the language code, with "en" standing
// in for a missing code. A missing translation or description ends as an empty string.
QString closeYourEyesDescription(const std::optional<Playlist>& playlist, const std::optional<QString>& description,
                                 const std::optional<QString>& languageCode, const S& texts) {
  if (!playlist) return description.value_or(QString());
  if (playlist->bciSound) return BciSoundExtension::getPlaylistDescription(*playlist->bciSound, texts);
  const auto translation = PlaylistCubit::getPlaylistTranslation(playlist, languageCode.value_or(QStringLiteral("en")));
  return translation ? translation->description.value_or(QString()) : QString();
}

TrainingExecutionCloseYourEyes::TrainingExecutionCloseYourEyes(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const QColor titleColor = options_.titleColor.value_or(QColor(Qt::white));
  title_ = kitLabel(S::ofOrCurrent(this).trainings_closeYourEyes(), AppTypography::heading1(), titleColor, this);
  title_->setAlignment(Qt::AlignCenter);
  title_->setVisible(options_.showTitle);
  layout->addWidget(title_);
  // The gap belongs to the title, so without one the description starts at the top edge.
  if (options_.showTitle) layout->addSpacing(qRound(4_h));
  // At most four lines, the last one cut with an ellipsis; the label is as high as the
  // lines it shows, so the last one keeps its descenders.
  description_ = new LineLimitedLabel({}, 4, AppTypography::body(), AppColors::white60(), this);
  description_->setObjectName(QStringLiteral("closeYourEyesDescription"));
  description_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  layout->addWidget(description_);
  refresh();
}

// Returns the text before any cut, which can be longer than what the label displays.
QString TrainingExecutionCloseYourEyes::shownDescription() const { return description_->fullText(); }

bool TrainingExecutionCloseYourEyes::titleShown() const { return options_.showTitle; }

// Picks up a language code that changed while the widget was hidden.
void TrainingExecutionCloseYourEyes::showEvent(QShowEvent*) { refresh(); }

void TrainingExecutionCloseYourEyes::refresh() {
  std::optional<QString> code;
  // Without an AuthCubit the code stays empty and the description falls back to "en".
  if (auto auth = maybeReadProvided<AuthCubit>(this)) code = auth->onboarding().languageCode;
  // An unchanged text returns early in setFullText, so repeated shows cause no new layout.
  description_->setFullText(
      closeYourEyesDescription(options_.playlist, options_.description, code, S::ofOrCurrent(this)));
}
