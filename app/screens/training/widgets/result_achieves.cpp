/*
 * Builds and paints the result page of a training from one list of level entries. The constructor
 * keeps the list, lets reachedLevel pick the entry for the headline and level line, then hands the
 * same list to LevelsRainbow for the gauges and reads it through levelColumn for the three columns
 * below. The widgets are laid out once at construction, so a different result needs a new
 * ResultAchieves. The text and colour accessors read back what the built labels and columns hold
 * instead of computing it again.
 */
#include "app/screens/training/widgets/result_achieves.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/screens/training/widgets/fast_training_indicators.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/date_time_formats.h"

using namespace design_literals;

// The default branch shares its grey with the unplayed columns, so a level outside 1 to 3 looks
// inactive even when it was played.
QColor colorFromTrainingLevel(std::int64_t level) {
  switch (level) {
    case 1: return QColor::fromRgba(0xFFFFDE89);
    case 2: return QColor::fromRgba(0xFF88FCBD);
    case 3: return QColor::fromRgba(0xFF88BDFC);
    default: return QColor::fromRgba(ResultAchieves::kInactive);
  }
}

// The position in the list decides, not the level number or the percent. With durations of 60 s,
// 30 s and 0 s the backward walk skips the third entry and returns the second, even if the first
// has the higher percent.
ReachedLevel reachedLevel(const std::vector<TrainingLevelInfo>& levels) {
  for (auto it = levels.rbegin(); it != levels.rend(); ++it)
    if (it->duration > app::Duration{0}) return {it->percent, it->level};
  return {};
}

// --- LevelsRainbow ---

LevelsRainbow::LevelsRainbow(std::vector<TrainingLevelInfo> levels, QWidget* parent)
    : QWidget(parent), levels_(std::move(levels)) {
  // The outermost radius fixes the size. Three levels give 3 × 35 = 105, so the widget is 2 × 105
  // + 16 = 226 wide and 105 + 16 = 121 high. An empty list leaves a 16 × 16 widget in which
  // nothing is painted.
  const double outer = kStep * static_cast<double>(levels_.size());
  setFixedSize(qCeil(2 * outer + kStroke), qCeil(outer + kStroke));  // round ends stand out by half a stroke
}

// Half a stroke stays free below the centre for the round ends. With three levels the centre is at
// y = 121 - 8 = 113, so the outer arc peaks at y = 8 and its stroke just reaches the top edge.
QPointF LevelsRainbow::centre() const { return {width() / 2.0, height() - kStroke / 2}; }

void LevelsRainbow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPointF bottom = centre();
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    const double radius = kStep * static_cast<double>(i + 1);
    const QColor color = colorFromTrainingLevel(levels_[i].level);
    painter.save();
    // The gauge painter draws from its own origin, so the origin moves to the top left of this
    // gauge's box of 2 × radius by radius. With three levels the innermost box starts at (113 -
    // 35, 113 - 35) = (78, 78). The save and restore around it keep one gauge's shift from adding
    // to the next.
    painter.translate(bottom.x() - radius, bottom.y() - radius);
    // The value is a fraction, so 75 percent becomes 0.75. Giving the gradient the same colour
    // twice makes the arc one even tone.
    CustomPainterFastTrainingIndicator({.gradient = {color, color},
                                        .strokeWidth = kStroke,
                                        .value = static_cast<double>(levels_[i].percent) / 100,
                                        .backgroundColor = QColor::fromRgba(kTrack),
                                        .isHalfCircle = true,
                                        .hasGlow = false})
        .paint(painter, QSizeF(2 * radius, radius));
    painter.restore();
  }
}

// --- ResultAchieves ---

namespace {

QLabel* centredLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
  auto* label = kitLabel(text, style, color, parent);
  label->setAlignment(Qt::AlignCenter);
  // Plain text keeps characters such as < in a translation from being read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  return label;
}

}  // namespace

ResultAchieves::ResultAchieves(std::vector<TrainingLevelInfo> levels, QWidget* parent)
    : QWidget(parent), levels_(std::move(levels)) {
  const S& texts = S::ofOrCurrent(this);
  // Reads the member, because the constructor's parameter has already been moved from.
  const ReachedLevel reached = reachedLevel(levels_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // This stretch and the equal one after the row centre the block vertically within the content
  // widget.
  column->addStretch(1);
  QColor white80(Qt::white);
  white80.setAlphaF(0.8f);
  column->addWidget(centredLabel(texts.trainings_result(), AppTypography::heading3(), white80, content));
  headline_ = centredLabel(QString::number(reached.percent) + QLatin1Char('%'),
                           AppTypography::heading1().withSize(24_sp).withWeight(700), Qt::white, content);
  column->addWidget(headline_);
  levelLine_ = centredLabel(
      texts.universal_quick_training_results_training_level() + QLatin1Char(' ') + QString::number(reached.level),
      AppTypography::body(), AppColors::white60(), content);
  column->addWidget(levelLine_);
  column->addSpacing(qRound(40_h));
  // LevelsRainbow takes its list by value, so it paints from its own copy and levels_ stays usable
  // for the columns below.
  rainbow_ = new LevelsRainbow(levels_, content);
  column->addWidget(rainbow_, 0, Qt::AlignHCenter);
  column->addSpacing(qRound(28_h));
  auto* row = new QHBoxLayout;
  row->setContentsMargins(qRound(20_w), 0, qRound(20_w), 0);
  row->setSpacing(0);
  // Even cells are level columns and odd cells are arrows: cells 0, 2 and 4 become columns 0, 1
  // and 2, with arrows in cells 1 and 3.
  for (int cell = 0; cell < 5; ++cell) {
    if (cell % 2 == 1) {
      auto* arrow = Assets::svg::arrowRight.svg(QColor::fromRgba(kInactive), 24, 24, content);
      arrow->setFixedSize(24, 24);
      row->addWidget(arrow, 0, Qt::AlignTop);
      continue;
    }
    // Inside the loop this name hides the vertical layout called column. After the loop the name
    // means the layout again, which is what receives the row.
    QWidget* column = levelColumn(cell / 2, content);
    // Kept in index order, since columnTexts and columnColor look columns up by position.
    columns_.push_back(column);
    // Equal stretch factors divide the width left by the fixed arrows evenly between the columns.
    row->addWidget(column, 1, Qt::AlignTop);
  }
  column->addLayout(row);
  column->addStretch(1);
  // The content sits in the upper five sevenths.
  outer->addWidget(content, 5);
  outer->addStretch(2);
}

// Builds a column for any index from 0 up, also past the end of the list, so the row keeps three
// columns when fewer levels exist.
QWidget* ResultAchieves::levelColumn(int index, QWidget* parent) {
  const S& texts = S::ofOrCurrent(this);
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(qRound(4_h));
  // The size test has to come first, as it keeps levels_[index] from being evaluated beyond the
  // end.
  const bool played = index < static_cast<int>(levels_.size()) && levels_[index].duration > app::Duration{0};
  const QColor grey = QColor::fromRgba(kInactive);
  if (!played) {
    // Without a played entry the number comes from the position, so index 2 is labelled 3. A
    // played column shows the level stored in its entry instead.
    layout->addWidget(centredLabel(texts.trainings_level() + QLatin1Char(' ') + QString::number(index + 1),
                                   AppTypography::captionBig().withWeight(600), grey, column));
    layout->addWidget(centredLabel(QStringLiteral("--"), AppTypography::heading3(), grey, column));
    column->setProperty("shownColor", grey);
    return column;
  }
  const TrainingLevelInfo& entry = levels_[index];
  const QColor color = colorFromTrainingLevel(entry.level);
  // The colour is stored as a dynamic property so that columnColor can return it without
  // inspecting the labels. Both branches must set it under the same name.
  column->setProperty("shownColor", color);
  layout->addWidget(centredLabel(texts.trainings_level() + QLatin1Char(' ') + QString::number(entry.level),
                                 AppTypography::captionBig().withWeight(600), color, column));
  layout->addWidget(
      centredLabel(QString::number(entry.percent) + QLatin1Char('%'), AppTypography::heading3(), Qt::white, column));
  auto* facts = new QHBoxLayout;
  facts->setContentsMargins(0, 0, 0, 0);
  facts->setSpacing(2);
  facts->addStretch();
  // Adds one icon and text pair to the facts row. It captures local variables by reference, so it
  // must not outlive this call.
  auto fact = [&](const SvgGenImage& image, const QString& text) {
    auto* icon = image.svg(AppColors::white60(), 12, 12, column);
    icon->setFixedSize(12, 12);
    facts->addWidget(icon);
    facts->addWidget(centredLabel(text, AppTypography::captionSmall(), AppColors::white60(), column));
  };
  // One decimal is kept, so a threshold of 1.26 reads 1.3.
  fact(Assets::svg::chartFill, QString::number(entry.threshold, 'f', 1));
  facts->addSpacing(4);
  fact(Assets::svg::clockFill, app::DurationExtensions::toMMSS(entry.duration));
  facts->addStretch();
  layout->addLayout(facts);
  return column;
}

QString ResultAchieves::headline() const { return headline_->text(); }

QString ResultAchieves::levelLine() const { return levelLine_->text(); }

// findChildren follows the order in which the labels were created, so creating them in another
// order in levelColumn changes this list. An index without a column makes at() throw
// std::out_of_range.
QStringList ResultAchieves::columnTexts(int index) const {
  QStringList out;
  for (auto* label : columns_.at(index)->findChildren<QLabel*>()) out << label->text();
  return out;
}

QColor ResultAchieves::columnColor(int index) const {
  return columns_.at(index)->property("shownColor").value<QColor>();
}
