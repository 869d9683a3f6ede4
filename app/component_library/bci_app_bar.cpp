/*
 * Builds the app bar's row: on the left either the connected device's picture, battery and
 * electrode indicators or a connect button, on the right the status slot. Device states and
 * settings arrive through bindings and are cached in members, and rebuild recreates the left side
 * from those members. The fatigue watch takes a shorter path, updateSlots, which only passes new
 * values to the slot view. That view is made once and survives every rebuild.
 */
#include "app/component_library/bci_app_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/api/service/base_api_service.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/component_library/app_bar_slots_view.h"
#include "app/component_library/app_bar_status.h"
#include "app/component_library/bci_connect_to_device_button.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/di/get_it.h"
#include "app/gui/asset_gen_image.h"
#include "app/gui/bind.h"
#include "app/screens/connect_device/connect_device_flow.h"
#include "app/theme/app_typography.h"

BciBatteryIndicator::BciBatteryIndicator(int level, QWidget* parent) : QWidget(parent), level_(level) {
  setFixedSize(sizeHint());
}

QSize BciBatteryIndicator::sizeHint() const {
  const QFont font = AppTypography::captionBig().font(this->font());
  const int text = QFontMetrics(font).horizontalAdvance(QStringLiteral("%1%").arg(level_));
  // Text, a 5 pixel gap, 24 for the 23.4 wide battery body and 3 for its tip. Keep these in step
  // with the geometry in paintEvent.
  return {text + 5 + 24 + 3, 20};
}

void BciBatteryIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFont font = AppTypography::captionBig().font(this->font());
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QString text = QStringLiteral("%1%").arg(level_);
  const int textWidth = QFontMetrics(font).horizontalAdvance(text);
  painter.drawText(QRectF(0, 0, textWidth, height()), Qt::AlignVCenter, text);
  const double h = 13;
  const double w = 1.8 * h;
  const QRectF outline(textWidth + 5 + 0.5, (height() - h) / 2 + 0.5, w - 1, h - 1);
  painter.setPen(QPen(Qt::white, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(outline, 4, 4);
  // The fill is a share of the 21.4 pixels inside the outline: level 50 gives 10.7. Clamping keeps
  // it inside the outline for levels beyond 0 to 100, while the text shows the level as given.
  const double inner = (w - 2) * std::clamp(level_, 0, 100) / 100.0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(outline.left() + 0.5, outline.top() + 0.5, inner, h - 2), 3, 3);
  painter.drawRoundedRect(QRectF(outline.right() + 0.5, (height() - h / 3) / 2, h / 6, h / 3), 1, 1);
}

ElectrodeResistanceIndicator::ElectrodeResistanceIndicator(const Resistance& resistance, QWidget* parent)
    : QWidget(parent), kiloOhms_(resistanceKiloOhms(resistance.ohms)) {
  setFixedSize(sizeHint());
}

void ElectrodeResistanceIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const ElectrodeLevel level = electrodeLevel(kiloOhms_);
  const QColor lit = QColor::fromRgba(0xFF15CF55);
  const QColor unlit(255, 255, 255, 77);
  for (int bar = 0; bar < 3; ++bar) {  // bar 0 is the top one
    // Bars light from the bottom up: with litBars 2, bar 0 needs 3 and stays unlit, while bars 1
    // and 2 need 2 and 1 and are lit.
    const bool on = 3 - bar <= level.litBars;
    painter.setBrush(on ? lit : unlit);
    painter.drawRoundedRect(QRectF(0, bar * 5, 7, 3), 1.5, 1.5);
  }
  painter.setBrush(level.goodContact ? lit : QColor::fromRgba(0xFFFF626A));
  painter.drawEllipse(QRectF(1.5, 17, 4, 4));
}

AppBarDivider::AppBarDivider(QWidget* parent) : QWidget(parent) { setFixedSize(9, 24); }

void AppBarDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 77));
  painter.drawRoundedRect(QRectF(4, 0, 1, 24), 0.5, 0.5);
}

BciAppBar::BciAppBar(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(56);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(16, 8, 16, 4);
  row_->setSpacing(0);
  // The UI kit's bar reads the container where it makes its slot view (see the architecture page).
  slots_ = new AppBarSlotsView({}, getIt.get<BaseApiService>(), this);
  rebuild();
  // The fatigue watch's step (every second) moves only the slot view's values.
  const auto follow = [this](const DeviceScreenStatePtr& state, const ReadingSet& changed) {
    if (changed != ReadingSet::all()) return updateSlots();
    onDeviceState(state);
  };
  bindReadings<DeviceScreenBloc>(this, {.shows = [] { return ReadingSet{Reading::fatigueWatch}; }, .build = follow});
  bind<TrackingSettingsCubit>(this, {.build = [this](const TrackingSettingsState& settings) {
                                // The comparators are on the 0 to 10 fatigue scale. updateSlots
                                // multiplies the accumulated fatigue by the same 10, so the two
                                // factors must change together; the defaults 3 and 6 become 30 and
                                // 60.
                                lowerLimit_ = settings.acFatigueComparatorY * 10;
                                upperLimit_ = settings.acFatigueComparatorZ * 10;
                                rebuild();
                              }});
}

// The first call ignores its state argument: it looks up the bloc once and copies its current
// connection, battery, resistances and picture. Later calls apply only changes to that copy. Only
// the first call can set isConnected_ to true; a disconnect clears it.
void BciAppBar::onDeviceState(const DeviceScreenStatePtr& state) {
  if (!found_) {
    found_ = true;
    deviceBloc_ = maybeReadProvided<DeviceScreenBloc>(this);
    if (deviceBloc_) {
      isConnected_ = deviceBloc_->isDeviceConnected();
      deviceBattery_ = deviceBloc_->batteryLevel();
      deviceResistances_ = deviceBloc_->resistances();
      // Without a known model the picture path keeps its earlier value.
      if (auto model = deviceBloc_->deviceModel()) deviceImgPath_ = DeviceTypeName::miniImagePath(model->deviceType);
    }
    rebuild();
    return;
  }
  if (!state) return;
  if (!isConnected_) return;  // the device group listens only while it is shown
  if (stateAs<DeviceNotConnectedState>(state.get())) {
    isConnected_ = false;
    rebuild();
  } else if (stateAs<DataResistanceScreenState>(state.get())) {
    // The session reports these many times a second; the same battery and resistances
    // build nothing again.
    const int battery = state->batteryLevel.value_or(0);
    if (battery == deviceBattery_ && state->resistances == deviceResistances_) return;
    deviceBattery_ = battery;
    deviceResistances_ = state->resistances;
    rebuild();
  }
}

// Empties the row completely and fills it again from the cached members, so callers must update
// those first. It ends by refreshing the slot values, because the start time depends on
// isConnected_ and the limits may have changed.
void BciAppBar::rebuild() {
  if (left_) {
    row_->removeWidget(left_);
    left_->hide();
    left_->setParent(nullptr);  // out of the bar at once; deleted once its events are done
    left_->deleteLater();
  }
  // Taking the slot view out of the layout does not delete it; it remains a child of the bar. The
  // loop then deletes the leftover layout items, such as the stretch, which would otherwise pile
  // up with each rebuild.
  row_->removeWidget(slots_);
  while (QLayoutItem* item = row_->takeAt(0)) delete item;

  if (isConnected_) {
    left_ = new QWidget(this);
    left_->setObjectName(QStringLiteral("deviceGroup"));
    auto* group = new QHBoxLayout(left_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    auto* picture = new AssetImageView(deviceImgPath_, ImageFit::contain, left_);
    picture->setFixedSize(30, 30);
    group->addWidget(picture);
    group->addSpacing(8);
    group->addWidget(new BciBatteryIndicator(deviceBattery_, left_));
    group->addSpacing(12);
    auto* electrodes = new QWidget;
    auto* electrodeRow = new QHBoxLayout(electrodes);
    electrodeRow->setContentsMargins(2, 4, 2, 4);
    electrodeRow->setSpacing(4);
    for (const auto& resistance : deviceResistances_)
      electrodeRow->addWidget(new ElectrodeResistanceIndicator(resistance, electrodes));
    // With no resistances the margins alone would leave a height of 8; the minimum keeps the group
    // 24 high.
    electrodes->setMinimumSize(4, 24);
    auto* tap = new BciScaleTap(
        electrodes, [] { connect_device_flow::goToElectrodesConnect(false); }, 0.97, left_);
    tap->setObjectName(QStringLiteral("electrodesTap"));
    group->addWidget(tap);
    group->addSpacing(14);
    group->addWidget(new AppBarDivider(left_));
  } else {
    left_ = new BciConnectToDeviceButton(this);
  }
  row_->addWidget(left_);
  row_->addStretch(1);
  row_->addWidget(slots_);
  // A widget created under an already visible parent starts hidden.
  left_->show();
  updateSlots();
}

// Without a bloc the slot gets no start time and a fatigue of 0.
void BciAppBar::updateSlots() {
  AppBarSlotValues values;
  values.lowerFatigueLimit = lowerLimit_;
  values.upperFatigueLimit = upperLimit_;
  if (deviceBloc_) {
    // While disconnected no start time is passed, so the text is "...", but fatigue is still sent
    // and can colour it.
    if (isConnected_) values.startTime = deviceBloc_->workStartTime();
    // The cast drops the fraction: 2.99 becomes 29, still below a limit of 30.
    values.fatigueValue = static_cast<int>(deviceBloc_->accumulatedFatigue() * 10);
  }
  slots_->setValues(values);
}
