/*
 * Builds two sheets that open over the current screen: one shows a tracking's value and lets the
 * user move its two thresholds, the other picks the minutes of a guided rest. The show functions
 * make the content, and pushSheet wraps it in a frosted panel for the nearest navigator. Each
 * sheet edits a working copy, tracking_ or chosen_, and its render method redraws from that copy
 * after a change. The buttons carry the copy out: save and pin hand the tracking to the settings
 * cubit and go back, while continueToRest turns the minutes into seconds and opens the rest.
 */
#include "app/screens/trackings/tracking_pop_ups.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/frosted_backdrop.h"
#include "app/component_library/settings_slider.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/widget_scope.h"
#include "app/screens/trackings/tracking_sounds_page.h"
#include "app/screens/trackings/utils/tracking_sounds.h"
#include "app/screens/trackings/widgets/tracking_rules.h"
#include "app/theme/app_colors.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

QLabel* textLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Normal);
  label->setFont(font);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  // HexArgb keeps the alpha in the style sheet, as in "#99ffffff"; the default name() drops it,
  // and translucent whites would turn opaque.
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
  return label;
}

// Gives nullopt when no AuthCubit is provided to the widget, so the callers choose the fallback.
std::optional<QString> userEmail(const QWidget* context) {
  if (auto auth = maybeReadProvided<AuthCubit>(context)) return auth->profileData().email;
  return std::nullopt;
}

// The sheet of both pop-ups: the panel over a blur of what lies behind, black 80 % behind.
void pushSheet(const QWidget* context, QWidget* content) {
  // Takes over the content: without a navigator it is deleted here, otherwise the panel's layout
  // makes it a child of the panel. Pass a heap widget that nothing else owns.
  Navigator* navigator = navigatorNearest(context);
  if (!navigator) {
    delete content;
    return;
  }
  auto* panel = new FrostedBackdrop(32, QColor::fromRgba(AppColors::kCardBackground));
  panel->setCorners(40_r, true);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  RouteSpec spec = RouteSpec::sheet();
  spec.barrier = QColor::fromRgbF(0, 0, 0, 0.8f);
  navigator->push(spec, panel);
}

}  // namespace

// Brings each type to the scale its thresholds use: the five readings multiplied by 100 become
// percentages, so a calmness of 0.42 gives 42, and the others pass through as they come. A new
// type needs its case here, or it reads as 0.
double trackingPopUpValue(TypeTracking type, const DeviceScreenBloc& device, const TrackingLiveValues* live) {
  switch (type) {
    case TypeTracking::cognitive:
      // The newest point of the one-minute series; back() on an empty series would be undefined,
      // hence the test first.
      return device.chartSeries(TimeFrame::m1)->empty() ? 0 : device.chartSeries(TimeFrame::m1)->back().value;
    // The one type read from the live values, so without them it shows 0.
    case TypeTracking::relaxation: return live ? live->getTypeTrackingValue(TypeTracking::relaxation) : 0;
    case TypeTracking::calmness: return device.calmnessValue() * 100;
    case TypeTracking::focus: return device.focusValue() * 100;
    case TypeTracking::stress: return device.tensionValue() * 100;
    case TypeTracking::anger: return device.angerValue() * 100;
    case TypeTracking::selfControl: return device.selfControlValue() * 100;
    case TypeTracking::concentration: return device.concentrationMedian();
    case TypeTracking::fatigue: return device.accumulatedFatigue();
    // Zero fatigue has no reciprocal and stays 0; a fatigue of 4 gives 0.25.
    case TypeTracking::reverseFatigue: return device.accumulatedFatigue() == 0 ? 0 : 1 / device.accumulatedFatigue();
    case TypeTracking::alfaGravity: return device.gravityTrackings().average();
    case TypeTracking::pulse: return device.heartRate();
  }
  return 0;
}

QString trackingPopUpValueText(const TrackingModel& tracking, double value) {
  return trackingValueText(value, deliveredAsInteger(tracking.typeTracking, value), tracking.endValue == 100);
}

// The value in 82 points followed by the unit in 42, on one baseline, in the pop-up colour.
class TrackingPopUp::ValueRow final : public QWidget {
 public:
  explicit ValueRow(TrackingPopUp* owner) : QWidget(owner), owner_(owner) { setFixedHeight(100); }

 protected:
  // Value and unit are centred as one block: with 200 px of text in a width of 300, the value
  // starts at 50 and the unit follows right after the value's advance. The baseline centres the
  // big font's box: height 100, ascent 76 and descent 20 give 78, so the text spans 2 to 98. The
  // small font shares that baseline.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont big = font(), small = font();
    big.setPixelSize(82);
    small.setPixelSize(42);
    const QFontMetricsF bm(big), sm(small);
    const double total = bm.horizontalAdvance(owner_->valueText_) + sm.horizontalAdvance(owner_->unit_);
    const double x = (width() - total) / 2;
    const double baseline = (height() + bm.ascent() - bm.descent()) / 2;
    p.setPen(owner_->valueColor_);
    p.setFont(big);
    p.drawText(QPointF(x, baseline), owner_->valueText_);
    p.setFont(small);
    p.drawText(QPointF(x + bm.horizontalAdvance(owner_->valueText_), baseline), owner_->unit_);
  }

 private:
  // Not owned. The row is a child of the pop-up, so the pop-up outlives it.
  TrackingPopUp* owner_;
};

TrackingPopUp::TrackingPopUp(const QString& description, const TrackingModel& tracking, double value,
                             std::shared_ptr<TrackingLiveValues> live, QWidget* parent)
    : QWidget(parent),
      tracking_(tracking),
      valueText_(trackingPopUpValueText(tracking, value)),
      unit_(tracking.endValue == 100 ? QStringLiteral("%") : QString()),
      live_(std::move(live)),
      thresholds_(std::make_shared<std::array<double, 2>>(
          std::array<double, 2>{tracking.selectedStartValue, tracking.selectedEndValue})) {
  // The value's text and unit are fixed by the initialisers above; later renders change the colour
  // alone.
  setObjectName(QStringLiteral("trackingPopUp"));
  const S& texts = popUpTexts(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(int(28_w), int(24_h), int(28_w), int(24_h));
  column->setSpacing(0);
  column->addSpacing(16);
  valueRow_ = new ValueRow(this);
  column->addWidget(valueRow_);
  column->addSpacing(8);
  column->addWidget(textLabel(TypeTrackingExtension::title(tracking.typeTracking, texts), int(24_sp), Qt::white, this));
  column->addSpacing(8);
  column->addWidget(textLabel(description, int(14_sp), AppColors::white60(), this));
  column->addSpacing(32);
  // A range that ends at exactly 100 counts as a percentage, the same test that picks the unit and
  // the text format. It moves in steps of 5 with a "%" sign, other ranges in steps of 0.2.
  const bool percent = tracking.endValue == 100;
  column->addWidget(new SettingsDoubleSlider(
      {.title = texts.tracking_popUp_thresholdTitle(),
       .description = texts.tracking_popUp_thresholdDesc(),
       .values = thresholds_,
       .min = tracking.startValue,
       .max = tracking.endValue,
       .step = percent ? 5.0 : 0.2,
       .onChanged = [this](const std::array<double, 2>& pair) { moveThresholds(pair[0], pair[1]); },
       .valueSign = percent ? QStringLiteral("%") : QString(),
       .noBackground = true},
      this));
  column->addSpacing(32);
  column->addWidget(textLabel(texts.tracking_popUp_thresholdInfo(), int(14_sp), AppColors::white60(), this));
  // The button's main action pins the tracking, and its cancel slot is used for saving, so neither
  // one discards the moved thresholds.
  column->addWidget(new BciFooterButton({.onPressed = [this] { pin(); },
                                         .text = texts.tracking_popUp_thresholdPinned(),
                                         .onCancelPressed = [this] { save(); },
                                         .cancelText = texts.tracking_popUp_thresholdSave(),
                                         .isLight = true},
                                        this));
  device_ = maybeReadProvided<DeviceScreenBloc>(this);
  // Comes after the layout is built, because render updates valueRow_.
  render();
}

void TrackingPopUp::render() {
  // Read when shown: the sheet is in the widget tree from then on.
  if (!device_) device_ = maybeReadProvided<DeviceScreenBloc>(this);
  // Needs the device found just above. Live values handed in by the caller are kept; otherwise
  // they are taken from the device once and reused by later renders.
  if (!live_ && device_) live_ = trackingLiveValues(device_);
  // Without a device the colour is worked out for a value of 0.
  const double v = device_ ? trackingPopUpValue(tracking_.typeTracking, *device_, live_.get()) : 0;
  // Compares with the thresholds of the working copy, so dragging the slider recolours the value
  // before anything is stored.
  valueColor_ = popUpValueColor(v, tracking_.selectedStartValue, tracking_.selectedEndValue);
  valueRow_->update();
}

// Replaces the two thresholds in the working copy; nothing reaches the settings until save or pin.
void TrackingPopUp::moveThresholds(double lower, double upper) {
  tracking_ = tracking_.copyWith({.selectedStartValue = lower, .selectedEndValue = upper});
  render();
}

void TrackingPopUp::save() {
  if (auto settings = maybeReadProvided<TrackingSettingsCubit>(this))
    settings->changeTrackingSettings(tracking_, userEmail(this).value_or(QString()));
  appRouter.goBack();
}

// Hands over the working copy, so thresholds moved before pinning go with it. As in save, the
// sheet closes even when no settings cubit is provided.
void TrackingPopUp::pin() {
  if (auto settings = maybeReadProvided<TrackingSettingsCubit>(this))
    settings->changePinnedParameter(userEmail(this).value_or(QString()), tracking_);
  appRouter.goBack();
}

RestPopUp::RestPopUp(const QColor& color, const QString& speed, double maximum, double minimum, double value,
                     TrackingPlayerMaker makePlayer, QWidget* parent)
    : QWidget(parent),
      color_(color),
      speed_(speed),
      maximum_(maximum),
      minimum_(minimum),
      chosen_(value),
      makePlayer_(std::move(makePlayer)) {
  setObjectName(QStringLiteral("restPopUp"));
  const S& texts = popUpTexts(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(int(28_w), 32, int(28_w), 24);
  column->setSpacing(0);
  column->addSpacing(16);
  column->addWidget(textLabel(texts.tracking_restMode(), int(24_sp), Qt::white, this));
  column->addSpacing(13);
  accumulation_ = textLabel(QString(), int(14_sp), AppColors::white60(), this);
  // Rich text lets render colour the second sentence white inside a dimmer label.
  accumulation_->setTextFormat(Qt::RichText);
  column->addWidget(accumulation_);
  column->addSpacing(24);
  minutes_ = textLabel(QString(), 82, Qt::white, this);
  minutes_->setTextFormat(Qt::RichText);
  column->addWidget(minutes_);
  column->addSpacing(29);
  slider_ = new SettingsSlider({.value = value,
                                .min = minimum,
                                .max = maximum,
                                .step = 1,
                                .onChanged = [this](double minutes) { choose(minutes); },
                                .valueSign = QString(),
                                .noBackground = true,
                                .isRestInTracking = true},
                               this);
  column->addWidget(slider_);
  column->addSpacing(40);
  column->addWidget(textLabel(texts.tracking_reduceRest(), int(14_sp), AppColors::white60(), this));
  column->addWidget(new BciFooterButton(
      {.onPressed = [this] { continueToRest(); }, .text = texts.registration_restoreModalButton(), .isLight = true},
      this));
  column->addSpacing(32);
  // Fills the two labels created empty above, so it has to follow them.
  render();
}

QString RestPopUp::accumulationText() const {
  return popUpTexts(this).tracking_fatigueAcc(growthWordInSentence(speed_));
}

// The leading space separates this sentence from the one render puts before it.
QString RestPopUp::restTimeText() const {
  return QStringLiteral(" ") + popUpTexts(this).tracking_restSpeed(QString::number(chosen_, 'f', 1));
}

void RestPopUp::choose(double minutes) {
  chosen_ = minutes;
  render();
}

// The fraction of a second is cut off, not rounded: 4.26 minutes are 255.6 s and give 255. For the
// same value the sentence shows 4.3 and the large figure 4, so the duration must come from chosen_
// and not from the texts. The player maker is copied rather than moved, so a second press still
// has one.
void RestPopUp::continueToRest() {
  const auto seconds = static_cast<qint64>(std::trunc(chosen_ * 60));
  tracking_flow::goToRest(seconds, makePlayer_);
}

void RestPopUp::render() {
  // Both texts are escaped before they go into the markup, so a "<" or "&" in a translation shows
  // as itself.
  accumulation_->setText(accumulationText().toHtmlEscaped() + QStringLiteral("<span style=\"color:#ffffff\">") +
                         restTimeText().toHtmlEscaped() + QStringLiteral("</span>"));
  // The two-argument arg() fills both places in one pass, so a "%" sequence in the unit's text is
  // not taken for a placeholder.
  minutes_->setText(QStringLiteral("<span style=\"font-size:82px; font-weight:500\">%1</span>"
                                   "<span style=\"font-size:42px; font-weight:500\">%2</span>")
                        .arg(QString::number(std::llround(chosen_)), popUpTexts(this).global_min().toHtmlEscaped()));
}

void RestPopUp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Centred above the top edge (0, -1.5 of the half sizes), radius 1.6 of the larger half.
  const QPointF centre(width() / 2.0, height() / 2.0 - 1.5 * height() / 2.0);
  // For a sheet of 400 by 600 the centre is (200, -150) and the radius 480. The tint reaches plain
  // grey at 0.45 of that, 216 px from the centre, so it ends 66 px below the top edge in the
  // middle.
  QRadialGradient gradient(centre, 1.6 * std::max(width(), height()) / 2.0);
  QColor band = color_;
  band.setAlphaF(0.2);
  const QColor grey = QColor::fromRgba(AppColors::kCardBackground);
  gradient.setColorAt(0, band);
  gradient.setColorAt(0.45, grey);
  gradient.setColorAt(1, grey);
  QPainterPath panel;
  // The panel runs one corner radius past the bottom edge, where the widget clips it, so just the
  // top corners look round.
  panel.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 40_r), 40_r, 40_r);
  p.fillPath(panel, gradient);
}

void showTrackingPopUp(const QWidget* context, const QString& description, const TrackingModel& tracking, double value,
                       std::shared_ptr<TrackingLiveValues> live) {
  auto* popUp = new TrackingPopUp(description, tracking, value, std::move(live));
  pushSheet(context, popUp);
  // The value's colour follows every new state of the device session and the reading that
  // moves the tracking's value.
  if (auto device = maybeReadProvided<DeviceScreenBloc>(context)) {
    // One set serves as long as the sheet is open, since moving the thresholds leaves the
    // tracking's type alone.
    const ReadingSet shown{trackingReading(tracking.typeTracking)};
    bindReadings(popUp, device,
                 {.shows = [shown] { return shown; },
                  .build = [popUp](const DeviceScreenStatePtr&, const ReadingSet&) { popUp->refresh(); }});
  }
}

// The maximum comes before the minimum; both are doubles, so swapped arguments would still
// compile.
void showRestPopUp(const QColor& color, const QWidget* context, const QString& speed, double maximum, double minimum,
                   double value, TrackingPlayerMaker makePlayer) {
  pushSheet(context, new RestPopUp(color, speed, maximum, minimum, value, std::move(makePlayer)));
}
