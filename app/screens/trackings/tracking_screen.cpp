/*
 * Shows live tracking values, a rest card and the day's fatigue slots, and opens the pop-ups
 * behind them. The constructor only lays out widgets; initState runs once, when the device and
 * settings holders can be found above the widget, and binds build to both. From then on build is
 * the one place that fills the displays, and its set of changed readings decides how much is set
 * again. The tap handlers and build share the same small queries for the pinned model, the work
 * and rest times and the fatigue band, so a pop-up opens on the same rules as the displays.
 */
#include "app/screens/trackings/tracking_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QScrollArea>

#include <algorithm>
#include <bit>
#include <cmath>

#include "app/bloc/auth/auth_cubit.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/widget_picture.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/ui_utils.h"
#include "app/gui/visibility_watcher.h"
#include "app/gui/widget_scope.h"
#include "app/screens/trackings/settings/button_go_to_settings.h"
#include "app/screens/trackings/tracking_pop_ups.h"
#include "app/screens/trackings/tracking_sounds_page.h"
#include "app/screens/trackings/widgets/custom_slider_widget.h"
#include "app/screens/trackings/widgets/rest_card_widget.h"
#include "app/screens/trackings/widgets/tracking_rules.h"
#include "app/theme/design_units.h"
#include "app/utils/date_time_formats.h"

using namespace design_literals;

namespace {

constexpr QRgb kDarkGrey = 0xFF1D1D1F;

// What the screen reads when the device session offers no live values of its own.
class NoLiveValues final : public TrackingLiveValues {
 public:
  explicit NoLiveValues(std::shared_ptr<DeviceScreenBloc> device) : device_(std::move(device)) {}
  // Every metric reads 0 here, while the three methods below still pass on the session's own state
  // and fatigue figures.
  double getTypeTrackingValue(TypeTracking) const override { return 0; }
  bool hasDevice() const override { return device_->hasDevice(); }
  double acFatigueValue() const override { return device_->accumulatedFatigue(); }
  double acFatigueComparatorY() const override { return device_->acFatigueComparatorY(); }

 private:
  std::shared_ptr<DeviceScreenBloc> device_;
};

// Only a new text reaches the label, so an unchanged one asks no new layout.
void setTextIfNew(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

// A slot time as the backend writes it (ISO 8601), in local time.
std::optional<QDateTime> slotTime(const std::optional<QString>& text) {
  // An absent text and an unreadable one both end as nullopt, so callers have a single case to
  // handle.
  if (!text) return std::nullopt;
  QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
  if (!time.isValid()) return std::nullopt;
  return time.toLocalTime();
}

// The period of a slot as a positive duration; zero when a time does not read.
app::Duration slotDuration(const api::AcFatigueSlotData& slot) {
  // Both ends are needed for a period. The gap is taken in milliseconds, made positive and
  // multiplied by 1000: 25 minutes are 1 500 000 ms and give a count of 1 500 000 000.
  const auto start = slotTime(slot.startTime), end = slotTime(slot.endTime);
  if (!start || !end) return app::Duration{0};
  return app::Duration{std::abs(start->msecsTo(*end)) * 1000};
}

}  // namespace

// The top card: a radial gradient from the top in the pinned colour, painted once into a
// picture kept while the card's size, colour and activity stand. The picture holds the
// screen's black behind the rounded corners too, so the card covers its whole rectangle:
// a display's repaint inside it starts at the card, not at the screen and its scroll area.
class TrackingScreen::TopCard final : public QWidget {
 public:
  explicit TopCard(QWidget* parent) : QWidget(parent) {
    setFixedHeight(412);
    // Qt does not clear the background of an opaque widget, so paintEvent must cover every pixel
    // it is asked for. The black fill in paintCard makes the picture able to do that.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void setColour(const QColor& pinned, bool active) {
    // build calls this at each change of the pinned value, mostly within the same band; equal
    // arguments must leave the picture alone or it would be painted again each time.
    if (pinned == colour_ && active == active_) return;
    colour_ = pinned;
    active_ = active;
    picture_ = QPixmap();
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    refreshWidgetPicture(picture_, *this, [this](QPainter& p) { paintCard(p); });
    const qreal ratio = devicePixelRatioF();
    QPainter p(this);
    // Only the part asked for: a small display's repaint copies little.
    const QRect part = event->rect();
    // The target is in widget units and the source in the picture's device pixels. At a ratio of
    // 2, a part at (10, 20) of 100 x 50 is copied from (20, 40) with 200 x 100.
    p.drawPixmap(QRectF(part), picture_, QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
  }

 private:
  void paintCard(QPainter& p) {
    // The first two gradient colours are translucent, so this black shows through them as well as
    // in the corners.
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::Antialiasing);
    // The radius follows the shorter side: a card 390 wide and 412 high gets 1.6 x 390 = 624, with
    // the middle colour 312 from the top centre. Beyond the radius the last colour goes on.
    QRadialGradient gradient(QPointF(width() / 2.0, 0), 1.6 * std::min(width(), height()));
    // An inactive card ignores the pinned colour and uses a fainter white, so no band is suggested
    // while nothing is measured.
    QColor first = active_ ? colour_ : QColor(Qt::white);
    first.setAlphaF(active_ ? 0.6 : 0.3);
    QColor middle = QColor::fromRgba(kDarkGrey);
    middle.setAlphaF(active_ ? 0.4 : 0.2);
    gradient.setColorAt(0, first);
    gradient.setColorAt(0.5, middle);
    gradient.setColorAt(1, QColor::fromRgba(kDarkGrey));
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 50, 50);
    p.fillPath(card, gradient);
  }

  QColor colour_ = Qt::white;
  bool active_ = false;
  QPixmap picture_;
};

// One slot row: name, times, minutes, growth word and percent, with the bar under it.
class TrackingScreen::SlotRow final : public QWidget {
 public:
  // 24 for the text line, 6 of gap and the bar's scaled height, the same offsets paintEvent draws
  // at. Rounding up keeps a fractional bar height from being cut off.
  explicit SlotRow(QWidget* parent) : QWidget(parent) { setFixedHeight(int(std::ceil(24 + 6 + 4_h))); }
  void set(QStringList texts, int filled) {
    // The percent handed in can lie outside 0 to 100. Limiting it here keeps the bar inside the
    // row, while the percent text keeps its own figure.
    filled = std::clamp(filled, 0, 100);
    if (texts == texts_ && filled == filled_) return;
    texts_ = std::move(texts);
    filled_ = filled;
    update();
  }
  const QStringList& texts() const { return texts_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setPixelSize(int(13_sp));
    p.setFont(font);
    const double w = width();
    p.setPen(Qt::white);
    // The five columns take 18, 32, 17, 18 and 15 % of the width, together the whole row. value()
    // gives an empty string for a missing index, so a row painted before its first set() shows no
    // text.
    p.drawText(QRectF(0, 0, w * 0.18, 24), Qt::AlignLeft | Qt::AlignVCenter, texts_.value(0));
    p.setPen(QColor(255, 255, 255, 153));
    p.drawText(QRectF(w * 0.18, 0, w * 0.32, 24), Qt::AlignLeft | Qt::AlignVCenter, texts_.value(1));
    p.drawText(QRectF(w * 0.50, 0, w * 0.17, 24), Qt::AlignLeft | Qt::AlignVCenter, texts_.value(2));
    p.drawText(QRectF(w * 0.67, 0, w * 0.18, 24), Qt::AlignLeft | Qt::AlignVCenter, texts_.value(3));
    p.setPen(Qt::white);
    p.drawText(QRectF(w * 0.85, 0, w * 0.15, 24), Qt::AlignRight | Qt::AlignVCenter, texts_.value(4));
    const QRectF bar(0, 30, w, 4_h);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    if (filled_ > 0) {
      p.setBrush(Qt::white);
      p.drawRoundedRect(QRectF(bar.left(), bar.top(), w * filled_ / 100.0, bar.height()), bar.height() / 2,
                        bar.height() / 2);
    }
  }

 private:
  QStringList texts_;
  int filled_ = 0;
};

// Builds the widget tree with empty displays. The holders are not read here, because a parent that
// provides them may be attached only later; event() waits for that.
TrackingScreen::TrackingScreen(TrackingScreenDependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)) {
  setObjectName(QStringLiteral("trackingScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#trackingScreen, #trackingContent { background: black; }"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: black; border: none; }"));
  outer->addWidget(scroll);
  // Created without a parent; setWidget at the end hands it to the scroll area, which then owns
  // it.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("trackingContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(0);

  topCard_ = new TopCard(content);
  auto* card = new QVBoxLayout(topCard_);
  card->setContentsMargins(20, 20, 20, 20);
  card->setSpacing(0);
  settingsButton_ = new ButtonGoToSettings(QString(), dependencies_.makePlayer, topCard_);
  card->addWidget(settingsButton_, 0, Qt::AlignHCenter);
  card->addSpacing(12);
  pinnedSlider_ = new CustomSliderWidget({}, topCard_);
  card->addWidget(pinnedSlider_, 0, Qt::AlignHCenter);
  card->addStretch(1);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      row->addSpacing(8);
      auto* divider = new QWidget(topCard_);
      divider->setFixedSize(1, 90);
      divider->setStyleSheet(QStringLiteral("background: #2F2D2D;"));
      row->addWidget(divider, 0, Qt::AlignVCenter);
      row->addSpacing(8);
    }
    // Three places exist whatever the preset holds; build hides those without a tracking.
    smallSliders_[i] = new CustomSliderWidget({.isSmall = true}, topCard_);
    row->addWidget(smallSliders_[i], 1);
  }
  card->addLayout(row);
  column->addWidget(topCard_);
  column->addSpacing(8);

  restCard_ = new RestCardWidget({}, content);
  // The tap carries no condition of its own: onRestOffer checks at the moment of the tap whether a
  // rest may be offered.
  column->addWidget(new BciScaleTap(
      restCard_, [this] { onRestOffer(); }, 0.97, content));

  auto* slotList = new QVBoxLayout;
  slotList->setContentsMargins(int(28_w), 24, int(28_w), 86);
  slotList->setSpacing(0);
  slotsHeading_ = new QLabel(content);
  slotsHeading_->setStyleSheet(QStringLiteral("color: white; font-size: 18px; background: transparent;"));
  slotList->addWidget(slotsHeading_);
  slotList->addSpacing(8);
  auto* info = new QLabel(popUpTexts(this).fatigue_slotIsCreatedIf(), content);
  info->setWordWrap(true);
  info->setStyleSheet(QStringLiteral("color: rgba(255,255,255,153); font-size: 13px; background: transparent;"));
  slotList->addWidget(info);
  slotList->addSpacing(16);
  // Left empty here; build adds and removes the rows to match the session's slots.
  slotsList_ = new QVBoxLayout;
  slotsList_->setSpacing(int(12_h));
  slotList->addLayout(slotsList_);
  column->addLayout(slotList);
  column->addStretch(1);
  scroll->setWidget(content);
}

TrackingScreen::~TrackingScreen() {
  // Hide events still arrive while the widget goes; the engine is gone before them.
  if (sounds_) sounds_->dispose();
  // The visibility callback tests this pointer, so a change reported after the reset does nothing.
  sounds_.reset();
}

// The base class handles the event first. Each of the three event types can be the first at which
// the scopes above are reachable; if either holder is still missing, nothing is started and the
// next such event tries again.
bool TrackingScreen::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (!initialised_ &&
      (event->type() == QEvent::ParentChange || event->type() == QEvent::Show || event->type() == QEvent::Polish)) {
    if (maybeReadProvided<DeviceScreenBloc>(this) && maybeReadProvided<TrackingSettingsCubit>(this)) initState();
  }
  return handled;
}

void TrackingScreen::initState() {
  // Set before the other steps, so an event delivered while they run cannot start them a second
  // time.
  initialised_ = true;
  _deviceBloc = readProvided<DeviceScreenBloc>(this);
  _trackingSettings = readProvided<TrackingSettingsCubit>(this);
  // The user's stored settings are asked for only with a signed-in profile that has an email;
  // otherwise the cubit's present settings are used.
  if (auto auth = maybeReadProvided<AuthCubit>(this)) {
    if (const auto& email = auth->profileData().email) _trackingSettings->getUserTrakingSettings(*email);
  }
  // Live values passed in by the owner take precedence over the session's.
  live_ = dependencies_.live ? dependencies_.live : trackingLiveValues(_deviceBloc);
  // The starting value for a screen opened in mid-session: active when a device is present and the
  // one-minute series already has points. Later changes come from the listener below.
  _isTrackingActive = _deviceBloc->hasDevice() && !_deviceBloc->chartSeries(TimeFrame::m1)->empty();
  // The sounds need live values. Made before the bindings below, so its steps run first at
  // every new state and the fatigue band it gives is the current one.
  if (live_) {
    sounds_ =
        std::make_unique<TrackingSounds>(_deviceBloc, live_, _trackingSettings, maybeReadProvided<PlaylistCubit>(this),
                                         dependencies_.fileCache, dependencies_.makePlayer);
  } else {
    // From here on live_ is set in both cases, and an empty sounds_ is what marks a session
    // without live values.
    live_ = std::make_shared<NoLiveValues>(_deviceBloc);
  }
  // The engine counts the tab as visible as soon as any fraction of it shows.
  visibilityWatcher().watch(this, QStringLiteral("Tracking-screen"), [this](const VisibilityInfo& info) {
    if (sounds_) sounds_->setVisible(info.visibleFraction > 0);
  });
  // Readings reach build with just what changed. States that are device reports are filtered out
  // by buildWhen, while a null state passes. The listener switches activity off at a lost
  // connection and on at received baselines; other states leave it as it was.
  bindReadings(this, _deviceBloc,
               {.shows = [this] { return shownReadings(); },
                .build = [this](const DeviceScreenStatePtr&, const ReadingSet& changed) { build(changed); },
                .buildWhen = [](const DeviceScreenStatePtr&,
                                const DeviceScreenStatePtr& state) { return !state || !isDeviceReport(*state); },
                .listen =
                    [this](const DeviceScreenStatePtr& state) {
                      if (stateAs<DeviceNotConnectedState>(state.get()))
                        _isTrackingActive = false;
                      else if (stateAs<BaselinesReceived>(state.get()))
                        _isTrackingActive = true;
                    }});
  // A settings change can replace the preset, the thresholds or the comparators, so it sets
  // everything again.
  bind(this, _trackingSettings, {.build = [this](const TrackingSettingsState&) { build(ReadingSet::all()); }});
}

std::vector<TrackingModel> TrackingScreen::trackings() const {
  // Before initState there are no settings, and the first ready preset stands in so that callers
  // get a usable list.
  if (!_trackingSettings) return readyPresets().front().trackings;
  return _trackingSettings->state().selectedPresetModel.trackings;
}

TrackingModel TrackingScreen::pinnedModel() const {
  const PresetModel preset =
      _trackingSettings ? _trackingSettings->state().selectedPresetModel : readyPresets().front();
  // A preset that yields no pinned tracking gives a default model rather than an error.
  return pinnedTracking(preset).value_or(TrackingModel{});
}

double TrackingScreen::liveValue(TypeTracking type) const { return live_ ? live_->getTypeTrackingValue(type) : 0; }

QColor TrackingScreen::_getColor(const TrackingModel& tracking) const {
  return trackingBandColor(trackingBand(liveValue(tracking.typeTracking), tracking));
}

WorkRest TrackingScreen::workRest() const {
  // Worked out from the clock at every call, so two calls may differ; build and onRestOffer each
  // take it once and use that copy for the values they show.
  return workRestOf(app::wallClockNow(), _deviceBloc ? _deviceBloc->workStartTime() : std::nullopt);
}

bool TrackingScreen::_isEnableRest() const {
  if (!_deviceBloc || !_trackingSettings) return false;
  return isRestEnabled(workRest(), _deviceBloc->accumulatedFatigue(), _trackingSettings->state().acFatigueComparatorY);
}

void TrackingScreen::onSliderTap(int index) {
  // An inactive screen opens no pop-up, even when this is called directly and not through a
  // display's tap.
  if (!_isTrackingActive) return;
  const auto all = trackings();
  // A preset may hold fewer than three trackings: with two, index 2 returns here. A negative index
  // passes and means the pinned one.
  if (index >= int(all.size())) return;
  const TrackingModel tracking = index < 0 ? pinnedModel() : all[index];
  showTrackingPopUp(this, TypeTrackingExtension::desc(tracking.typeTracking, popUpTexts(this)), tracking,
                    liveValue(tracking.typeTracking), live_);
}

void TrackingScreen::onRestOffer() {
  // Past this check both holders are known to be set, which the lines below and fatigueBand() rely
  // on.
  if (!_isEnableRest()) return;
  // The engine is told before the sheet opens, and only for an offer that is really made.
  if (sounds_) sounds_->restOfferOpened();
  const WorkRest times = workRest();
  const QString speed = growthWord(growthSpeed(times.workMinutes, _deviceBloc->accumulatedFatigue()), popUpTexts(this));
  const RestOfferRange range = restOfferRange(times.restMinutes);
  showRestPopUp(fatigueBandColor(fatigueBand()), this, speed, range.maximum, range.minimum, range.value,
                dependencies_.makePlayer);
}

ReadingSet TrackingScreen::shownReadings() const {
  // These two move the rest card and are in the set whatever the preset holds; build tests the
  // same two for restChanged. A display whose reading is missing from this set would be refreshed
  // only by a whole build.
  ReadingSet shown{Reading::productivity, Reading::fatigueWatch};
  shown.add(trackingReading(pinnedModel().typeTracking));
  for (const TrackingModel& tracking : trackings()) shown.add(trackingReading(tracking.typeTracking));
  return shown;
}

// Does nothing until initState has set both holders. A reading refreshes only the displays tied to
// it; a whole build also sets the title, the visibility of the small displays and the slot list.
void TrackingScreen::build(const ReadingSet& changed) {
  if (!_deviceBloc || !_trackingSettings) return;
  const S& texts = popUpTexts(this);
  const TrackingSettingsState& settings = _trackingSettings->state();
  const WorkRest times = workRest();
  const double f = _deviceBloc->accumulatedFatigue();
  const FatigueType band = fatigueBand();
  const TrackingModel pinned = pinnedModel();
  const auto& shown = settings.selectedPresetModel.trackings;
  const auto& slotList = _deviceBloc->fatigueSlots();
  // What changed decides what is set again: a state, the settings or the texts set
  // everything, a reading the displays that show it and the rest card what moves it.
  const bool whole = changed == ReadingSet::all() || builtTexts_ != &texts;
  builtTexts_ = &texts;
  const auto valueChanged = [&](const TrackingModel& tracking) {
    return whole || changed.has(trackingReading(tracking.typeTracking));
  };
  const bool restChanged = whole || changed.has(Reading::productivity) || changed.has(Reading::fatigueWatch);
  ++builds_;

  // The card's colour comes from the pinned value's band, so it is renewed together with the
  // pinned display.
  if (valueChanged(pinned)) {
    pinnedColor_ = _getColor(pinned);
    topCard_->setColour(pinnedColor_, _isTrackingActive);
  }
  if (whole) {
    if (const auto title = presetTitle(settings.selectedPresetModel.name, texts); settingsButton_->text() != title)
      settingsButton_->setText(title);
  }

  // Captures this call's locals by reference, so it must not be kept beyond build. The tap handler
  // made inside outlives the call and therefore copies only the screen and the index.
  auto fieldsOf = [&](const TrackingModel& t, bool small, int index) {
    const double value = liveValue(t.typeTracking);
    CustomSliderFields fields{.lowerValue = t.selectedStartValue,
                              .upperValue = t.selectedEndValue,
                              .isSmall = small,
                              .value = value,
                              .isInteger = deliveredAsInteger(t.typeTracking, value),
                              .title = TypeTrackingExtension::title(t.typeTracking, texts),
                              .isPercent = isPercentTracking(t.typeTracking),
                              .isActive = _isTrackingActive,
                              .model = t};
    // Without a handler an inactive display has nothing to run on a tap.
    if (_isTrackingActive) fields.onTap = [this, index] { onSliderTap(index); };
    return fields;
  };
  if (valueChanged(pinned)) pinnedSlider_->setFields(fieldsOf(pinned, false, -1));
  for (int i = 0; i < 3; ++i) {
    // Tested first because shown[i] would read past the end for a place without a tracking. Which
    // places are present depends on the preset, hence visibility is set in whole builds only.
    const bool present = i < int(shown.size());
    if (present && valueChanged(shown[i])) smallSliders_[i]->setFields(fieldsOf(shown[i], true, i));
    if (whole) smallSliders_[i]->setVisible(present);
  }

  if (restChanged) {
    // The percent is ten times the fatigue, cut to a whole number: 7.26 gives 72. A fatigue that
    // is not finite is shown as 0, since converting it to int is undefined.
    restCard_->setFields({.restMinutes = times.restMinutes,
                          .workMinutes = times.workMinutes,
                          .fatiguePercent = std::isfinite(f) ? static_cast<int>(f * 10) : 0,
                          .growthWord = growthWord(growthSpeed(times.workMinutes, f), texts),
                          .fatigueType = band,
                          .isRestAvailable = isRestEnabled(times, f, settings.acFatigueComparatorY),
                          .isTrackingActive = _isTrackingActive});
  }
  // Readings do not touch the slots, so frequent notifications stop here and skip the parsing of
  // slot times below.
  if (!whole) return;

  app::Duration total{0};
  for (const auto& slot : slotList) total += slotDuration(slot);
  setTextIfNew(slotsHeading_, texts.fatigue_today() + QStringLiteral(": ") + texts.plural_slots(int(slotList.size())) +
                                  QStringLiteral(" | ") + app::formatElapsedTimeHM(total) + QStringLiteral(" "));
  // Rows are kept between builds and only the difference in number is made or removed. Deleting a
  // row also takes it out of its layout; the pointer is popped straight after, so none is left
  // dangling.
  while (slotRows_.size() > slotList.size()) {
    delete slotRows_.back();
    slotRows_.pop_back();
  }
  while (slotRows_.size() < slotList.size()) {
    // The heading's parent is the scrolled content, which thereby owns the rows too.
    slotRows_.push_back(new SlotRow(slotsHeading_->parentWidget()));
    slotsList_->addWidget(slotRows_.back());
  }
  for (std::size_t i = 0; i < slotList.size(); ++i) {
    const auto& slot = slotList[i];
    const double fatigue = slot.fatigue.value_or(0);
    const auto start = slotTime(slot.startTime), end = slotTime(slot.endTime);
    // Whole minutes, with the rest dropped: 25 minutes 50 seconds are 1550 s and give 25. If
    // either time is missing the row shows 0 minutes and dashes for that time.
    const qint64 minutes = start && end ? start->secsTo(*end) / 60 : 0;
    const QString startText = start ? app::formatDateTimeHM(*start) : QStringLiteral("--:--");
    const QString endText = end ? app::formatDateTimeHM(*end) : QStringLiteral("--:--");
    const int percent = std::isfinite(fatigue) ? static_cast<int>(fatigue * 10) : 0;
    // The order of the texts must match the columns SlotRow paints and the order slotRows()
    // promises. Slots are numbered from 1, and the percent goes in twice: as text and as the bar's
    // length.
    slotRows_[i]->set(
        {texts.fatigue_slot() + QStringLiteral(" ") + app::formatNumber(qint64(i) + 1),
         startText + QStringLiteral(" - ") + endText,
         QString::number(minutes) + QStringLiteral(" ") + texts.global_min(),
         growthWord(growthSpeed(minutes, fatigue), texts), QString::number(percent) + QStringLiteral("%")},
        percent);
  }
}

FatigueType TrackingScreen::fatigueBand() const {
  // The engine's band comes first so that the card and the sounds agree. Without an engine the
  // band follows from the settings' two comparators. Neither holder is checked here, so call it
  // only after initState.
  if (sounds_) return sounds_->fatigueBand();
  const TrackingSettingsState& settings = _trackingSettings->state();
  return fatigueTypeOf(_deviceBloc->accumulatedFatigue(), settings.acFatigueComparatorY, settings.acFatigueComparatorZ);
}

QString TrackingScreen::slotsHeading() const { return slotsHeading_->text(); }

std::vector<QStringList> TrackingScreen::slotRows() const {
  std::vector<QStringList> rows;
  // Reads back what the last whole build set, not the session's present slots.
  for (const auto* row : slotRows_) rows.push_back(row->texts());
  return rows;
}
