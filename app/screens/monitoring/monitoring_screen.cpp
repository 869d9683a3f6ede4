/*
 * Lays out two time-scale tabs above a live chart and keeps the tabs, the chart and
 * MonitoringGraphicCubit on one scale index. The constructor only builds widgets; language and
 * scope lookups wait for the first show, since the factory below makes the screen without a
 * parent. A tab click goes through selectTimeScale, which stores the index, marks the tab and
 * passes the index to the cubit, if there is one, and to the chart. After the first show a queued
 * call checks the device session.
 */
#include "app/screens/monitoring/monitoring_screen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/monitoring/monitoring_cubits.h"
#include "app/component_library/common_pop_ups.h"
#include "app/generated/l10n.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/screens/monitoring/monitoring_chart_widget.h"
#include "app/screens/monitoring/monitoring_settings_screen.h"
#include "app/theme/app_colors.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

// One time-scale tab: its label on a rounded highlight when selected.
class TimeScaleTab : public QAbstractButton {
 public:
  TimeScaleTab(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    // Exclusivity works among buttons of one parent, so both tabs must stay children of the same
    // card; checking one then unchecks the other.
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(64, 34);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(255, 255, 255, 26));
      // The radius of 20 exceeds half the tab's height (34 / 2 = 17), so it is capped vertically
      // and the short sides come out fully rounded.
      painter.drawRoundedRect(QRectF(rect()), 20, 20);
    }
    QFont f = font();
    f.setWeight(QFont::Light);
    f.setPixelSize(static_cast<int>(16_sp));
    painter.setFont(f);
    painter.setPen(isChecked() ? QColor(Qt::white) : QColor::fromRgba(0xFFA2A2A2));
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
};

// The card behind the switch and the chart.
class MonitoringCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    AppColors::cardBoxDecoration().paint(painter, QRectF(rect()));
  }
};

}  // namespace

MonitoringScreen::MonitoringScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MonitoringScreen"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  palette.setColor(QPalette::Base, Qt::black);
  setPalette(palette);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* page = new QWidget(scroll);
  scroll->setWidget(page);
  scroll->viewport()->setPalette(palette);
  auto* pageLayout = new QVBoxLayout(page);
  // The card keeps clear of the window's sides, as the Home tab's cards do.
  pageLayout->setContentsMargins(12, static_cast<int>(8_h), 12, 0);

  auto* card = new MonitoringCard(page);
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(0, 24, 0, 16);
  cardLayout->setSpacing(8);
  auto* tabRow = new QHBoxLayout();
  tabRow->setContentsMargins(24, 0, 24, 0);
  tabRow->setSpacing(0);
  cardLayout->addLayout(tabRow);
  pageLayout->addWidget(card);
  pageLayout->addStretch(1);

  chart_ = new MonitoringChartWidget(0, card);
  cardLayout->addWidget(chart_);
  for (int i = 0; i < 2; ++i) {
    // The label is made when the screen knows its language (first show).
    tabs_[i] = new TimeScaleTab(QString(), card);
    tabRow->addWidget(tabs_[i]);
    connect(tabs_[i], &QAbstractButton::clicked, this, [this, i] { selectTimeScale(i); });
  }
  tabRow->addStretch(1);
  // setChecked does not emit clicked, so selectTimeScale does not run here and no cubit is looked
  // up yet. Tab 0 matches the 0 given to the chart.
  tabs_[0]->setChecked(true);
}

// An index other than 0 means the second tab, so the two-element array is not read out of range.
QAbstractButton* MonitoringScreen::timeScaleTab(int index) const { return tabs_[index == 0 ? 0 : 1]; }

void MonitoringScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Later shows stop here, which keeps the chosen time scale and does not repeat the device check.
  if (shown_) return;
  shown_ = true;
  const S& s = S::of(this);
  tabs_[0]->setText(QStringLiteral("1") + s.global_m());
  tabs_[1]->setText(QStringLiteral("15") + s.global_m());
  _timeScaleIndex = 0;
  if (auto cubit = maybeReadProvided<MonitoringGraphicCubit>(this)) cubit->updateMonitoring(0);
  // After the first frame.
  QTimer::singleShot(0, this, [self = QPointer<MonitoringScreen>(this)] {
    // The pointer is null if the screen was deleted before the event loop got here.
    if (self) self->_afterLayout();
  });
}

void MonitoringScreen::_afterLayout() {
  auto device = maybeReadProvided<DeviceScreenBloc>(this);
  // A missing session counts as no device; the tests run left to right, so it is asked only when
  // it exists.
  if (!device || !device->hasDevice() || !device->isDeviceConnected()) showDeviceNeedsToBeSetUpPopUp(this);
  update();
}

void MonitoringScreen::selectTimeScale(int index) {
  _timeScaleIndex = index;
  // A click has already checked the tab; this serves direct calls, and cannot loop back because it
  // emits no clicked.
  tabs_[index == 0 ? 0 : 1]->setChecked(true);
  if (auto cubit = maybeReadProvided<MonitoringGraphicCubit>(this)) cubit->updateMonitoring(index);
  chart_->setTimeScaleIndex(index);
}

void registerMonitoringScreens(ScreenFactory& factory) {
  factory.registerScreen(QStringLiteral("MonitoringScreen"), [](const QVariant&) { return new MonitoringScreen(); });
  factory.registerScreen(QStringLiteral("MonitoringSettingsScreen"),
                         [](const QVariant&) { return new MonitoringSettingsScreen(); });
}
