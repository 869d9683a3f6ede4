/*
 * Fills the body of the shared results frame with the content of three closing screens and
 * registers a creator for each by name. Two of them are built once from their constructor
 * arguments. The sleep screen combines a fixed achieved level with the state of the bound
 * QuickTrainingCubit: it builds its content once up front, then replaces the whole content when a
 * completed state arrives. The level decides whether the measurements are shown at all, and the
 * completed state supplies them.
 */
#include "app/screens/training/results/training_results_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/screen_factory.h"
#include "app/screens/training/widgets/compared_column_chart.h"
#include "app/screens/training/widgets/result_achieves.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/logic_utils.h"

using namespace design_literals;

namespace {

QLabel* textLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent,
                  Qt::Alignment alignment = Qt::AlignCenter) {
  // Plain text format keeps Qt from interpreting markup-like characters in the text, so the string
  // appears exactly as given.
  auto* label = kitLabel(text, style, color, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(alignment);
  return label;
}

QColor whiteAt(double opacity) {
  QColor color(Qt::white);
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

// "Not enough data" over its description.
void addNotEnoughData(QVBoxLayout& column, QWidget* parent) {
  const S& texts = S::ofOrCurrent(parent);
  column.addWidget(textLabel(texts.full_reboot_not_enought_data_title(), AppTypography::heading2(), Qt::white, parent));
  column.addSpacing(qRound(4_h));
  column.addWidget(
      textLabel(texts.full_reboot_not_enought_data_desc(), AppTypography::body(), AppColors::white60(), parent));
}

}  // namespace

// --- BciRainbowResultsScreen ---

BciRainbowResultsScreen::BciRainbowResultsScreen(std::vector<TrainingLevelInfo> levels, PlayerMaker makePlayer,
                                                 QWidget* parent)
    : TrainingResultsFrame({.makePlayer = std::move(makePlayer)}, parent) {
  // An empty makePlayer passes through to the frame, which then falls back to
  // defaultPlayerMaker(); playsSignal keeps its default of true.
  result_ = new ResultAchieves(std::move(levels), this);
  body()->addWidget(result_, 1);
}

// --- TrainingForSleepResultsScreen ---

QString sleepBandChangeText(const std::vector<ColumnChartPreviousAfter>& records, FeedbackDataType band) {
  // Only the first record of the band counts. If alpha comes first with before 0 and again later
  // with before 50, the loop breaks at the first one and the dash is returned; the later record is
  // not consulted. The zero check comes before the percentage call because a change relative to 0
  // has no percentage.
  for (const auto& record : records) {
    if (record.feedbackDataType != band) continue;
    if (record.before == 0) break;
    return app::StringWithSign::stringWithSign(record.calculatePercentageDifference());
  }
  return QStringLiteral("—");
}

TrainingForSleepResultsScreen::TrainingForSleepResultsScreen(int achievedLevel, PlayerMaker makePlayer, QWidget* parent)
    : TrainingResultsFrame({.makePlayer = std::move(makePlayer)}, parent), achievedLevel_(achievedLevel) {
  // The scroll area must exist before the first build(), which ends by handing it the content.
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  body()->addWidget(scroll_, 1);
  // Gives content_ a widget before the cubit delivers a completed state, so shownTexts() has
  // something to search. noDevice is not a completed state, so this first build shows no
  // measurements.
  build(QuickTrainingState::noDevice());
  bind<QuickTrainingCubit>(this, {.build = [this](const QuickTrainingState& state) { build(state); },
                                  .buildWhen =
                                      [](const QuickTrainingState&, const QuickTrainingState& current) {
                                        // Only the incoming state is tested, so other states leave
                                        // the present content standing, including results already
                                        // on display.
                                        return current.is<quick_training_state::TrainingCompleted>();
                                      }});
}

// Builds a complete new widget tree on each call instead of updating labels in place. The heading
// is common to all outcomes; below it goes one of three branches, and the tree is handed to the
// scroll area at the end.
void TrainingForSleepResultsScreen::build(const QuickTrainingState& state) {
  const S& texts = S::ofOrCurrent(this);
  content_ = new QWidget;
  content_->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(qRound(28_w), qRound(60_h), qRound(28_w), qRound(24_h));
  column->setSpacing(0);
  column->addWidget(textLabel(texts.trainings_result(), AppTypography::heading1(), Qt::white, content_));
  column->addSpacing(qRound(24_h));
  const auto* completed = state.as<quick_training_state::TrainingCompleted>();
  // Tested before the state, so level 0 or 1 gives the not-enough-data texts even for a completed
  // run. Level 2 is the first that can show measurements.
  if (achievedLevel_ < 2) {
    addNotEnoughData(*column, content_);
  } else if (!completed) {
    column->addWidget(
        textLabel(QStringLiteral("NO HANDLED STATE: ") + state.toString(), AppTypography::body(), Qt::white, content_));
  } else {
    column->addWidget(textLabel(app::DurationExtensions::toMMSS(completed->executionTime), AppTypography::heading2(),
                                Qt::white, content_));
    column->addWidget(
        textLabel(texts.full_reboot_training_time(), AppTypography::body(), AppColors::white60(), content_));
    column->addSpacing(qRound(24_h));
    const auto& records = completed->columnChartPreviousAfter;
    // Caps the columns at three and also copes with fewer: 5 records give 3, 2 give 2, and an
    // empty list gives 0, so both loops below add nothing. The explicit template argument makes
    // the literal 3 and size() the same type, which std::min requires.
    const std::size_t shown = std::min<std::size_t>(3, records.size());
    auto* charts = new QHBoxLayout;
    charts->setContentsMargins(qRound(16_w), 0, qRound(16_w), 0);
    charts->setSpacing(qRound(16_w));
    for (std::size_t i = 0; i < shown; ++i) charts->addWidget(new ComparedColumnChart(records[i], content_), 1);
    column->addLayout(charts);
    // A one-pixel separator: a plain widget whose palette background is painted because
    // autoFillBackground is on.
    auto* rule = new QWidget(content_);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, whiteAt(0.3));
    rule->setPalette(palette);
    column->addWidget(rule);
    column->addSpacing(qRound(24_h));
    auto* legend = new QHBoxLayout;
    legend->setSpacing(qRound(16_w));
    legend->addStretch();
    // Uses the same count and record order as the charts, so legend entry i names and colours the
    // band of column i. The stretches on both sides centre the row.
    for (std::size_t i = 0; i < shown; ++i)
      legend->addWidget(
          new ColumnChartBottomItem({.label = FeedbackDataTypeColor::title(records[i].feedbackDataType, texts),
                                     .color = bandColor(records[i].feedbackDataType),
                                     .hasGradient = true},
                                    content_));
    legend->addStretch();
    column->addLayout(legend);
    column->addSpacing(qRound(12_h));
    auto* phases = new QHBoxLayout;
    phases->setSpacing(qRound(16_w));
    phases->addStretch();
    // The phase legend uses neutral white for both entries, since colour already tells the bands
    // apart; striping marks the before value and a plain fill the after value.
    phases->addWidget(new ColumnChartBottomItem(
        {.label = texts.full_reboot_chart_before(), .color = whiteAt(0.5), .isStriped = true}, content_));
    phases->addWidget(
        new ColumnChartBottomItem({.label = texts.full_reboot_chart_after(), .color = whiteAt(0.5)}, content_));
    phases->addStretch();
    column->addLayout(phases);
    column->addSpacing(qRound(20_h));
    // The arguments go in the fixed order alpha, beta, theta, whatever the order of the records.
    // The full list is searched, not just the first three, so a band at index 3 still gets its
    // figure here although it has no column.
    column->addWidget(textLabel(texts.full_reboot_results_desc(sleepBandChangeText(records, FeedbackDataType::alpha),
                                                               sleepBandChangeText(records, FeedbackDataType::beta),
                                                               sleepBandChangeText(records, FeedbackDataType::theta)),
                                AppTypography::body(), whiteAt(0.8), content_, Qt::AlignLeft | Qt::AlignTop));
  }
  column->addStretch();
  // Comes last because QScrollArea needs the widget's layout in place before setWidget(). The
  // scroll area takes ownership and deletes the widget it held, so pointers into the old content
  // must not be kept across a build.
  scroll_->setWidget(content_);  // the previous content goes
}

QStringList TrainingForSleepResultsScreen::shownTexts() const {
  QStringList out;
  // The search is recursive, so it also returns any QLabel nested inside the child widgets, not
  // only those placed directly in the column.
  for (auto* label : content_->findChildren<QLabel*>()) out << label->text();
  return out;
}

// --- NotEnoughDataResultsScreen ---

NotEnoughDataResultsScreen::NotEnoughDataResultsScreen(QWidget* parent)
    : TrainingResultsFrame({.playsSignal = false, .isLightFooter = true}, parent) {
  // The equal stretches above and below the texts keep them vertically centred in the body.
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(qRound(28_w), 0, qRound(28_w), 0);
  column->addStretch();
  addNotEnoughData(*column, content);
  column->addStretch();
  body()->addWidget(content, 1);
}

void registerTrainingResultsScreens(ScreenFactory& factory) {
  // Screens made here get no maker of their own, so they use the frame's default one. A QVariant
  // that cannot be converted to the vector yields an empty list.
  factory.registerScreen(QStringLiteral("BciRainbowResultsScreen"), [](const QVariant& argument) {
    return new BciRainbowResultsScreen(argument.value<std::vector<TrainingLevelInfo>>());
  });
  // toInt() gives 0 for an argument that is missing or not a number, which falls below level 2 and
  // leads to the not-enough-data texts.
  factory.registerScreen(QStringLiteral("TrainingForSleepResultsScreen"),
                         [](const QVariant& argument) { return new TrainingForSleepResultsScreen(argument.toInt()); });
  factory.registerScreen(QStringLiteral("NotEnoughDataResultsScreen"),
                         [](const QVariant&) { return new NotEnoughDataResultsScreen(); });
}
