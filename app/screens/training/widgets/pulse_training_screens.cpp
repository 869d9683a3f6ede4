#include "app/screens/training/widgets/pulse_training_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/component_library/bci_footer_button.h"
#include "app/component_library/gradient_slider_widget.h"
#include "app/component_library/kit_label.h"
#include "app/constants/images.h"
#include "app/generated/l10n.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/training/widgets/heartbeat.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/audio_player.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/router.h"

using namespace design_literals;

namespace {

QLabel* centred(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
  auto* label = kitLabel(text, style, color, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// The pulse view's green semicircular gauge: a track of white at 10 % and the progress
// in green, 20 wide with rounded ends, over the upper half of a circle whose radius is
// half the view's width less 36.
class PulseProgressGauge final : public QWidget {
 public:
  explicit PulseProgressGauge(QWidget* parent) : QWidget(parent) {}
  void setProgress(double progress) {
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == progress_) return;
    progress_ = progress;
    update();
  }
  double progress() const { return progress_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double line = 20_w;
    const double radius = std::max(0.0, window()->width() / 2.0 - 36_w);
    const QPointF centre(width() / 2.0, line / 2 + radius);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPen pen(QColor(255, 255, 255, 26), line, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(box, 180 * 16, -180 * 16);
    if (progress_ <= 0) return;
    pen.setColor(QColor(AppColors::kGreen));
    painter.setPen(pen);
    painter.drawArc(box, 180 * 16, -qRound(180 * 16 * progress_));
  }

 private:
  double progress_ = 0;
};

PulseTrainingExecutionScreen::PulseTrainingExecutionScreen(PulseTrainingInput input, QWidget* parent)
    : QWidget(parent), input_(input) {
  const S& texts = S::ofOrCurrent(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* upper = new QWidget(this);
  auto* top = new QVBoxLayout(upper);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  level_ = centred({}, AppTypography::heading2(), Qt::white, upper);
  top->addWidget(level_);
  top->addSpacing(qRound(40_h));
  gauge_ = new PulseProgressGauge(upper);
  auto* over = new QVBoxLayout(gauge_);
  over->setContentsMargins(0, 0, 0, 0);
  over->setSpacing(0);
  over->addSpacing(qRound(72_h));
  progress_ = centred({}, AppTypography::body().withWeight(600), Qt::white, gauge_);
  over->addWidget(progress_);
  over->addSpacing(qRound(24_h));
  heart_ = new HeartbeatAnimation(markCurrentColor_, false, gauge_);
  heart_->setFixedSize(130, 130);  // room for the beat's largest scale (1.25)
  over->addWidget(heart_, 0, Qt::AlignHCenter);
  over->addSpacing(qRound(20_h));
  auto* rateRow = new QWidget(gauge_);
  rateRow->setFixedHeight(qRound(64_h));
  auto* rateLayout = new QHBoxLayout(rateRow);
  rateLayout->setContentsMargins(0, 0, 0, 0);
  rateLayout->setSpacing(0);
  rateLayout->addStretch();
  rate_ = kitLabel({}, AppTypography::display3().withWeight(700), Qt::white, rateRow);
  rate_->setWordWrap(false);
  rateLayout->addWidget(rate_, 0, Qt::AlignBaseline);
  unit_ = kitLabel({}, AppTypography::heading3(), AppColors::white60(), rateRow);
  unit_->setWordWrap(false);
  rateLayout->addWidget(unit_, 0, Qt::AlignBaseline);
  rateLayout->addStretch();
  over->addWidget(rateRow);
  elapsed_ = centred({}, AppTypography::heading2(), AppColors::white60(), gauge_);
  over->addWidget(elapsed_);
  over->addStretch();
  top->addWidget(gauge_, 1);
  layout->addWidget(upper, 5);

  auto* lower = new QWidget(this);
  auto* bottom = new QVBoxLayout(lower);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setSpacing(0);
  bottom->addSpacing(qRound(32_h));
  barSlot_ = new QWidget(lower);
  barSlot_->setObjectName(QStringLiteral("feedbackBarSlot"));
  barSlot_->setMinimumHeight(qRound(40_h));
  new QVBoxLayout(barSlot_);
  barSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  bar_ = new GradientSliderWidget({}, barSlot_);
  barSlot_->layout()->addWidget(bar_);
  bottom->addWidget(barSlot_);
  bottom->addSpacing(qRound(24_h));
  bottom->addWidget(centred(texts.playlist_description_for_pulse_training(), AppTypography::body(),
                            AppColors::white60(), lower));
  bottom->addStretch();
  layout->addWidget(lower, 2);
  render();
}

void PulseTrainingExecutionScreen::setInput(const PulseTrainingInput& input) {
  input_ = input;
  render();
}

QString PulseTrainingExecutionScreen::rateText() const {
  return input_.feedback != 0 ? rate_->text() + unit_->text() : unit_->text();
}

QString PulseTrainingExecutionScreen::elapsedText() const { return elapsed_->text(); }

double PulseTrainingExecutionScreen::gaugeProgress() const { return gauge_->progress(); }

void PulseTrainingExecutionScreen::render() {
  const S& texts = S::ofOrCurrent(this);
  level_->setText(texts.trainings_level() + QLatin1Char(' ') + QString::number(input_.level + 1));
  gauge_->setProgress(static_cast<double>(input_.progressScore) / 100);
  progress_->setText(texts.pulse_training_progress_title(static_cast<int>(input_.progressScore)));
  const FeedbackBarValues bar = barValues();
  bar_->setFields({.middleStop = bar.middleStop,
                   .value = bar.indicator,
                   .marker = bar.marker,
                   .markerLabel = bar.markerLabel,
                   .onThumbColor = [this](const QColor& color) { reportBarColor(color); }});
  const bool known = input_.feedback != 0;
  heart_->setInput(markCurrentColor_, known);
  rate_->setVisible(known);
  if (known) {
    rate_->setText(QString::number(std::lround(input_.feedback)));
    unit_->setText(QLatin1Char(' ') + texts.global_bpm());
  } else {
    unit_->setText(texts.global_calibration());
  }
  elapsed_->setText(app::DurationExtensions::toMMSS(input_.elapsedTime));
}

PulseTrainingResultsScreen::PulseTrainingResultsScreen(std::vector<TrainingLevelInfo> levels, PlayerMaker makePlayer,
                                                       QWidget* parent)
    : QWidget(parent), levels_(std::move(levels)), player_(makePlayer ? makePlayer() : makeAudioPlayer()) {
  const S& texts = S::ofOrCurrent(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  resultSlot_ = new QWidget(this);
  resultSlot_->setObjectName(QStringLiteral("resultSlot"));
  auto* result = new QVBoxLayout(resultSlot_);
  result->addStretch();
  result->addWidget(centred(texts.trainings_result(), AppTypography::heading2(), Qt::white, resultSlot_));
  const std::int64_t percent = levels_.empty() ? 0 : levels_.back().percent;
  result->addWidget(centred(QString::number(percent) + QLatin1Char('%'), AppTypography::display1(), Qt::white,
                            resultSlot_));
  const std::int64_t level = levels_.empty() ? 1 : levels_.back().level;
  result->addWidget(centred(texts.trainings_level() + QLatin1Char(' ') + QString::number(level),
                            AppTypography::heading3(), AppColors::white60(), resultSlot_));
  result->addStretch();
  layout->addWidget(resultSlot_, 1);
  layout->addWidget(new BciFooterButton({.onPressed = [this] { onOk(); }, .text = texts.global_ok()}, this));
  // After the first frame: the signal once, at full volume.
  QMetaObject::invokeMethod(
      this,
      [this] {
        player_->setVolume(1);
        player_->setSource(Images::audioSignal);
        player_->play();
      },
      Qt::QueuedConnection);
}

PulseTrainingResultsScreen::~PulseTrainingResultsScreen() {
  if (player_) player_->release();
}

void PulseTrainingResultsScreen::onOk() { appRouter.startWith(new MainScreen(2, false)); }
