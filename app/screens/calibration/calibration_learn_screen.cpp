/*
 * Holds the user on a waiting page until the calibrator is ready, then runs a short countdown and
 * opens the calibration. The first show starts a one-second poll through check(); its first ready
 * answer ends the poll and starts the countdown timer, whose last tick navigates on. Both phases
 * share one redraw(), which picks the page from ready_ and the number from countdown_. At most one
 * of the two timers runs at a time, and cancel() stops both.
 */
#include "app/screens/calibration/calibration_learn_screen.h"

#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <chrono>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/curves.h"
#include "app/component_library/kit_animation.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/screens/calibration/calibration_flow.h"
#include "app/screens/calibration/calibration_support.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/scheduler.h"

using namespace design_literals;
using namespace std::chrono_literals;

namespace {

// The check after which a calibrator that is still not ready brings the pop-up.
constexpr int kBadConnectionCheck = 120;

// A text crossed once by a colour sweep (white, white, black) from left to right.
class SweepText : public QWidget {
 public:
  SweepText(const QString& text, QWidget* parent)
      : QWidget(parent), text_(text), sweep_(0, 2000ms, &curves::linear, [this] { update(); }) {
    setMinimumHeight(qRound(40_h));
    sweep_.animateTo(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(AppTypography::heading1().font(font()));
    const double t = sweep_.value();
    // The gradient spans the widget's width, and the pen paints the glyphs with it. Two stops only
    // 0.001 apart make a hard edge: at t = 0.5 the left half is white and the right half black. At
    // t = 1 the last stops turn white too, so no black sliver stays at the right end.
    QLinearGradient gradient(0, 0, width(), 0);
    const double edge = std::clamp(t, 0.0, 1.0);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(std::max(0.0, edge - 0.001), Qt::white);
    gradient.setColorAt(edge, t >= 1 ? QColor(Qt::white) : QColor(Qt::black));
    gradient.setColorAt(1, t >= 1 ? QColor(Qt::white) : QColor(Qt::black));
    painter.setPen(QPen(QBrush(gradient), 1));
    painter.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  KitAnimation sweep_;
};

// The countdown number on the white gradient circle.
class CountdownCircle : public QWidget {
 public:
  explicit CountdownCircle(QWidget* parent) : QWidget(parent) { setMinimumHeight(qRound(300_h)); }
  void setNumber(int number) {
    number_ = number;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The square takes 90% of the shorter side and is centred: in 400 x 300 it is 270 wide and
    // starts at (65, 15).
    const double side = std::min(width(), height()) * 0.9;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    const QPixmap picture = Assets::image::gradientWhiteCircle.provider();
    // Without a picture the number is still drawn.
    if (!picture.isNull()) painter.drawPixmap(box, picture, QRectF(picture.rect()));
    painter.setFont(AppTypography::display1().font(font()));
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_ = 3;
};

}  // namespace

CalibrationLearnScreen::CalibrationLearnScreen(std::shared_ptr<CalibrationSettingsBloc> settingsBloc,
                                               std::shared_ptr<AttemptCounterCubit> attemptCounter, QWidget* parent)
    : QWidget(parent), settingsBloc_(std::move(settingsBloc)), attemptCounter_(std::move(attemptCounter)) {
  const S& texts = S::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The order of the pages matters: redraw() selects 0 for the waiting page and 1 for the
  // countdown, so they must be added in that order.
  pages_ = new QStackedLayout;
  auto* waiting = new QWidget(this);
  auto* waitingColumn = new QVBoxLayout(waiting);
  waitingColumn->addStretch(1);
  waitingColumn->addWidget(new BciProgressIndicator(24, 4, waiting), 0, Qt::AlignCenter);
  waitingColumn->addStretch(1);
  pages_->addWidget(waiting);

  auto* ready = new QWidget(this);
  auto* readyColumn = new QVBoxLayout(ready);
  readyColumn->setContentsMargins(qRound(16_w), qRound(40_h), qRound(16_w), 0);
  auto* circle = new CountdownCircle(ready);
  circle_ = circle;
  readyColumn->addWidget(circle, 2);
  prompt_ = new SweepText(texts.device_closeAyes().toUpper(), ready);
  readyColumn->addWidget(prompt_);
  readyColumn->addStretch(1);
  pages_->addWidget(ready);
  column->addLayout(pages_, 1);

  footer_ = new BciFooterButton({.onPressed = [this] { cancel(); }, .text = texts.button_cancel()}, this);
  column->addWidget(footer_);
  redraw();
}

CalibrationLearnScreen::~CalibrationLearnScreen() = default;

void CalibrationLearnScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown again, for example when a route above it closes. The flag keeps that
  // from starting a second poll.
  if (started_) return;
  started_ = true;
  timerCheckIsCalibratorReady = appScheduler().callEvery(1s, [this] { check(); });
}

void CalibrationLearnScreen::check() {
  ++checks_;
  auto bloc = calibration::deviceBloc(this);
  // A missing device bloc counts as not ready, so the poll just goes on and looks it up again a
  // second later.
  const bool ready = bloc && bloc->onCheckCalibrator();
  if (ready != ready_) {
    ready_ = ready;
    redraw();
  }
  // The poll ends with the first ready answer, so ready_ never falls back to false and only one
  // countdown is started.
  if (ready_) {
    timerCheckIsCalibratorReady.cancel();
    countdownTimer_ = appScheduler().callEvery(1s, [this] { countDown(); });
    return;
  }
  // Equality rather than >= shows the pop-up a single time: the poll continues with check 121 and
  // can still find the calibrator ready.
  if (checks_ == kBadConnectionCheck) showBciPopUp(this, S::current().device_tryReconnect());
}

void CalibrationLearnScreen::countDown() {
  if (countdown_ > 1) {
    --countdown_;
    redraw();
    return;
  }
  // The third tick arrives here: the first turns 3 into 2, the second 2 into 1, and this one comes
  // about 3 s after readiness. The timer must be cancelled because this screen stays alive below
  // the calibration and would otherwise keep ticking.
  countdownTimer_.cancel();
  // Keeps a second calibration from being pushed over one that is already on top.
  if (calibration_flow::isCalibrationCurrent()) return;
  calibration_flow::goToCalibration(settingsBloc_, attemptCounter_);
}

void CalibrationLearnScreen::redraw() {
  pages_->setCurrentIndex(ready_ ? 1 : 0);
  // The cast holds because the constructor stores nothing but a CountdownCircle in circle_; the
  // class is local to this source file, so the header can name only QWidget.
  static_cast<CountdownCircle*>(circle_)->setNumber(countdown_);
}

void CalibrationLearnScreen::cancel() {
  // Both timers stop before the screen is left, so no later tick can open the calibration after
  // the user has cancelled.
  timerCheckIsCalibratorReady.cancel();
  countdownTimer_.cancel();
  calibration::abandonCalibration(this);
}
