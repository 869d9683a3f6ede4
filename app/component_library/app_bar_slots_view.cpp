/*
 * Shows a fatigue icon and the elapsed work time in the app bar, in one colour chosen by status.
 * New values are turned into an AppBarSlotStatus, and the view lays out and repaints only when
 * that result differs from the one on screen. The network listener shares the same cached status,
 * and painting and the size hint read nothing else.
 */
#include "app/component_library/app_bar_slots_view.h"

#include <QPainter>

#include "app/api/service/base_api_service.h"
#include "app/gui/images.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

AppBarSlotsView::AppBarSlotsView(AppBarSlotValues values, std::shared_ptr<BaseApiService> api, QWidget* parent)
    : QWidget(parent), values_(values), api_(std::move(api)) {
  offline_ = api_->isOffline();
  listenerId_ = api_->addNetworkListener([this] { onNoConnectionChanged(); });
  setFixedHeight(qRound(units::h(32)));
  setStatus();
}

// The listener captures this, and the shared client can outlive the view, so it must be removed
// here.
AppBarSlotsView::~AppBarSlotsView() { api_->stopNetworkListener(listenerId_); }

void AppBarSlotsView::setValues(AppBarSlotValues values) {
  values_ = values;
  setStatus();
}

void AppBarSlotsView::setStatus() {
  const AppBarSlotStatus next = appBarSlotStatus(values_.startTime, app::currentInstant(), values_.lowerFatigueLimit,
                                                 values_.upperFatigueLimit, values_.fatigueValue);
  // The same status again (the values come every second) lays out and paints nothing.
  if (next == shown_) return;
  shown_ = next;
  // The width hint depends on the text, so the layout has to ask for it again.
  updateGeometry();
  update();
}

void AppBarSlotsView::onNoConnectionChanged() {
  offline_ = api_->isOffline();
  if (offline_) {
    // Only the cached result is reset; values_ stays.
    shown_ = AppBarSlotStatus{};
    update();
  }
}

QSize AppBarSlotsView::sizeHint() const {
  const QFont font = AppTypography::body().font(this->font());
  const int text = QFontMetrics(font).horizontalAdvance(shown_.text);
  // The extra 2 pixels match the wider text rectangle in paintEvent.
  return {qRound(units::h(24) + units::w(4)) + text + 2, qRound(units::h(32))};
}

void AppBarSlotsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = buildTextColor(shown_.status);
  const QFont font = AppTypography::body().font(this->font());
  const int textWidth = QFontMetrics(font).horizontalAdvance(shown_.text);
  const double icon = units::h(24);
  const double total = icon + units::w(4) + textWidth;
  double x = (width() - total) / 2;
  Assets::svg::tabBarFatigue.paint(painter, QRectF(x, (height() - icon) / 2, icon, icon), color);
  x += icon + units::w(4);
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(QRectF(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, shown_.text);
}
