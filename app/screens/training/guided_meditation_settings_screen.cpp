/*
 * Lets the user edit the settings of one quick training: the soundtrack with sample previews and,
 * depending on the type, the difficulty or the feedback and the pause between tracks. The
 * constructor lays out only the frame; the first show fetches the bloc, the cubits and the player
 * and requests the settings, and the first loaded state builds the sections. User actions change
 * members such as selected_, playing_ and delay_ and then call redraw, which brings the widgets in
 * line with them. The edits stay in the screen until save sends them in one event.
 */
#include "app/screens/training/guided_meditation_settings_screen.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/bci_sound.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/settings_rows.h"
#include "app/component_library/settings_slider.h"
#include "app/component_library/sound_cards.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/models/training/quick_training_type_extension.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/audio_player.h"
#include "app/utils/date_time_formats.h"

using namespace design_literals;

namespace TrainingDifficultyExtension {

// The return after the switch serves a value outside the three cases, which is shown as toString
// gives it.
QString getTitle(TrainingDifficulty difficulty, const S& texts) {
  switch (difficulty) {
    case TrainingDifficulty::easy: return texts.full_reboot_difficulty_easy();
    case TrainingDifficulty::medium: return texts.full_reboot_difficulty_medium();
    case TrainingDifficulty::hard: return texts.full_reboot_difficulty_hard();
  }
  return toString(difficulty);
}

QString getDescription(TrainingDifficulty difficulty, const S& texts) {
  switch (difficulty) {
    case TrainingDifficulty::easy: return texts.full_reboot_difficulty_easy_desc();
    case TrainingDifficulty::medium: return texts.full_reboot_difficulty_medium_desc();
    case TrainingDifficulty::hard: return texts.full_reboot_difficulty_hard_desc();
  }
  return toString(difficulty);
}

}  // namespace TrainingDifficultyExtension

// Only the first track of each candidate is looked at, and the emptiness test has to precede
// front(), which is undefined on an empty list. When no candidate fits, the screen may end up with
// no selection at all.
std::optional<Playlist> defaultSoundtrack(const std::vector<Playlist>& candidates) {
  for (const auto& playlist : candidates)
    if (!playlist.playlistTracks.empty() && playlist.playlistTracks.front().track.assetPath) return playlist;
  return std::nullopt;
}

GuidedMeditationSettingsScreen::GuidedMeditationSettingsScreen(QuickTraining training, PlayerMaker makePlayer,
                                                               QWidget* parent)
    : QWidget(parent), training_(std::move(training)), makePlayer_(std::move(makePlayer)) {
  const S& texts = S::ofOrCurrent(this);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // One page shows at a time: the progress page at first, the content page once a loaded state
  // arrives. The current page is also the only record of being loaded, which isLoaded reads back.
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_, 1);

  progress_ = new QWidget(pages_);
  auto* progress = new QVBoxLayout(progress_);
  progress->addWidget(new BciProgressIndicator(12, 4, progress_), 0, Qt::AlignCenter);
  pages_->addWidget(progress_);

  content_ = new QWidget(pages_);
  auto* content = new QVBoxLayout(content_);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(0);
  scroll_ = new QScrollArea(content_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* column = new QWidget;
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(qRound(16_w), 0, qRound(16_w), 0);
  columnLayout->addWidget(
      new SettingsHeader(texts.global_settings(), QuickTrainingTypeExtension::title(training_.type, &texts), column));
  // Stays empty until buildBlock adds the sections. The stretch added below takes up spare height,
  // so the sections keep to the top.
  block_ = new QVBoxLayout;
  block_->setSpacing(qRound(8_h));
  columnLayout->addLayout(block_);
  columnLayout->addSpacing(qRound(24_h));
  columnLayout->addStretch();
  scroll_->setWidget(column);
  content->addWidget(scroll_, 1);
  // The footer is outside the scroll area, so it stays in view while the sections scroll. Its
  // cancel button sends nothing to the bloc, which drops the edits.
  content->addWidget(new BciFooterButton({.onPressed = [this] { save(); },
                                          .text = texts.button_save(),
                                          .onCancelPressed = [] { appRouter.goBack(); },
                                          .cancelText = texts.global_back()},
                                         content_));
  pages_->addWidget(content_);
  pages_->setCurrentWidget(progress_);
}

// The completion callback captures this screen, so it is cancelled before the player is released.
// The player is null if the screen was never shown.
GuidedMeditationSettingsScreen::~GuidedMeditationSettingsScreen() {
  completion_.cancel();
  if (player_) player_->release();
}

bool GuidedMeditationSettingsScreen::isLoaded() const { return pages_->currentWidget() == content_; }

// Empty for a type without a pause setting, and for any type until the sections are built.
QString GuidedMeditationSettingsScreen::delayDescription() const {
  return delayDescription_ ? delayDescription_->text() : QString();
}

// Setup waits for the first show because initState looks up its providers through this widget. The
// flag keeps a later show, after the screen was hidden, from binding a second time and overwriting
// edits.
void GuidedMeditationSettingsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (initialised_) return;
  initialised_ = true;
  initState();
}

// The candidates and the default must be in place before bind, since onLoaded and buildBlock work
// from them. Without an email no settings are requested.
void GuidedMeditationSettingsScreen::initState() {
  settingsBloc_ = readProvided<QuickTrainingSettingsBloc>(this);
  authCubit_ = readProvided<AuthCubit>(this);
  playlistCubit_ = readProvided<PlaylistCubit>(this);
  const auto& email = authCubit_->profileData().email;
  candidates_ = playlistCubit_->getFilterPlaylist(training_.type);
  default_ = defaultSoundtrack(candidates_);
  const QuickTrainingSettingsState& current = settingsBloc_->state();
  feedback_ = current.feedback;
  difficulty_ = current.difficulty;
  delay_ = current.delay;
  // A maker passed to the constructor takes precedence over the standard player. A sample that
  // plays to its end goes through stopPreview, as a tap to stop does, so its card loses the
  // playing mark.
  player_ = makePlayer_ ? makePlayer_() : makeAudioPlayer();
  completion_ = player_->onComplete([this] { stopPreview(); });
  // The build part swaps the page for either kind of state, the listen part handles loaded ones
  // only. They may run in either order: redraw does nothing before the sections exist, and
  // buildBlock ends with a redraw of its own.
  bind(this, settingsBloc_,
       {.build =
            [this](const QuickTrainingSettingsState& state) {
              pages_->setCurrentWidget(state.kind == QuickTrainingSettingsState::Kind::loaded ? content_ : progress_);
              if (state.kind == QuickTrainingSettingsState::Kind::loaded) buildBlock();
            },
        .listen = [this](const QuickTrainingSettingsState& state) { onLoaded(state); },
        .listenWhen =
            [](const QuickTrainingSettingsState&, const QuickTrainingSettingsState& state) {
              return state.kind == QuickTrainingSettingsState::Kind::loaded;
            }});
  // The request is answered after the edited values were taken.
  if (email) settingsBloc_->add(QuickTrainingSettingsEventGet{*email, training_.type});
}

// The default stands in when the saved name matches no candidate, for instance because that
// playlist is no longer offered. Unnamed candidates are passed over, and the first of several
// equal names wins.
void GuidedMeditationSettingsScreen::onLoaded(const QuickTrainingSettingsState& state) {
  selected_ = default_;
  for (const auto& candidate : candidates_)
    if (candidate.name && candidate.name == state.playlistName) {
      selected_ = candidate;
      break;
    }
  // The length arrives through a callback, so the total is worked out below with the length known
  // so far and again here once the answer is in.
  if (training_.type == QuickTrainingType::guidedMeditation) {
    playlistCubit_->getPlaylistDuration(selected_, std::nullopt, [this](auto length) {
      guideDuration_ = std::chrono::duration_cast<app::Duration>(length);
      refreshTotal();
      redraw();
    });
  }
  refreshTotal();
  redraw();
}

// A pause falls between two tracks, so there is one fewer than there are tracks: 6 tracks with a
// delay of 10 add 50 seconds to the guide's length. The lower limit of 0 keeps an empty playlist
// from subtracting a pause. Without a selection the previous total stays.
void GuidedMeditationSettingsScreen::refreshTotal() {
  if (!selected_) return;
  const auto entries = static_cast<std::int64_t>(selected_->playlistTracks.size());
  totalDuration_ = guideDuration_ + std::chrono::seconds(std::max<std::int64_t>(entries - 1, 0) * delay_);
}

// Runs once; later loaded states only redraw, so the widgets and their scroll position survive. An
// unknown type gets no sections, yet the flag is set, and redraw then finds nothing to update.
void GuidedMeditationSettingsScreen::buildBlock() {
  if (blockBuilt_) return;
  blockBuilt_ = true;
  const S& texts = S::ofOrCurrent(this);
  QWidget* column = scroll_->widget();
  if (training_.type == QuickTrainingType::unknown) return;

  auto* cards = new QWidget(column);
  auto* cardsLayout = new QVBoxLayout(cards);
  cardsLayout->setContentsMargins(0, 0, 0, 0);
  cardsLayout->setSpacing(qRound(8_h));
  // For concentrationContinuously the cards get no info callback, so no bubble can be opened from
  // them.
  const bool withInfo = training_.type != QuickTrainingType::concentrationContinuously;
  for (const auto& candidate : candidates_) {
    SettingsPlaylistCardOptions options{
        .playlist = candidate,
        .onSelected = [this](const Playlist& playlist) { select(playlist); },
        .onPreview = [this](const QString& sample, const Playlist& playlist) { previewClicked(sample, playlist); },
        .onStopAudio = [this] { stopPreview(); },
    };
    if (withInfo)
      options.onInfo = [this](const Playlist& playlist, double top, std::optional<QString> description) {
        infoClicked(playlist, top, description);
      };
    auto* card = new SettingsPlaylistCard(std::move(options), cards);
    cardsLayout->addWidget(card);
    // Card i belongs to candidates_[i]. The redraw pairs them by index, so both lists must keep
    // the same order and length.
    cards_.push_back(card);
  }
  block_->addWidget(new SettingsCard(texts.training_settings_choise_sounds_header(),
                                     texts.training_settings_choise_sounds_desc(), true, cards, column));
  // Only an empty holder is made here, which redraw fills. For other types its pointer stays null,
  // and that is how redraw knows to leave the section out.
  if (training_.type == QuickTrainingType::trainingForSleep) {
    difficultyCard_ = new QWidget(column);
    new QVBoxLayout(difficultyCard_);
    difficultyCard_->layout()->setContentsMargins(0, 0, 0, 0);
    block_->addWidget(difficultyCard_);
  }
  if (training_.type == QuickTrainingType::guidedMeditation) {
    feedbackCard_ = new QWidget(column);
    new QVBoxLayout(feedbackCard_);
    feedbackCard_->layout()->setContentsMargins(0, 0, 0, 0);
    block_->addWidget(feedbackCard_);
    // Unlike the radio rows, the slider is made once and not rebuilt by redraw. Each change it
    // reports leads to a redraw, which would otherwise destroy the slider while it is being
    // dragged.
    delaySlider_ = new SettingsSlider({.title = texts.guided_meditation_settings_pause(),
                                       .value = static_cast<double>(delay_),
                                       .min = 5,
                                       .max = 120,
                                       .step = 5,
                                       .onChanged = [this](double value) { setDelay(value); },
                                       .valueSign = QStringLiteral("s")},
                                      column);
    block_->addWidget(delaySlider_);
    delayDescription_ = kitLabel({}, AppTypography::body(), AppColors::white60(), column);
    delayDescription_->setTextFormat(Qt::PlainText);
    block_->addWidget(delayDescription_);
  }
  redraw();
}

// Applies the members to the widgets and may be called at any time, as it returns early until the
// sections exist. Setters change their member first and call this last.
void GuidedMeditationSettingsScreen::redraw() {
  if (!blockBuilt_) return;
  const S& texts = S::ofOrCurrent(this);
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    const Playlist& playlist = candidates_[i];
    // An unnamed playlist is looked up as an empty string, the same form in which previewClicked
    // stores it.
    const bool listened =
        std::find(listened_.begin(), listened_.end(), playlist.name.value_or(QString())) != listened_.end();
    // Playlists are told apart by name alone, so two with the same name are marked together.
    cards_[i]->setFlags(playing_ && playing_->name == playlist.name, selected_ && selected_->name == playlist.name,
                        listened, bubbleOwner_ && bubbleOwner_ == playlist.name);
  }
  // Taking an item out of a layout leaves its widget alive, and so does deleting the item, so both
  // need disposing of. The widget is hidden first because deleteLater waits for the event loop,
  // and until then the old card would show along with the new one.
  auto rebuild = [this](QWidget* holder, QWidget* card) {
    // A row may be the one whose tap got here: the old card goes once the tap is over.
    while (QLayoutItem* item = holder->layout()->takeAt(0)) {
      item->widget()->hide();
      item->widget()->deleteLater();
      delete item;
    }
    holder->layout()->addWidget(card);
  };
  if (feedbackCard_) {
    // The radio buttons receive the current choice when constructed, so a changed choice is shown
    // by building the rows anew.
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    const std::vector<std::tuple<TrainingFeedback, QString, QString>> choices = {
        {TrainingFeedback::relaxValue, texts.global_relaxation(), texts.meditation_settings_feedback_relaxation_desc()},
        {TrainingFeedback::concentrationScore, texts.expSettings_slots_concentration(),
         texts.meditation_settings_feedback_concentration_desc()},
        {TrainingFeedback::guideWithoutFeedback, texts.meditation_settings_without_feedback(),
         texts.meditation_settings_without_feedback_desc()},
    };
    for (const auto& [value, title, description] : choices)
      rowsLayout->addWidget(new SettingsRadioButton<TrainingFeedback>(
          title, description, feedback_, value, [this](const TrainingFeedback& v) { setFeedback(v); }, rows));
    rebuild(feedbackCard_, new SettingsCard(texts.guided_meditation_settings_feedback(),
                                            texts.guided_meditation_settings_feedback_desc(), true, rows));
  }
  if (difficultyCard_) {
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    for (TrainingDifficulty value : {TrainingDifficulty::easy, TrainingDifficulty::medium, TrainingDifficulty::hard})
      rowsLayout->addWidget(new SettingsRadioButton<TrainingDifficulty>(
          TrainingDifficultyExtension::getTitle(value, texts),
          TrainingDifficultyExtension::getDescription(value, texts), difficulty_, value,
          [this](const TrainingDifficulty& v) { setDifficulty(v); }, rows));
    rebuild(difficultyCard_, new SettingsCard(texts.full_reboot_settings_difficulty(),
                                              texts.full_reboot_settings_difficulty_desc(), true, rows));
  }
  if (delayDescription_)
    delayDescription_->setText(
        texts.guided_meditation_settings_pause_desc(app::DurationExtensions::toMMSS(totalDuration_)));
  // The bubble widget lasts only until the next redraw. Whether one is open is decided by
  // bubbleOwner_, so closing it means resetting that member and redrawing.
  if (bubble_) {
    delete bubble_;
    bubble_ = nullptr;
  }
  // While a bubble is open the scroll area and its cards take no mouse input, so a press there
  // falls through to mousePressEvent of the screen, which closes the bubble instead of activating
  // a card.
  scroll_->setAttribute(Qt::WA_TransparentForMouseEvents, bubbleOwner_.has_value());
  if (bubbleOwner_) {
    bubble_ = new BciInfoBubble(bubbleText_, bubbleTop_, this);
    bubble_->setGeometry(rect());
    bubble_->show();
  }
}

// Choosing a playlist also ends a running preview, whichever card it belongs to. The choice is not
// stored until save.
void GuidedMeditationSettingsScreen::select(const Playlist& playlist) {
  selected_ = playlist;
  redraw();
  stopPreview();
  playlistCubit_->getPlaylistDuration(
      selected_, delay_, [this](auto length) { guideDuration_ = std::chrono::duration_cast<app::Duration>(length); });
}

// A tap on the card that is playing stops it; a tap on another card switches to that one. Either
// way the playlist is marked as listened, once per name, and the mark stays for the life of the
// screen.
void GuidedMeditationSettingsScreen::previewClicked(const QString& sampleFile, const Playlist& playlist) {
  if (playing_ && playing_->name == playlist.name)
    stopPreview();
  else
    playPreview(sampleFile, playlist);
  if (std::find(listened_.begin(), listened_.end(), playlist.name.value_or(QString())) == listened_.end())
    listened_.push_back(playlist.name.value_or(QString()));
  // Needed although starting and stopping redraw too: those calls ran before the name was added to
  // listened_, so the new mark would not show yet.
  redraw();
}

// At most one playlist plays, so setting playing_ also takes the mark off the previous card.
void GuidedMeditationSettingsScreen::playPreview(const QString& sampleFile, const Playlist& playlist) {
  playing_ = playlist;
  redraw();
  player_->setVolume(1);
  // A playlist with a bciSound plays the noise-mixed sample for that sound, and the sample file
  // passed in is then ignored.
  if (playlist.bciSound)
    player_->setSource(BciSoundExtension::getNoiseMixedAudioSample(*playlist.bciSound));
  else
    player_->setSource(AudioFileSource{sampleFile});
  player_->play();
}

// Serves the cards, the end of a sample and a new selection alike, so it must be harmless when
// nothing is playing.
void GuidedMeditationSettingsScreen::stopPreview() {
  if (player_) player_->stop();
  playing_.reset();
  redraw();
}

// One bubble exists at a time: the info button of another playlist moves ownership there, while
// the owner's own button closes it.
void GuidedMeditationSettingsScreen::infoClicked(const Playlist& playlist, double top,
                                                 const std::optional<QString>& description) {
  if (bubbleOwner_ && bubbleOwner_ == playlist.name) {
    bubbleOwner_.reset();
  } else {
    bubbleOwner_ = playlist.name.value_or(QString());
    bubbleTop_ = top + scroll_->verticalScrollBar()->value();
    bubbleText_ = description;
  }
  redraw();
}

void GuidedMeditationSettingsScreen::mousePressEvent(QMouseEvent* event) {
  if (bubbleOwner_) {
    bubbleOwner_.reset();
    redraw();
  }
  QWidget::mousePressEvent(event);
}

void GuidedMeditationSettingsScreen::setFeedback(TrainingFeedback feedback) {
  feedback_ = feedback;
  redraw();
}

void GuidedMeditationSettingsScreen::setDifficulty(TrainingDifficulty difficulty) {
  difficulty_ = difficulty;
  redraw();
}

// The slider moves in steps of 5, so the cast to whole seconds loses nothing. The total is
// refreshed before the redraw because the description text shows it: with 12 tracks, a delay of 30
// accounts for 330 seconds.
void GuidedMeditationSettingsScreen::setDelay(double seconds) {
  delay_ = static_cast<int>(seconds);
  refreshTotal();
  redraw();
}

// Goes back in any case, without waiting for the outcome of the save. With no email there is no
// user to store for, so nothing is sent.
void GuidedMeditationSettingsScreen::save() {
  const std::optional<QString> email = authCubit_ ? authCubit_->profileData().email : std::nullopt;
  if (email) {
    // All values go along, including those the type offers no section for. Without a selection the
    // playlist name is sent empty.
    settingsBloc_->add(QuickTrainingSettingsEventSave{
        .email = *email,
        .trainingType = training_.type,
        .playlistName = selected_ ? selected_->name : std::nullopt,
        .feedback = feedback_,
        .difficulty = difficulty_,
        .delay = delay_,
    });
  }
  appRouter.goBack();
}
