/*
 * Turns a quick training record into a card with a picture, a title, a state line and a
 * description. Two free functions choose the state line's texts by training type, and the
 * indicator's fill() lays them out in a row that it throws away and builds again for each new
 * record. The card itself is filled once, in its constructor, and wrapped in a tap area that leads
 * to tap().
 */
#include "app/screens/training/widgets/quick_training_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/component_library/bci_scale_tap.h"
#include "app/constants/asset_bundle.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/models/training/quick_training_type_extension.h"
#include "app/screens/training/widgets/training_card_parts.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

// Markdown as the text a reader sees.
QString plainText(const QString& markdown) {
  // The document parses the markup away, and simplified() then turns line breaks and runs of
  // spaces into single spaces, so "**Calm**", an empty line and "Breathe" become "Calm Breathe".
  QTextDocument document;
  document.setMarkdown(markdown);
  return document.toPlainText().simplified();
}

}  // namespace

QString quickTrainingDurationText(QuickTrainingType type, std::int64_t minutes, const S& texts) {
  // Only the default case reads `minutes`; the two named types have fixed texts whatever the
  // record's duration is.
  switch (type) {
    case QuickTrainingType::trainingForSleep:
      return QStringLiteral("25") + texts.global_m() + QLatin1Char(' ') + texts.global_maximum();
    case QuickTrainingType::guidedMeditation: return texts.meditation_card_custom_time();
    default: return QString::number(minutes) + QLatin1Char(' ') + texts.global_minutes();
  }
}

QString quickTrainingLevelsText(QuickTrainingType type, const S& texts) {
  switch (type) {
    case QuickTrainingType::universal6mTraining: return texts.plural_levels(3);
    case QuickTrainingType::trainingForSleep: return texts.plural_levels(4);
    // The empty result tells fill() to leave out both the dot and the caption.
    default: return {};
  }
}

// --- QuickTrainingStateIndicator ---

QuickTrainingStateIndicator::QuickTrainingStateIndicator(QuickTraining training, bool isBordered, QWidget* parent)
    : QWidget(parent), training_(std::move(training)), isBordered_(isBordered), minutes_(training_.duration) {
  auto* layout = new QHBoxLayout(this);
  // Ties the widget's size to the layout's size hint, so it grows and shrinks by itself when
  // fill() changes the row or the margins.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  fill();
}

void QuickTrainingStateIndicator::setTraining(QuickTraining training, bool isBordered) {
  training_ = std::move(training);
  isBordered_ = isBordered;
  fill();
  // The frame is painted by this widget and not by the row, so a changed isBordered_ needs a
  // repaint of its own.
  update();
}

void QuickTrainingStateIndicator::fill() {
  if (isBordered_)
    layout()->setContentsMargins(qRound(8_w), qRound(4_h), qRound(8_w), qRound(4_h));
  else
    layout()->setContentsMargins(0, 0, 0, 0);
  // Deleting the row also deletes its icons and captions and takes it out of the layout. On the
  // first call row_ is null and the delete does nothing. Pointers to the row's children must not
  // be kept across calls.
  delete row_;
  row_ = new QWidget(this);
  auto* row = new QHBoxLayout(row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const S& texts = S::ofOrCurrent(this);
  // A record without the flag counts as available.
  if (training_.isSoon.value_or(false)) {
    row->addWidget(stateLineIcon(Assets::svg::stopOutlined, row_));
    row->addSpacing(qRound(4_w));
    row->addWidget(stateLineCaption(texts.quick_training_soon_available(), row_));
  } else {
    row->addWidget(stateLineIcon(Assets::svg::playOutlined, row_));
    row->addSpacing(qRound(4_w));
    row->addWidget(stateLineIcon(Assets::svg::timer, row_));
    row->addSpacing(qRound(4_w));
    // Uses the stored minutes_ and not training_.duration, which may differ after setTraining.
    row->addWidget(stateLineCaption(quickTrainingDurationText(training_.type, minutes_, texts), row_));
    const QString levels = quickTrainingLevelsText(training_.type, texts);
    if (!levels.isEmpty()) {
      row->addWidget(new DotSeparator(row_));
      row->addWidget(stateLineCaption(levels, row_));
    }
  }
  layout()->addWidget(row_);
}

QStringList QuickTrainingStateIndicator::shownTexts() const {
  QStringList out;
  // Searches the current row instead of keeping label pointers, which fill() would leave dangling.
  for (auto* label : row_->findChildren<QLabel*>()) out << label->text();
  return out;
}

bool QuickTrainingStateIndicator::showsDot() const { return row_->findChild<DotSeparator*>() != nullptr; }

void QuickTrainingStateIndicator::paintEvent(QPaintEvent*) {
  if (isBordered_) paintStateLineFrame(*this);
}

// --- QuickTrainingCard ---

QuickTrainingCard::QuickTrainingCard(QuickTraining training, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), training_(std::move(training)), onTap_(std::move(onTap)) {
  const S& texts = S::ofOrCurrent(this);
  auto* box = new TrainingCardBox(this);
  auto* inner = new QHBoxLayout(box);
  // The width unit is used for the top and bottom too, so the padding is equal on all four sides.
  inner->setContentsMargins(qRound(16_w), qRound(16_w), qRound(16_w), qRound(16_w));
  inner->setSpacing(qRound(12_w));
  const QPixmap picture(AssetBundle::resolve(QuickTrainingTypeExtension::getCardImage(training_.type)));
  // Top alignment keeps the picture level with the title when the texts make the column taller.
  inner->addWidget(new RoundedPicture(picture, 118_w, 24_r, box), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout();
  column->setSpacing(qRound(4_h));
  title_ = new LineLimitedLabel(QuickTrainingTypeExtension::title(training_.type, &texts), 2,
                                AppTypography::bodySemibold().withWeight(600).withColor(Qt::white), Qt::white, box);
  title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(title_);
  stateLine_ = new QuickTrainingStateIndicator(training_, false, box);
  // Left alignment stops the layout from treating the whole column width as the state line's place
  // to centre in.
  column->addWidget(stateLine_, 0, Qt::AlignLeft);
  description_ = new LineLimitedLabel(plainText(QuickTrainingTypeExtension::onboardingMarkdown(training_.type, texts)),
                                      3, AppTypography::captionBig(), Qt::white, box);
  description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(description_);
  // Takes up spare height, so the title, state line and description stay together at the top.
  column->addStretch();
  inner->addLayout(column, 1);
  tap_ = new BciScaleTap(
      box, [this] { this->tap(); }, 0.97, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tap_);
}

QString QuickTrainingCard::shownTitle() const { return title_->fullText(); }

QString QuickTrainingCard::shownDescription() const { return description_->fullText(); }

void QuickTrainingCard::tap() {
  // The card may be made without an action; calling an empty std::function would throw.
  if (onTap_) onTap_();
}
