/*
 * Presents one quick training and works out whether its soundtrack can be played. The first show
 * looks up the holders, collects the candidate playlists and requests the stored settings. Each
 * loaded state passes through checkSelectedPlaylist(), which sets selected_ and supplies ready_,
 * and render() turns both into the buttons. When the stored choice cannot be used, the check sends
 * a save of the default to the same bloc, whose next loaded state repeats the check. Starting
 * replaces this screen with the execution screen.
 */
#include "app/screens/training/quick_training_onboarding_screen.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/component_library/bci_markdown.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/models/training/quick_training_type_extension.h"
#include "app/screens/training/guided_meditation_settings_screen.h"
#include "app/screens/training/quick_trainings_execution_screen.h"
#include "app/screens/training/widgets/onboarding_backdrop.h"
#include "app/screens/training/widgets/quick_training_card.h"
#include "app/screens/training/widgets/quick_training_onboarding_buttons.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/debug_trace.h"

using namespace design_literals;

namespace {

// Kinds without a case of their own, universal6mTraining among them, share the picture of the
// default branch.
const AssetGenImage& onboardingPicture(QuickTrainingType type) {
  switch (type) {
    case QuickTrainingType::trainingForSleep: return Assets::image::quickTrainingFullReboot;
    case QuickTrainingType::customRelaxTraining: return Assets::image::quickCourseTrainingRelaxValueOnBoarding;
    case QuickTrainingType::skillTraining: return Assets::image::quickCourseTrainingGravityScoreOnBoarding;
    case QuickTrainingType::guidedMeditation: return Assets::image::quickTrainingGuidedMeditation;
    case QuickTrainingType::quickTrainingPulse: return Assets::image::quickTrainingPulseOnBoarding;
    case QuickTrainingType::concentrationGame: return Assets::image::quickTrainingConcentrationGameOnBoarding;
    case QuickTrainingType::concentrationContinuously: return Assets::image::quickTrainingForConcentrationOnBoarding;
    default: return Assets::image::quickTrainingToResetAndDeStressOnBoarding;
  }
}

}  // namespace

QString quickTrainingOnboardingPicture(QuickTrainingType type) { return onboardingPicture(type).path(); }

QuickTrainingOnboardingScreen::QuickTrainingOnboardingScreen(QuickTraining training, QWidget* parent)
    : QWidget(parent), training_(std::move(training)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);
  progress_ = new QWidget(pages_);
  auto* progress = new QVBoxLayout(progress_);
  progress->addWidget(new BciProgressIndicator(12, 4, progress_), 0, Qt::AlignCenter);
  pages_->addWidget(progress_);

  const S& texts = S::ofOrCurrent(this);
  content_ = new QWidget(pages_);
  auto* content = new QVBoxLayout(content_);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(0);
  // The description scrolls over the picture, which darkens as it goes up.
  backdrop_ = new OnboardingBackdrop(onboardingPicture(training_.type).provider(), 270, content_);
  // The scroll area is a child of the backdrop, so the text moves over the picture instead of
  // beside it.
  scroll_ = new QScrollArea(backdrop_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Both the scroll area and the column inside its viewport must be transparent, or their
  // background would cover the picture.
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* column = new QWidget;
  auto* columnLayout = new QVBoxLayout(column);
  // The text starts 270 down, the same number the backdrop is given; the two belong together when
  // one is changed.
  columnLayout->setContentsMargins(28, 270, 28, 16);
  columnLayout->setSpacing(8);
  columnLayout->addWidget(new QuickTrainingStateIndicator(training_, true, column), 0, Qt::AlignLeft);
  auto* title =
      kitLabel(QuickTrainingTypeExtension::title(training_.type, &texts), AppTypography::heading1(), Qt::white, column);
  title->setTextFormat(Qt::PlainText);
  columnLayout->addWidget(title);
  markdown_ = new BciMarkdown(QuickTrainingTypeExtension::onboardingMarkdown(training_.type, texts), column);
  columnLayout->addWidget(markdown_);
  columnLayout->addStretch();
  scroll_->setWidget(column);
  auto* backdropLayout = new QVBoxLayout(backdrop_);
  backdropLayout->setContentsMargins(0, 0, 0, 0);
  backdropLayout->addWidget(scroll_);
  content->addWidget(backdrop_, 1);
  // A fixed place for the buttons: render() replaces their widget, and the slot keeps the position
  // below the scrolling part.
  buttonsSlot_ = new QWidget(content_);
  new QVBoxLayout(buttonsSlot_);
  buttonsSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  content->addWidget(buttonsSlot_);
  pages_->addWidget(content_);
  pages_->setCurrentWidget(progress_);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int offset) {
    // The shade grows with the first 150 pixels of scrolling: offset 75 gives 0.5, and 150 or more
    // gives 1.
    scrollFraction_ = std::clamp(offset / 150.0, 0.0, 1.0);
    render();
  });
  // Creates the first buttons, not ready to start because nothing is selected yet.
  render();
}

bool QuickTrainingOnboardingScreen::isLoaded() const { return pages_->currentWidget() == content_; }

QString QuickTrainingOnboardingScreen::markdownText() const {
  return static_cast<BciMarkdown*>(markdown_)->plainText();
}

void QuickTrainingOnboardingScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event each time the screen reappears, for example after the settings screen
  // closes. The flag prevents a second set of bindings and a second request.
  if (initialised_) return;
  initialised_ = true;
  initState();
}

void QuickTrainingOnboardingScreen::initState() {
  authCubit_ = readProvided<AuthCubit>(this);
  playlistCubit_ = readProvided<PlaylistCubit>(this);
  settingsBloc_ = readProvided<QuickTrainingSettingsBloc>(this);
  // The candidates and the default must be set before the binding and the request below, since the
  // listener's check reads both.
  candidates_ = playlistCubit_->getFilterPlaylist(training_.type);
  default_ = defaultSoundtrack(candidates_);
  bind(this, settingsBloc_,
       {.build =
            [this](const QuickTrainingSettingsState& state) {
              // Any state that is not loaded brings the progress page back, even after the content
              // has been shown.
              pages_->setCurrentWidget(state.kind == QuickTrainingSettingsState::Kind::loaded ? content_ : progress_);
              render();
            },
        .listen =
            [this](const QuickTrainingSettingsState& state) {
              // ready_ changes only here, so the buttons are rendered again even though the build
              // callback renders too; the result does not depend on which of the two runs first.
              ready_ = checkSelectedPlaylist(state.playlistName);
              render();
            },
        .listenWhen =
            [](const QuickTrainingSettingsState&, const QuickTrainingSettingsState& state) {
              return state.kind == QuickTrainingSettingsState::Kind::loaded;
            }});
  // This request goes out even without a signed-in address, whereas storing a default in
  // checkSelectedPlaylist() requires one.
  settingsBloc_->add(
      QuickTrainingSettingsEventGet{authCubit_->profileData().email.value_or(QString()), training_.type});
}

// Called for loaded states only. It works on the name in the settings, and its result describes
// that choice, not the default it may send for saving.
bool QuickTrainingOnboardingScreen::checkSelectedPlaylist(const std::optional<QString>& playlistName) {
  selected_.reset();
  for (const auto& candidate : candidates_)
    if (candidate.name == playlistName) {
      // The first candidate with the name wins. A stored name that is not among the candidates
      // leaves selected_ empty, which also blocks the start.
      selected_ = candidate;
      break;
    }
  const std::optional<QString> selectedName = selected_ ? selected_->name : std::nullopt;
  const bool isDefault = default_ && selectedName == default_->name;
  const bool downloaded = playlistCubit_->checkIsPlaylistDownloaded(selected_);
  app::debugTrace(QStringLiteral("SelectedPlaylist: ") + selectedName.value_or(QStringLiteral("null")) +
                  QStringLiteral(" (isDownloaded: ") + (downloaded ? QStringLiteral("true") : QStringLiteral("false")) +
                  QStringLiteral(") | \nDefaultPlaylist: ") +
                  (default_ ? default_->name.value_or(QString()) : QStringLiteral("no available default")) +
                  QStringLiteral("\n    "));
  const auto& email = authCubit_->profileData().email;
  // Say the settings name A, which is not downloaded, and the default is B: B is saved and this
  // call returns false. When a loaded state then names B, isDefault is true, so nothing is saved
  // again and the exchange ends.
  if (!downloaded && !isDefault && default_ && email) {
    app::debugTrace(QStringLiteral("🚨 Setting default playlist \"") + default_->name.value_or(QString()) +
                    QStringLiteral("\" selected by default..."));
    settingsBloc_->add(QuickTrainingSettingsEventSave{
        .email = *email, .trainingType = training_.type, .playlistName = default_->name});
  }
  return downloaded || isDefault;
}

// Runs at every scroll step, so the shade is set each time while the buttons are rebuilt only when
// their readiness has changed.
void QuickTrainingOnboardingScreen::render() {
  backdrop_->setShade(scrollFraction_);
  const bool startReady = isStartReady();
  if (buttons_ && buttonsReady_ == startReady) return;
  if (buttons_) {
    // hide() takes the old buttons out of the layout at once. deleteLater() keeps the object alive
    // until control is back in the event loop, so a render reached from one of its own handlers
    // does not destroy it in mid-call.
    buttons_->hide();
    buttons_->deleteLater();
  }
  buttonsReady_ = startReady;
  buttons_ = new QuickTrainingOnboardingButtons({.onSettings = [this] { onSettings(); },
                                                 .onStart = [this] { onStart(); },
                                                 .training = training_,
                                                 .isPlaylistReady = startReady},
                                                buttonsSlot_);
  buttonsSlot_->layout()->addWidget(buttons_);
}

void QuickTrainingOnboardingScreen::onSettings() { appRouter.goTo(new GuidedMeditationSettingsScreen(training_)); }

void QuickTrainingOnboardingScreen::onStart() {
  // A start without a soundtrack is ignored, since *selected_ is dereferenced below.
  if (!selected_) return;
  // A copy of the settings is taken before navigating, so the run keeps the values of this moment
  // even if the bloc moves on.
  const QuickTrainingSettingsState settings = settingsBloc_->state();
  // Going back first removes this screen, so the execution screen lies directly on whatever opened
  // the onboarding.
  appRouter.goBack();
  appRouter.goTo(new QuickTrainingsExecutionScreen(training_, *selected_, settings));
}
