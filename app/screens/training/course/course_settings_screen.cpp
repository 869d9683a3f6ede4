/*
 * Lets the user choose and preview a playlist for a course, then stores the choice by name. Once
 * the needed blocs are provided, initState loads the playlists, requests the saved settings,
 * builds the page and binds to the settings state, which switches between the ring and the page.
 * Taps change the selected, playing, listened and bubble state held by the screen, and renderCards
 * copies that state to the cards. The choice reaches the settings bloc only through onSave.
 */
#include "app/screens/training/course/course_settings_screen.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/course/course_settings_bloc.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_sound.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/settings_rows.h"
#include "app/component_library/sound_cards.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/course/course_screen_kit.h"
#include "app/screens/training/widgets/course_state_line.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

CourseSettingsScreen::CourseSettingsScreen(BciCourse course, CoursePlayerMaker makePlayer, QWidget* parent)
    : QWidget(parent), course_(std::move(course)), makePlayer_(std::move(makePlayer)) {
  setObjectName(QStringLiteral("courseSettingsScreen"));
  course_kit::paintBlack(this);
  pages_ = course_kit::makeLoadingPages(this);
  page_ = pages_.page;
}

CourseSettingsScreen::~CourseSettingsScreen() {
  // The completion callback captures this, so it is cancelled before the player is released.
  completion_.cancel();
  if (_audioPlayer) _audioPlayer->release();
}

bool CourseSettingsScreen::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (!initialised_ && course_kit::readyToStart(this, event)) initState();
  return handled;
}

bool CourseSettingsScreen::isLoading() const {
  // Also true before initState, while there is no bloc to ask.
  return !_courseSettingsBloc || _courseSettingsBloc->state().kind != CourseSettingsState::Kind::loaded;
}

void CourseSettingsScreen::initState() {
  initialised_ = true;
  _courseSettingsBloc = readProvided<CourseSettingsBloc>(this);
  authCubit_ = readProvided<AuthCubit>(this);
  playlistCubit_ = readProvided<PlaylistCubit>(this);
  playlists_ = playlistCubit_->getFilterPlaylist(QuickTrainingType::universal6mTraining);
  // Without an email the saved settings are not requested from here.
  if (const auto email = authCubit_->profileData().email)
    _courseSettingsBloc->add(CourseSettingsEventGet{*email, course_.courseType});
  // The default is the first playlist whose first track has an asset path; playlists with no
  // tracks are passed over. If none qualifies, there is no default.
  for (const Playlist& playlist : playlists_)
    if (!playlist.playlistTracks.empty() && playlist.playlistTracks.front().track.assetPath) {
      defaultPlaylist_ = playlist;
      break;
    }
  _audioPlayer = makePlayer_ ? makePlayer_() : makeAudioPlayer();
  completion_ = _audioPlayer->onComplete([this] { _stopAudio(); });
  // Needs playlists_ filled, and must come before the binding, whose builder updates the cards
  // made here.
  buildPage();
  // Each loaded state works out the selection afresh: the default first, then the first playlist
  // whose name equals the saved one. A saved name that matches nothing leaves the default in
  // place. A state that is not loaded brings the ring back and leaves the selection alone.
  bind(this, _courseSettingsBloc, {.build = [this](const CourseSettingsState& state) {
         const bool loaded = state.kind == CourseSettingsState::Kind::loaded;
         pages_.showLoaded(loaded);
         if (!loaded) return;
         selectedPlaylist_ = defaultPlaylist_;
         for (const Playlist& playlist : playlists_)
           if (state.playlistName && playlist.name == *state.playlistName) {
             selectedPlaylist_ = playlist;
             break;
           }
         renderCards();
       }});
}

void CourseSettingsScreen::buildPage() {
  const S& texts = S::ofOrCurrent(this);
  auto* column = new QVBoxLayout(page_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  scroll_ = course_kit::scrollArea(page_, QStringLiteral("black"));
  column_ = new QWidget;
  auto* rows = new QVBoxLayout(column_);
  rows->setContentsMargins(0, 0, 0, int(24_h));
  rows->setSpacing(0);
  rows->addWidget(new SettingsHeader(texts.global_settings(),
                                     CourseTypeExtension::title(course_.courseType, texts, course_.name), column_));
  // Only this course type gets playlist cards, added in the order of playlists_ because
  // renderCards pairs the two lists by index. For other types cards_ stays empty and renderCards
  // has nothing to update.
  if (course_.courseType == CourseType::stressResistance) {
    auto* body = new QWidget;
    auto* cardRows = new QVBoxLayout(body);
    cardRows->setContentsMargins(0, 0, 0, 0);
    cardRows->setSpacing(int(8_h));
    for (const Playlist& playlist : playlists_) {
      auto* card = new SettingsPlaylistCard(
          {.playlist = playlist,
           .onSelected = [this](const Playlist& p) { select(p); },
           .onPreview = [this](const QString& sample, const Playlist& p) { preview(sample, p); },
           .onStopAudio = [this] { _stopAudio(); },
           .onInfo = [this](const Playlist& p, double top,
                            std::optional<QString> text) { _handleInfoClick(p, top, std::move(text)); }},
          body);
      cards_.push_back(card);
      cardRows->addWidget(card);
    }
    rows->addWidget(new SettingsCard(texts.training_settings_choise_sounds_header(),
                                     texts.training_settings_choise_sounds_desc(), true, body, column_));
  } else {
    noSettings_ = kitLabel(QStringLiteral("NO SETTINGS AVAILABLE FOR THIS COURSE"), AppTypography::captionBig(),
                           QColor(255, 255, 255, 153), column_);
    noSettings_->setAlignment(Qt::AlignCenter);
    rows->addWidget(noSettings_);
  }
  rows->addStretch(1);
  scroll_->setWidget(column_);
  column->addWidget(scroll_, 1);
  column->addWidget(new BciFooterButton({.onPressed = [this] { onSave(); },
                                         .text = texts.button_save(),
                                         .onCancelPressed = [this] { onBack(); },
                                         .cancelText = texts.global_back(),
                                         .isLight = true},
                                        page_));
}

QString CourseSettingsScreen::noSettingsText() const { return noSettings_ ? noSettings_->text() : QString(); }

// The playing, selected and bubble playlists are optionals, and an empty one equals no playlist,
// so its flag is off on all cards.
void CourseSettingsScreen::renderCards() {
  for (std::size_t i = 0; i < cards_.size() && i < playlists_.size(); ++i) {
    const Playlist& p = playlists_[i];
    const bool listened =
        std::find(listenedPlaylists_.begin(), listenedPlaylists_.end(), p) != listenedPlaylists_.end();
    cards_[i]->setFlags(playingPlaylist_ == p, selectedPlaylist_ == p, listened, bubblePlaylist_ == p);
  }
}

void CourseSettingsScreen::select(const Playlist& playlist) {
  selectedPlaylist_ = playlist;
  renderCards();
  _stopAudio();
}

// Tapping the playlist that is playing stops it; tapping another one switches to it. The playlist
// enters the listened list once, after the play or stop call has already rendered, so the cards
// are rendered again to show that mark.
void CourseSettingsScreen::preview(const QString& sampleFile, const Playlist& playlist) {
  if (playing_ && playingPlaylist_ == playlist)
    _stopAudio();
  else
    _playAudio(sampleFile, playlist);
  if (std::find(listenedPlaylists_.begin(), listenedPlaylists_.end(), playlist) == listenedPlaylists_.end())
    listenedPlaylists_.push_back(playlist);
  renderCards();
}

void CourseSettingsScreen::_playAudio(const QString& file, const Playlist& playlist) {
  playingPlaylist_ = playlist;
  renderCards();
  _audioPlayer->setVolume(1);
  // A playlist with a bciSound plays the sample derived from that sound, and the file passed in is
  // ignored.
  if (playlist.bciSound)
    _audioPlayer->setSource(BciSoundExtension::getNoiseMixedAudioSample(*playlist.bciSound));
  else
    _audioPlayer->setSource(AudioFileSource{file});
  _audioPlayer->play();
  playing_ = true;
}

// Shared by the end of playback, a new selection, a repeated preview tap and the cards' stop
// callback, so it also has to work when nothing is playing.
void CourseSettingsScreen::_stopAudio() {
  if (_audioPlayer) _audioPlayer->stop();
  playing_ = false;
  playingPlaylist_.reset();
  renderCards();
}

void CourseSettingsScreen::_handleInfoClick(const Playlist& playlist, double top, std::optional<QString> text) {
  if (bubblePlaylist_ == playlist) return _closeBubble();
  bubbleTop_ = top + (scroll_ ? scroll_->verticalScrollBar()->value() : 0);
  bubblePlaylist_ = playlist;
  bubbleText_ = std::move(text);
  renderBubble();
}

void CourseSettingsScreen::_closeBubble() {
  bubbleTop_.reset();
  bubblePlaylist_.reset();
  renderBubble();
}

// Deletes the old bubble and makes a new one only if both a position and a text are set. Closing
// resets the position but leaves the old text, which is enough to keep the bubble shut.
void CourseSettingsScreen::renderBubble() {
  delete bubble_;
  bubble_ = nullptr;
  const bool open = bubbleTop_ && bubbleText_;
  // While the bubble is open the cards ignore taps; a tap anywhere closes it.
  if (scroll_) scroll_->setAttribute(Qt::WA_TransparentForMouseEvents, open);
  if (open) {
    bubble_ = new BciInfoBubble(bubbleText_, *bubbleTop_, this);
    bubble_->setGeometry(0, int(*bubbleTop_), width(), 80);
    bubble_->installEventFilter(this);
    bubble_->show();
    bubble_->raise();
  }
  renderCards();
}

void CourseSettingsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The bubble is in no layout, so its width has to follow the screen's by hand.
  if (bubble_ && bubbleTop_) bubble_->setGeometry(0, int(*bubbleTop_), width(), 80);
}

bool CourseSettingsScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bubble_ && event->type() == QEvent::MouseButtonPress) {
    _closeBubble();
    // Closing the bubble has just deleted the watched widget, so the event must be reported as
    // handled; otherwise Qt would go on to deliver it to a deleted object.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void CourseSettingsScreen::mousePressEvent(QMouseEvent* event) {
  if (bubble_) _closeBubble();
  QWidget::mousePressEvent(event);
}

// The save event is queued before leaving. With no selection it carries an empty name, and without
// an email nothing is sent, but the screen goes back in either case.
void CourseSettingsScreen::onSave() {
  if (authCubit_ && _courseSettingsBloc) {
    if (const auto email = authCubit_->profileData().email) {
      std::optional<QString> name;
      if (selectedPlaylist_) name = selectedPlaylist_->name;
      _courseSettingsBloc->add(CourseSettingsEventSave{*email, course_.courseType, name});
    }
  }
  appRouter.goBack();
}

// Leaves without sending a save event, so the selection made here is dropped.
void CourseSettingsScreen::onBack() { appRouter.goBack(); }
