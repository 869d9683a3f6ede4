#include "app/screens/training/training_screen_parts.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "app/component_library/bci_footer_button.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

QLabel* centredLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
  auto* label = kitLabel(text, style, color, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setTextFormat(Qt::PlainText);
  return label;
}

ScoreGauge::ScoreGauge(QWidget* parent) : QWidget(parent) {
  const S& texts = S::ofOrCurrent(this);
  setMinimumHeight(qRound(180_h));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, qRound(60_h), 0, 0);
  column->setSpacing(0);
  column->addWidget(centredLabel(texts.trainings_score(), AppTypography::body(), AppColors::white60(), this));
  scoreLabel_ = centredLabel(QStringLiteral("0"), AppTypography::display1().withWeight(700), Qt::white, this);
  scoreLabel_->setObjectName(QStringLiteral("score"));
  column->addWidget(scoreLabel_);
  time_ = centredLabel({}, AppTypography::heading3(), AppColors::white60(), this);
  time_->setObjectName(QStringLiteral("time"));
  column->addWidget(time_);
  column->addStretch();
}

void ScoreGauge::setScore(std::int64_t score, const QString& timeText) {
  score_ = std::clamp<std::int64_t>(score, 0, 100);
  scoreLabel_->setText(QString::number(score_));
  time_->setText(timeText);
  update();
}

QString ScoreGauge::scoreText() const { return scoreLabel_->text(); }
QString ScoreGauge::timeText() const { return time_->text(); }

void ScoreGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double line = 20;
  const double radius = std::max(0.0, std::min(width() / 2.0 - 36, height() - line));
  const QPointF centre(width() / 2.0, line / 2 + radius);
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  QPen pen(QColor(255, 255, 255, 26), line, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  painter.drawArc(box, 180 * 16, -180 * 16);
  if (score_ <= 0) return;
  pen.setColor(QColor(AppColors::kGreen));
  painter.setPen(pen);
  painter.drawArc(box, 180 * 16, -qRound(180 * 16 * (score_ / 100.0)));
}

QWidget* cancelFooter(std::function<void()> onCancel, QWidget* parent) {
  return new BciFooterButton({.onPressed = std::move(onCancel), .text = S::ofOrCurrent(parent).button_cancel()},
                             parent);
}
