/*
 * Edits the tracking settings on local copies of the holder's state. initState() takes the copies
 * once the holder can be reached, builds the page from them and binds to the holder; sliders and
 * cards then write into the copies through the setters, and save() gathers them with values() and
 * hands them over. A new holder state replaces the preset part of the copies and rebuilds its card
 * and rows, but leaves volumes, delays and sounds alone. Previews share one player, and playing,
 * chosen and listened marks are refreshed in place by renderCards().
 */
#include "app/screens/trackings/settings/tracking_settings_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_sound.h"
#include "app/component_library/settings_rows.h"
#include "app/component_library/settings_slider.h"
#include "app/component_library/sound_cards.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/visibility_watcher.h"
#include "app/gui/widget_scope.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/trackings/settings/custom_preset_screen.h"
#include "app/screens/trackings/settings/settings_screen_kit.h"
#include "app/screens/trackings/widgets/preset_card_widget.h"
#include "app/screens/trackings/widgets/tracking_rules.h"
#include "app/theme/design_units.h"
#include "app/utils/scheduler.h"

using namespace design_literals;
using namespace std::chrono_literals;

namespace {

// Removes and deletes every item of a layout.
void clearLayout(QVBoxLayout* layout) {
  // takeAt() hands over the item, and deleting it does not delete its widget, so both go. Widgets
  // inside a nested layout would not be reached; the slots cleared here hold widgets directly.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

}  // namespace

TrackingSettingsScreen::TrackingSettingsScreen(TrackingSettingsDependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)) {
  // The name is set early because scrollingSettingsPage() uses it in its style sheet. The content
  // waits for initState(), since its values come from the holder.
  setObjectName(QStringLiteral("trackingSettingsScreen"));
}

TrackingSettingsScreen::~TrackingSettingsScreen() {
  // Hide events still arrive while the widget goes; they find nothing to stop.
  destroying_ = true;
  // The two handles belong to callbacks that capture this screen, so they are cancelled before the
  // player is released.
  previewLimit_.cancel();
  previewEnd_.cancel();
  if (player_) player_->release();
}

bool TrackingSettingsScreen::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Showing and reparenting are the moments when the holder may come within reach. The flag makes
  // sure the page is built only once.
  if (!initialised_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) &&
      maybeReadProvided<TrackingSettingsCubit>(this))
    initState();
  return handled;
}

void TrackingSettingsScreen::initState() {
  initialised_ = true;
  expBloc_ = readProvided<TrackingSettingsCubit>(this);
  playlists_ = maybeReadProvided<PlaylistCubit>(this);
  device_ = maybeReadProvided<DeviceScreenBloc>(this);
  const TrackingSettingsState& state = expBloc_->state();
  // All copies have to be filled before buildContent(), because the sliders read their starting
  // values from them while they are built.
  takePreset(state);
  selectedUpperVolume_ = state.volumeUpperThreshold;
  upperSoundDelay_ = state.delayUpperThreshold;
  selectedLowerVolume_ = state.volumeLowerThreshold;
  lowerSoundDelay_ = state.delayLowerThreshold;
  selectedRestVolume_ = state.volumeRest;
  restSoundDelayMin_ = state.restDelayMin;
  // The sliders work on ten times the stored level: 2.5 is shown as 25, and values() divides it by
  // 10 again.
  tempAcFatigueComparatorYBy10_ = state.acFatigueComparatorY * 10;
  tempAcFatigueComparatorZBy10_ = state.acFatigueComparatorZ * 10;
  bufferCapacity_ = state.bufferCapacity;
  if (playlists_) {
    slotsPlaylists_ = playlists_->getFilterPlaylist(QuickTrainingType::slots_);
    restPlaylists_ = playlists_->getFilterPlaylist(QuickTrainingType::rest);
  }
  // The holder stores sounds by name, so the playlists are found again by comparing names. One
  // slots playlist can serve several groups.
  for (const Playlist& playlist : slotsPlaylists_) {
    if (playlist.name == state.upperThresholdSound) upperPlaylist_ = playlist;
    if (playlist.name == state.lowerThresholdSound) lowerPlaylist_ = playlist;
    if (playlist.name == state.restSound) restPlaylist_ = playlist;
  }
  // A rest sound may match in either list. This loop runs second, so a match among the rest
  // playlists wins over one among the slots playlists.
  for (const Playlist& playlist : restPlaylists_) {
    if (playlist.name == state.restSound) {
      restPlaylist_ = playlist;
      break;
    }
  }
  // A name that matches nothing falls back to the first playlist of the group's list. With an
  // empty list the choice stays empty, and values() then keeps the stored name.
  if (!upperPlaylist_ && !slotsPlaylists_.empty()) upperPlaylist_ = slotsPlaylists_.front();
  if (!lowerPlaylist_ && !slotsPlaylists_.empty()) lowerPlaylist_ = slotsPlaylists_.front();
  if (!restPlaylist_ && !restPlaylists_.empty()) restPlaylist_ = restPlaylists_.front();
  player_ = dependencies_.makePlayer();
  buildContent();
  visibilityWatcher().watch(this, QStringLiteral("Tracking-screen-settings"), [this](const VisibilityInfo& info) {
    // Fires when nothing of the screen can be seen any more, for example under another page. The
    // player is given up then, and listen() makes a new one on demand. During destruction the
    // destructor does this work itself.
    if (info.visibleFraction > 0 || destroying_) return;
    _stopAudio();
    previewEnd_.cancel();
    if (player_) player_->release();
    player_.reset();
  });
  bind(this, expBloc_,
       {.build =
            [this](const TrackingSettingsState& state) {
              // Each new state takes the preset over again, so slider moves and a colour that were
              // not saved are replaced by the holder's values.
              takePreset(state);
              renderPresetCard();
              renderRows();
            },
        .listen =
            [this](const TrackingSettingsState&) {
              // A finished save or deletion leaves this screen for the main screen on the
              // session's current tab, or on tab 0 without a session.
              const int tab = device_ ? device_->currentTab() : 0;
              main_flow::startWithMain(tab);
            },
        .listenWhen = [](const TrackingSettingsState&, const TrackingSettingsState& state) { return state.isDone(); }});
}

// Copies the preset part of the state. It runs before the page exists as well as on later states,
// so the picker may still be null.
void TrackingSettingsScreen::takePreset(const TrackingSettingsState& state) {
  selectedPresetModel_ = state.selectedPresetModel;
  presetName_ = selectedPresetModel_.name;
  trackings_ = selectedPresetModel_.trackings;
  selectedColor_ = selectedPresetModel_.selectedColor.rgba();
  isFirstKey_ = state.isFirstKey;
  isLastKey_ = state.isLastKey;
  if (colorPicker_) colorPicker_->setSelected(selectedColor_);
}

QString TrackingSettingsScreen::email() const { return signedInEmail(this); }

// Returns a reference to the group's own field, so choose() can assign through it. The rest case
// leaves the switch and shares the final return, which gives a result on each path.
std::optional<Playlist>& TrackingSettingsScreen::chosenSlot(SoundGroup group) {
  switch (group) {
    case SoundGroup::upper: return upperPlaylist_;
    case SoundGroup::lower: return lowerPlaylist_;
    case SoundGroup::rest: break;
  }
  return restPlaylist_;
}

const std::optional<Playlist>& TrackingSettingsScreen::chosen(SoundGroup group) const {
  // The cast only reuses the switch above; chosenSlot() changes nothing itself, and the result is
  // const again.
  return const_cast<TrackingSettingsScreen*>(this)->chosenSlot(group);
}

const std::vector<SettingsPlaylistCard*>& TrackingSettingsScreen::playlistCards(SoundGroup group) const {
  // The group's numeric value is the index into cards_ and cardPlaylists_. renderCards() casts 0
  // to 2 back to groups, so the three groups have to keep these values.
  return cards_[int(group)];
}

// Turns the local copies into the form the holder stores. Requires initState() to have run, as it
// reads the holder's state.
TrackingSettingsValues TrackingSettingsScreen::values() const {
  const TrackingSettingsState& state = expBloc_->state();
  // A tracking counts as a percentage when its scale ends at 100. A position beyond the preset's
  // trackings gives false.
  auto percent = [this](std::size_t i) { return i < trackings_.size() && trackings_[i].endValue == 100; };
  // A group without playlists keeps the name it was opened with.
  auto name = [](const std::optional<Playlist>& playlist, const QString& opened) {
    return playlist && playlist->name ? *playlist->name : opened;
  };
  return {.volumeUpperThreshold = selectedUpperVolume_,
          .delayUpperThreshold = upperSoundDelay_,
          .volumeLowerThreshold = selectedLowerVolume_,
          .delayLowerThreshold = lowerSoundDelay_,
          .upperThresholdSound = name(upperPlaylist_, state.upperThresholdSound),
          .lowerThresholdSound = name(lowerPlaylist_, state.lowerThresholdSound),
          .firstTrackingIsProcent = percent(0),
          .secondTrackingIsProcent = percent(1),
          .thirdTrackingIsProcent = percent(2),
          .restDelayMin = restSoundDelayMin_,
          .volumeRest = selectedRestVolume_,
          .restSound = name(restPlaylist_, state.restSound),
          .acFatigueComparatorY = tempAcFatigueComparatorYBy10_ / 10,
          .acFatigueComparatorZ = tempAcFatigueComparatorZBy10_ / 10,
          .bufferCapacity = bufferCapacity_};
}

QString TrackingSettingsScreen::_presetInfo() const {
  const S& texts = popUpTexts(this);
  const QString& name = selectedPresetModel_.name;
  // The three names are compared as stored, not as translated; the title shown on the card is
  // translated separately by presetTitle().
  if (name == QLatin1String("Productivity")) return texts.tracking_settings_productivityDesc();
  if (name == QLatin1String("Effectivity")) return texts.tracking_settings_effectivityDesc();
  if (name == QLatin1String("Education")) return texts.tracking_settings_educationDesc();
  const TrackingSettingsState& state = expBloc_->state();
  // Custom presets start at index 3 and their descriptions at 0, so preset 5 reads description 2.
  // A ready preset gives a negative number, and an absent or empty description ends in the default
  // text.
  const int at = state.selectedPresetIndex - 3;
  if (at >= 0 && at < state.customDescs.size() && !state.customDescs.at(at).isEmpty()) return state.customDescs.at(at);
  return texts.tracking_settings_defaultDesc();
}

// The limit applies to the whole list of presets: with six a seventh can be created, with seven no
// more.
bool TrackingSettingsScreen::isCreateEnabled() const { return readyTrackings().size() < 7; }

// Indices 0 to 2 cannot be deleted; this is the same border that editPreset() uses for editing.
bool TrackingSettingsScreen::isDeleteShown() const { return expBloc_ && expBloc_->state().selectedPresetIndex > 2; }

double TrackingSettingsScreen::trackingStep(int index) const {
  // Each range slider steps on its own tracking's scale.
  return index < int(trackings_.size()) && trackings_[index].endValue == 100 ? 5 : 0.2;
}

void TrackingSettingsScreen::buildContent() {
  const S& texts = popUpTexts(this);
  QVBoxLayout* footerSlot = nullptr;
  column_ = scrollingSettingsPage(this, QStringLiteral("trackingSettingsContent"), &footerSlot);
  // The page helper returns only the column, so the scroll area it made is looked up among the
  // children. At this point it is the only one the helper has added.
  scroll_ = findChild<QScrollArea*>();
  QWidget* content = scroll_->widget();
  column_->addWidget(
      settingsText(texts.tracking_settings_title(), QStringLiteral("color: white; font-size: 28px;"), content));
  column_->addWidget(settingsText(texts.tracking_settings_desc(),
                                  QStringLiteral("color: rgba(255,255,255,153); font-size: 14px;"), content));
  // An empty slot that renderPresetCard() fills and refills, so the card keeps its place in the
  // column.
  presetSlot_ = new QVBoxLayout;
  column_->addLayout(presetSlot_);
  column_->addWidget(
      settingsText(texts.tracking_settings_colorPreset(), QStringLiteral("color: white; font-size: 16px;"), content));
  colorPicker_ = new ColorPickerWidget(
      selectedColor_, [this](std::uint32_t argb) { pickColor(argb); }, content);
  column_->addWidget(colorPicker_);
  column_->addWidget(soundCard(SoundGroup::upper));
  column_->addWidget(soundCard(SoundGroup::lower));
  column_->addWidget(soundCard(SoundGroup::rest));
  // The range of 20 to 40 in steps of 5 stands for levels from 2.0 to 4.0 in steps of 0.5.
  column_->addWidget(new SettingsSlider({.title = texts.expSettings_slots_tired(),
                                         .description = texts.expSettings_slots_tiredDesc(),
                                         .value = tempAcFatigueComparatorYBy10_,
                                         .min = 20,
                                         .max = 40,
                                         .step = 5,
                                         .onChanged = [this](double v) { setFatigueLevels(v, std::nullopt); }},
                                        content));
  // Here 50 to 70 in steps of 10 stands for 5.0, 6.0 and 7.0. Each slider passes nullopt for the
  // level it does not own, so the other one is left as it is.
  column_->addWidget(new SettingsSlider({.title = texts.expSettings_slots_veryTired(),
                                         .description = texts.expSettings_slots_veryTiredDesc(),
                                         .value = tempAcFatigueComparatorZBy10_,
                                         .min = 50,
                                         .max = 70,
                                         .step = 10,
                                         .onChanged = [this](double v) { setFatigueLevels(std::nullopt, v); }},
                                        content));
  bufferRows_ = new QWidget;
  bufferSlot_ = new QVBoxLayout(bufferRows_);
  bufferSlot_->setContentsMargins(0, 0, 0, 0);
  column_->addWidget(
      new SettingsCard(texts.bufferCountTitle(), texts.bufferCountSubtitle(), true, bufferRows_, content));
  column_->addWidget(settingsText(texts.tracking_settings_yourTracking(),
                                  QStringLiteral("color: rgba(255,255,255,153); font-size: 14px;"), content));
  presetRow_ = new QWidget(content);
  presetRowSlot_ = new QVBoxLayout(presetRow_);
  presetRowSlot_->setContentsMargins(0, 0, 0, 0);
  column_->addWidget(presetRow_);
  column_->addStretch(1);
  footerSlot->addWidget(new BciFooterButton({.onPressed = [this] { save(); },
                                             .text = texts.tracking_settings_trackPreset(),
                                             .onCancelPressed = [this] { back(); },
                                             .cancelText = texts.global_back(),
                                             .isLight = true},
                                            this));
  // These two fill the slots made above, so they have to run after the slots exist. renderRows()
  // also sets the first marks on the cards through renderCards().
  renderPresetCard();
  renderRows();
}

// Builds one sound group: a volume slider, then a period for the rest or a delay for the
// thresholds, then the playlist cards. It is built once; later changes of the cards go through
// renderCards().
QWidget* TrackingSettingsScreen::soundCard(SoundGroup group) {
  const S& texts = popUpTexts(this);
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  const bool rest = group == SoundGroup::rest;
  // Read only for the starting value. Later moves go through setVolume(), which picks the field by
  // group again.
  double& volume = group == SoundGroup::upper   ? selectedUpperVolume_
                   : group == SoundGroup::lower ? selectedLowerVolume_
                                                : selectedRestVolume_;
  rows->addWidget(new SettingsSlider({.title = texts.tracking_settings_volume(),
                                      .value = volume,
                                      .min = 0,
                                      .max = 100,
                                      .step = 5,
                                      .onChanged = [this, group](double v) { setVolume(group, v); },
                                      .valueSign = QString(),
                                      .noBackground = true},
                                     body));
  if (rest) {
    rows->addWidget(new SettingsSlider({.title = texts.tracking_settings_periodNotification(),
                                        .value = double(std::clamp(restSoundDelayMin_, 1, 10)),
                                        .min = 1,
                                        .max = 10,
                                        .step = 1,
                                        .onChanged = [this](double v) { setNotificationPeriod(v); },
                                        .valueSign = QString(),
                                        .noBackground = true},
                                       body));
  } else {
    rows->addWidget(new SettingsSlider({.title = texts.tracking_settings_delay(),
                                        .value = group == SoundGroup::upper ? upperSoundDelay_ : lowerSoundDelay_,
                                        .min = 0,
                                        .max = 60,
                                        .step = 1,
                                        .onChanged = [this, group](double v) { setDelay(group, v); },
                                        .valueSign = QString(),
                                        .noBackground = true},
                                       body));
  }
  // The upper and lower groups offer the same slots playlists; the rest has its own list.
  for (const Playlist& playlist : rest ? restPlaylists_ : slotsPlaylists_) {
    auto* card =
        new SettingsPlaylistCard({.playlist = playlist,
                                  .onSelected = [this, group](const Playlist& p) { choose(group, p); },
                                  .onPreview = [this](const QString& sample, const Playlist& p) { listen(sample, p); },
                                  .onStopAudio = [this] { _stopAudio(); },
                                  .onInfo = [this](const Playlist& p, double top,
                                                   std::optional<QString> text) { _handleInfoClick(p, top, text); }},
                                 body);
    // The two lists grow in step, so cards_[g][i] always shows cardPlaylists_[g][i]. renderCards()
    // relies on this pairing.
    cards_[int(group)].push_back(card);
    cardPlaylists_[int(group)].push_back(playlist);
    rows->addWidget(card);
  }
  const QString title = group == SoundGroup::upper   ? texts.tracking_settings_upperThreshold()
                        : group == SoundGroup::lower ? texts.tracking_settings_lowerThreshold()
                                                     : texts.tracking_settings_restTitle();
  const QString description = group == SoundGroup::upper   ? texts.tracking_settings_upperThresholdDesc()
                              : group == SoundGroup::lower ? texts.tracking_settings_lowerThresholdDesc()
                                                           : texts.tracking_settings_restDesc();
  return new SettingsCard(title, description, true, body);
}

// Rebuilds the whole card from the local copies. It does nothing until buildContent() has made the
// slot.
void TrackingSettingsScreen::renderPresetCard() {
  if (!presetSlot_) return;
  clearLayout(presetSlot_);
  const S& texts = popUpTexts(this);
  const TrackingSettingsState& state = expBloc_->state();
  auto* sliders = new QWidget;
  auto* rows = new QVBoxLayout(sliders);
  rows->setContentsMargins(0, 0, 0, 0);
  // At most three trackings get a slider, and a preset with fewer simply shows fewer. The index is
  // captured as well, so moveTracking() changes the matching entry.
  for (int i = 0; i < int(trackings_.size()) && i < 3; ++i) {
    const TrackingModel& t = trackings_[i];
    rows->addWidget(new SettingsDoubleSlider(
        {.title = TypeTrackingExtension::title(t.typeTracking, texts),
         .description = TypeTrackingExtension::subTitle(t.typeTracking, texts),
         .values =
             std::make_shared<std::array<double, 2>>(std::array<double, 2>{t.selectedStartValue, t.selectedEndValue}),
         .min = t.startValue,
         .max = t.endValue,
         .step = trackingStep(i),
         .onChanged = [this, i](const std::array<double, 2>& pair) { moveTracking(i, pair[0], pair[1]); },
         .valueSign = t.endValue == 100 ? QStringLiteral("%") : QString()},
        sliders));
  }
  // For a preset that cannot be edited the callback stays empty, which is how the card learns that
  // there is nothing to open.
  std::function<void()> onEdit;
  if (state.selectedPresetIndex >= 3) onEdit = [this] { editPreset(); };
  presetCard_ = new PresetCardWidget(presetTitle(selectedPresetModel_.name, popUpTexts(this)), _presetInfo(),
                                     isFirstKey_, isLastKey_, state.selectedPresetIndex, sliders, onEdit);
  presetSlot_->addWidget(presetCard_);
  if (colorPicker_) colorPicker_->setSelected(selectedColor_);
}

// Rebuilds the buffer choices and the create and delete line, both of which depend on values that
// can change while the screen is open.
void TrackingSettingsScreen::renderRows() {
  if (!bufferSlot_) return;
  const S& texts = popUpTexts(this);
  clearLayout(bufferSlot_);
  for (TrackingsBufferCapacity capacity :
       {TrackingsBufferCapacity::small, TrackingsBufferCapacity::regular, TrackingsBufferCapacity::large}) {
    bufferSlot_->addWidget(new SettingsRadioButton<TrackingsBufferCapacity>(
        TrackingsBufferCapacityExtension::settingsTitle(capacity, texts),
        TrackingsBufferCapacityExtension::settingsDesc(capacity), bufferCapacity_, capacity,
        [this](const TrackingsBufferCapacity& c) { setBufferCapacity(c); }));
  }
  clearLayout(presetRowSlot_);
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* create = new QPushButton(texts.tracking_settings_create(), row);
  create->setObjectName(QStringLiteral("createPreset"));
  create->setFlat(true);
  // The style only shows that creating is off. The button still reacts to a click, and
  // createPreset() checks the limit again.
  create->setStyleSheet(isCreateEnabled() ? QStringLiteral("color: white; font-weight: bold; border: none;")
                                          : QStringLiteral("color: #B238383D; font-weight: bold; border: none;"));
  connect(create, &QPushButton::clicked, this, [this] { createPreset(); });
  line->addWidget(create, 0, Qt::AlignLeft);
  line->addStretch(1);
  if (isDeleteShown()) {
    auto* remove = new QPushButton(texts.tracking_settings_delete(), row);
    remove->setObjectName(QStringLiteral("deletePreset"));
    remove->setFlat(true);
    remove->setStyleSheet(QStringLiteral("color: #FF626A; font-weight: bold; border: none;"));
    connect(remove, &QPushButton::clicked, this,
            [this] { showDeleteConfirmation(expBloc_->state().selectedPresetModel.name); });
    line->addWidget(remove, 0, Qt::AlignRight);
  }
  presetRowSlot_->addWidget(row);
  // The sound cards are not rebuilt here; only their marks are brought up to date.
  renderCards();
}

// Sets the marks on the existing cards and creates none, so it can be called from a card's own
// callback. Before the cards exist, the loops find nothing to do.
void TrackingSettingsScreen::renderCards() {
  for (int g = 0; g < 3; ++g) {
    const std::optional<Playlist>& selected = chosen(SoundGroup(g));
    for (std::size_t i = 0; i < cards_[g].size(); ++i) {
      SettingsPlaylistCard* card = cards_[g][i];
      const Playlist& p = cardPlaylists_[g][i];
      const bool listened =
          std::find(listenedPlaylists_.begin(), listenedPlaylists_.end(), p) != listenedPlaylists_.end();
      // Marks compare playlists and not cards, so a slots playlist being played is marked in both
      // the upper and the lower group. The chosen mark is separate for each group.
      card->setFlags(playingPlaylist_ == p, selected == p, listened, infoBubblePlaylist_ == p);
    }
  }
}

void TrackingSettingsScreen::renderBubble() {
  // The old bubble is deleted first, so there is never more than one; deleting a null pointer does
  // nothing.
  delete bubble_;
  bubble_ = nullptr;
  const bool open = infoBubbleTop_ && infoBubbleText_;
  // While the bubble is open, the scroll area lets presses through to the screen, where
  // mousePressEvent() closes the bubble. Without this, a press on the page would go to the control
  // under it.
  if (scroll_) scroll_->setAttribute(Qt::WA_TransparentForMouseEvents, open);
  if (open) {
    bubble_ = new BciInfoBubble(infoBubbleText_, *infoBubbleTop_, this);
    // The bubble is a child of the screen and not part of its layout, so its place is set by hand,
    // and raise() puts it above the page.
    bubble_->setGeometry(0, int(*infoBubbleTop_), width(), 80);
    bubble_->show();
    bubble_->raise();
  }
  renderCards();
}

void TrackingSettingsScreen::moveTracking(int index, double lower, double upper) {
  if (index < 0 || index >= int(trackings_.size())) return;
  // Only the local copy changes. The card is not rebuilt, which would delete the slider that is
  // reporting the move.
  trackings_[index] = trackings_[index].copyWith({.selectedStartValue = lower, .selectedEndValue = upper});
}

void TrackingSettingsScreen::pickColor(std::uint32_t argb) {
  selectedColor_ = argb;
  colorPicker_->setSelected(argb);
}

void TrackingSettingsScreen::setVolume(SoundGroup group, double volume) {
  (group == SoundGroup::upper   ? selectedUpperVolume_
   : group == SoundGroup::lower ? selectedLowerVolume_
                                : selectedRestVolume_) = volume;
}

void TrackingSettingsScreen::setDelay(SoundGroup group, double seconds) {
  (group == SoundGroup::upper ? upperSoundDelay_ : lowerSoundDelay_) = seconds;
}

// The slider reports a double, while the period is kept in whole minutes; the cast drops a
// fraction.
void TrackingSettingsScreen::setNotificationPeriod(double minutes) { restSoundDelayMin_ = int(minutes); }

void TrackingSettingsScreen::setFatigueLevels(std::optional<double> yBy10, std::optional<double> zBy10) {
  // An absent value means "unchanged", so either level can be set alone.
  if (yBy10) tempAcFatigueComparatorYBy10_ = *yBy10;
  if (zBy10) tempAcFatigueComparatorZBy10_ = *zBy10;
}

void TrackingSettingsScreen::setBufferCapacity(TrackingsBufferCapacity capacity) {
  bufferCapacity_ = capacity;
  // The call comes from a radio button that renderRows() deletes, so the rebuild is queued until
  // the button's handler has returned.
  QMetaObject::invokeMethod(
      this, [this] { renderRows(); }, Qt::QueuedConnection);
}

void TrackingSettingsScreen::choose(SoundGroup group, const Playlist& playlist) {
  chosenSlot(group) = playlist;
  renderCards();
  // Choosing a playlist also ends a running preview, which clears the playing mark.
  _stopAudio();
}

void TrackingSettingsScreen::listen(const QString& sampleFile, const Playlist& playlist) {
  // A second press on the playlist being played stops it. A press on another one switches the
  // shared player to that playlist.
  if (player_ && playingPlaylist_ == playlist) {
    _stopAudio();
  } else {
    // The player is gone after the screen has been out of sight, so it is made again here.
    if (!player_) player_ = dependencies_.makePlayer();
    playingPlaylist_ = playlist;
    renderCards();
    player_->setVolume(1.0);
    // A playlist with a built-in sound plays that sound's mixed sample; the sample file from the
    // card is used only for the others.
    player_->setSource(playlist.bciSound ? AudioSource(BciSoundExtension::getNoiseMixedAudioSample(*playlist.bciSound))
                                         : AudioSource(AudioFileSource{sampleFile}));
    player_->play();
    // A preview ends in one of two ways, and both run _stopAudio(): the sample finishes, or 30
    // seconds pass. Assigning the handles keeps them for a later cancel.
    previewEnd_ = player_->onComplete([this] { _stopAudio(); });
    previewLimit_ = appScheduler().callAfter(30s, [this] { _stopAudio(); });
  }
  // The first press adds the playlist to the listened ones, and later presses find it there, so
  // the list holds no duplicates.
  if (std::find(listenedPlaylists_.begin(), listenedPlaylists_.end(), playlist) == listenedPlaylists_.end()) {
    listenedPlaylists_.push_back(playlist);
    renderCards();
  }
}

void TrackingSettingsScreen::_stopAudio() {
  // The time limit is cancelled first, so the limit of an ended preview cannot cut off the next
  // one. The player is kept for reuse, and calling this with nothing playing only refreshes the
  // marks.
  previewLimit_.cancel();
  if (player_) player_->stop();
  playingPlaylist_.reset();
  renderCards();
}

void TrackingSettingsScreen::_handleInfoClick(const Playlist& playlist, double top, std::optional<QString> text) {
  // Asking again for the playlist whose bubble is open closes it.
  if (infoBubblePlaylist_ == playlist) return _closePlaylistInfoBubble();
  infoBubbleTop_ = top + (scroll_ ? scroll_->verticalScrollBar()->value() : 0);
  infoBubblePlaylist_ = playlist;
  infoBubbleText_ = std::move(text);
  renderBubble();
}

void TrackingSettingsScreen::_closePlaylistInfoBubble() {
  // Without a top the bubble counts as closed in renderBubble(), so the old text may stay;
  // _handleInfoClick() replaces it.
  infoBubbleTop_.reset();
  infoBubblePlaylist_.reset();
  renderBubble();
}

void TrackingSettingsScreen::mousePressEvent(QMouseEvent* event) {
  if (bubble_) _closePlaylistInfoBubble();
  QWidget::mousePressEvent(event);
}

void TrackingSettingsScreen::createPreset() {
  // The limit is checked here because the button stays clickable when it is shown as off.
  if (!isCreateEnabled()) return;
  appRouter.goTo(new TrackingCustomPresetScreen);
}

void TrackingSettingsScreen::editPreset() {
  const TrackingSettingsState& state = expBloc_->state();
  if (state.selectedPresetIndex < 3) return;
  // The same shift by three as in _presetInfo(): preset 3 has description 0. If the list is
  // shorter, the description stays absent and the editor starts with an empty field.
  const int at = state.selectedPresetIndex - 3;
  std::optional<QString> description;
  if (at < state.customDescs.size()) description = state.customDescs.at(at);
  // The editor gets the preset as the holder has it, so slider moves and a colour not yet saved on
  // this screen are not carried over. Passing trackings is what puts it into edit mode.
  appRouter.goTo(new TrackingCustomPresetScreen({.name = state.selectedPresetModel.name,
                                                 .description = description,
                                                 .trackings = state.selectedPresetModel.trackings,
                                                 .color = state.selectedPresetModel.selectedColor.rgba()}));
}

void TrackingSettingsScreen::showDeleteConfirmation(const QString& name) {
  // The holder, name and e-mail are captured by value, so the deletion does not depend on this
  // screen still being there.
  showDeletePresetConfirmation(this,
                               [bloc = expBloc_, name, email = email()] { bloc->removeCustomPreset(name, email); });
}

void TrackingSettingsScreen::save() {
  // A press while the holder is loading is ignored, so a save is not sent again before the first
  // one has finished.
  if (expBloc_->state().isLoading()) return;
  const PresetModel preset{
      .name = presetName_, .trackings = trackings_, .selectedColor = QColor::fromRgba(selectedColor_)};
  const TrackingSettingsValues settings = values();
  // The screen is not closed here. The holder's done state does that through the listener set up
  // in initState().
  expBloc_->setUserTrackingSetting(preset, email(), settings);
  // The running session gets the buffer size and the lower fatigue level directly, already divided
  // by 10 in values(). Without a session only the holder is told.
  if (device_) device_->setTrackingSettings(settings.bufferCapacity, settings.acFatigueComparatorY);
}

void TrackingSettingsScreen::back() { appRouter.goBack(); }
