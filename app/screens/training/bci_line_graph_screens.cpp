/*
 * Shows a line-graph training while it runs and its figures once it is completed. In the live
 * view, new states, mark presses, slider drags and timer callbacks change a few members and then
 * call render(), which rewrites the widgets from them. The chosen threshold and the mark request
 * go out through the QuickTrainingCubit found from the widget. The results screen is filled once,
 * in its constructor, from the completed state, with the helpers in line_graph doing the averaging
 * and counting.
 */
#include "app/screens/training/bci_line_graph_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include <cmath>

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/results/training_results_frame.h"
#include "app/screens/training/training_screen_parts.h"
#include "app/screens/training/widgets/bci_trainings_slider.h"
#include "app/screens/training/widgets/chart_training_results.h"
#include "app/screens/training/widgets/threshold_controls.h"
#include "app/screens/training/widgets/training_execution_close_your_eyes.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/audio_player.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/scheduler.h"

using namespace design_literals;

namespace line_graph {

// Walks the list in steps of the bucket size and turns each step into one point, so the order in
// time is kept.
std::vector<ChartData> getAveragedChartData(const std::vector<ChartData>& points, std::size_t bucket) {
  std::vector<ChartData> averaged;
  // A bucket of 0 would never advance the loop below.
  bucket = std::max<std::size_t>(bucket, 1);
  for (std::size_t first = 0; first < points.size(); first += bucket) {
    // The last bucket may be shorter, and its mean is taken over its own length: 5 points in
    // buckets of 2 give means over 2, 2 and 1 points.
    const std::size_t end = std::min(points.size(), first + bucket);
    double sum = 0;
    bool marked = false;
    for (std::size_t i = first; i < end; ++i) {
      sum += points[i].value;
      marked = marked || points[i].isMarked.value_or(false);
    }
    // The averaged point carries the time of the last point in its bucket. An unmarked bucket gets
    // an empty isMarked, not false.
    averaged.push_back({.value = sum / static_cast<double>(end - first),
                        .time = points[end - 1].time,
                        .isMarked = marked ? std::optional<bool>(true) : std::nullopt});
  }
  return averaged;
}

std::vector<ChartData> getAutoAveragedChartData(const std::vector<ChartData>& points) {
  if (points.empty()) return {};
  // Adding 64 before dividing rounds the bucket size up, which holds the result to 65 points. 65
  // points give buckets of 1, 66 give buckets of 2 and so 33 points, and 131 give buckets of 3 and
  // so 44.
  return getAveragedChartData(points, (points.size() + 64) / 65);
}

OverThreshold overThreshold(const std::vector<ChartData>& feedback, const std::vector<ChartData>& threshold) {
  // Lists of different length are compared over the shorter one, and its length is also the base
  // of the percentage.
  const std::size_t n = std::min(feedback.size(), threshold.size());
  if (n == 0) return {};
  std::size_t count = 0;
  // A feedback equal to the threshold does not count; each true comparison adds 1.
  for (std::size_t i = 0; i < n; ++i) count += feedback[i].value > threshold[i].value;
  // With 7 of 10 points above, the share is 70 % and the time is 7 x 250 = 1750 ms, cut to 1 s.
  return {.percent = static_cast<int>(std::lround(static_cast<double>(count) / static_cast<double>(n) * 100)),
          .time = std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(250 * count))};
}

// Rounding moves the sum by at most a half, so the maximum stays at least 0.5 above both inputs.
// For 6.4 and 5 it is round(7.4) = 7.
double sliderMaximum(double maxRelaxValue, double recommendedThreshold) {
  return std::round(std::max(maxRelaxValue + 1, recommendedThreshold + 1));
}

}  // namespace line_graph

namespace {

QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

}  // namespace

// Builds the fixed parts once, with empty value labels, and keeps the content hidden until
// setState() brings a first state. Until then only the description at the bottom shows.
BciLineGraphWithCustomThresholdExecutionScreen::BciLineGraphWithCustomThresholdExecutionScreen(
    Playlist playlist, QuickTrainingType trainingType, QWidget* parent)
    : QWidget(parent), playlist_(std::move(playlist)), trainingType_(trainingType) {
  const S& texts = S::ofOrCurrent(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  content_ = new QWidget(this);
  auto* region = new QVBoxLayout(content_);
  region->setContentsMargins(0, 0, 0, 0);
  region->setSpacing(0);
  duration_ = kitLabel({}, AppTypography::heading2(), Qt::white, content_);
  duration_->setObjectName(QStringLiteral("lineGraphDuration"));
  // The line mixes two colours through a span, so the label has to read its text as HTML.
  duration_->setTextFormat(Qt::RichText);
  region->addWidget(duration_);

  // The slider takes its value from the first state, so it is made with that state.
  sliderSlot_ = new QWidget(content_);
  sliderSlot_->setObjectName(QStringLiteral("thresholdSliderSlot"));
  auto* slot = new QVBoxLayout(sliderSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  region->addWidget(sliderSlot_);

  markButton_ = new ButtonAddChartMark(
      texts.skill_training_add_a_mark().toUpper(), [this] { onMarkPressed(); }, markAvailable_, content_);
  markButton_->setObjectName(QStringLiteral("markButton"));
  region->addWidget(markButton_, 0, Qt::AlignHCenter);
  region->addSpacing(qRound(28_h));
  // Adds one line with a title on the left and a value on the right, and stores the value label in
  // the member passed by reference, so that render() can fill it later.
  auto row = [this, region](QLabel*& values, const QString& title) {
    auto* line = new QHBoxLayout;
    line->addWidget(kitLabel(title, AppTypography::body(), AppColors::white60(), content_));
    line->addStretch();
    values = kitLabel({}, AppTypography::body(), Qt::white, content_);
    values->setWordWrap(false);
    line->addWidget(values);
    region->addLayout(line);
  };
  row(relaxation_, texts.global_relaxation());
  region->addSpacing(8);
  row(threshold_, texts.trainings_threshold());
  column->addWidget(content_);
  column->addStretch();
  const bool skill = trainingType_ == QuickTrainingType::skillTraining;
  // Skill training passes a fixed description and no playlist; other types pass the playlist and
  // no description. The member playlist_ is read here because the constructor's parameter has
  // already been moved from.
  description_ = new TrainingExecutionCloseYourEyes(
      {.showTitle = true,
       .playlist = skill ? std::nullopt : std::optional<Playlist>(playlist_),
       .description = skill ? std::optional<QString>(texts.playlist_description_for_skill_training()) : std::nullopt},
      this);
  column->addWidget(description_);
  content_->setVisible(false);
}

BciLineGraphWithCustomThresholdExecutionScreen::~BciLineGraphWithCustomThresholdExecutionScreen() = default;

// The holder is looked up when the view is shown, not in the constructor, and is then kept as a
// shared pointer. If none is found, cubit() tries again at the next use.
void BciLineGraphWithCustomThresholdExecutionScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!cubit_) cubit_ = maybeReadProvided<QuickTrainingCubit>(this);
}

// May return null, so callers test the result before using it.
QuickTrainingCubit* BciLineGraphWithCustomThresholdExecutionScreen::cubit() {
  if (!cubit_) cubit_ = maybeReadProvided<QuickTrainingCubit>(this);
  return cubit_.get();
}

// Keeps a copy of the state, because timer callbacks and presses call render() between two states
// and need the last one.
void BciLineGraphWithCustomThresholdExecutionScreen::setState(const LineGraphTrainingInExecution& state) {
  state_ = state;
  render();
}

void BciLineGraphWithCustomThresholdExecutionScreen::onMarkPressed() {
  if (!markAvailable_) return;
  // The flag and the stopwatch are set before render(), which derives the button's label from
  // both.
  markAvailable_ = false;
  markStopwatch_.reset();
  markStopwatch_.start();
  render();
  if (auto* holder = cubit()) holder->setIsChartMarkRequired();
  // No earlier wait can still be pending here: the guard above lets a press through only after the
  // last callback has set the flag again.
  markTimer_ = appScheduler().callAfter(kMarkPause, [this] {
    markAvailable_ = true;
    markStopwatch_.stop();
    render();
  });
}

// Each drag restarts the wait, so only the last value is applied. Drags at 0 s and 2 s lead to one
// change at 5 s, and the slider is then locked until 125 s.
void BciLineGraphWithCustomThresholdExecutionScreen::onThresholdChanged(double value) {
  if (!sliderEnabled_) return;
  // Without this cancel, the wait of an earlier drag could still apply its older value and start
  // the lock.
  changeTimer_.cancel();
  if (!changeStopwatch_) changeStopwatch_.emplace();
  // The arrow calls the stopwatch's own reset(). The dot form in the callback below empties the
  // optional instead.
  changeStopwatch_->reset();
  changeStopwatch_->start();
  changeTimer_ = appScheduler().callAfter(kChangeConfirmation, [this, value] {
    // From here drags are ignored. The lock starts even when no holder is found to take the value.
    sliderEnabled_ = false;
    if (auto* holder = cubit()) holder->customThreshold = value;
    changeTimer_ = {};
    // An empty stopwatch makes render() pass 0 as the time since the change, which ends the
    // confirmation phase for the slider.
    changeStopwatch_.reset();
    if (!lockStopwatch_) lockStopwatch_.emplace();
    lockStopwatch_->reset();
    lockStopwatch_->start();
    render();
    lockWait_ = appScheduler().callAfter(kLock, [this] {
      // The lock's stopwatch is kept but set to zero and stopped, so render() passes 0 for it as
      // well until the next lock.
      lockStopwatch_->reset();
      lockStopwatch_->stop();
      sliderEnabled_ = true;
      render();
    });
  });
  render();
}

QString BciLineGraphWithCustomThresholdExecutionScreen::markText() const { return markButton_->text(); }
// The label holds HTML, so the markup is stripped to give the text as the user reads it.
QString BciLineGraphWithCustomThresholdExecutionScreen::durationText() const {
  return QTextDocumentFragment::fromHtml(duration_->text()).toPlainText();
}
QString BciLineGraphWithCustomThresholdExecutionScreen::relaxationRowText() const { return relaxation_->text(); }
QString BciLineGraphWithCustomThresholdExecutionScreen::thresholdRowText() const { return threshold_->text(); }
QString BciLineGraphWithCustomThresholdExecutionScreen::descriptionText() const {
  return description_->shownDescription();
}

// Brings all changing widgets in line with the members. It may run at any time after construction:
// the mark button is updated even without a state, the rest only with one.
void BciLineGraphWithCustomThresholdExecutionScreen::render() {
  const S& texts = S::ofOrCurrent(this);
  // While marks are blocked, the label is the time left of the pause: 20 s after a press it stands
  // for 40 s. No timer here ticks the seconds, so the figure moves on only when render() runs. The
  // max with 0 covers a call made after the 60 s are over but before the timer's callback.
  const QString markLabel =
      markAvailable_
          ? texts.skill_training_add_a_mark().toUpper()
          : app::DurationExtensions::toMMSS(std::max(
                app::Duration(0), std::chrono::duration_cast<app::Duration>(kMarkPause - markStopwatch_.elapsed())));
  // Text and enabled flag are set only when they differ, since render() runs often and mostly
  // finds them unchanged.
  if (markButton_->text() != markLabel) markButton_->setText(markLabel);
  if (markButton_->isEnabledMark() != markAvailable_) markButton_->setEnabledMark(markAvailable_);
  content_->setVisible(state_.has_value());
  if (!state_) return;
  const auto& s = *state_;
  // "Duration: " in grey, the time after it in the label's white.
  const QString durationLine =
      QStringLiteral("<span style=\"color:#cccccc\">%1: </span>%2")
          .arg(texts.training_in_execution_duration().toHtmlEscaped(), app::DurationExtensions::toMMSS(s.elapsedTime));
  if (duration_->text() != durationLine) duration_->setText(durationLine);
  // Gives 0 for a stopwatch that was never made or has been emptied, so the slider needs no
  // separate "not running" flag.
  const auto sinceStart = [](const std::optional<app::Stopwatch>& stopwatch) {
    return stopwatch ? std::chrono::duration_cast<std::chrono::milliseconds>(stopwatch->elapsed())
                     : std::chrono::milliseconds(0);
  };
  const BciTrainingsSliderInputs inputs{.feedback = s.feedback,
                                        .threshold = s.threshold,
                                        .recommendedThreshold = s.recommendedThreshold,
                                        .maximum = line_graph::sliderMaximum(s.maxRelaxValue, s.recommendedThreshold),
                                        .enabled = sliderEnabled_,
                                        .changeElapsed = sinceStart(changeStopwatch_),
                                        .lockElapsed = sinceStart(lockStopwatch_),
                                        .trainingType = trainingType_};
  // The slider is made once and afterwards only given new inputs. Its callback leads through
  // onThresholdChanged() back into render(), so making a new one on each pass would replace the
  // slider while it is calling.
  if (!slider_) {
    slider_ = new BciTrainingsSlider(
        inputs, [this](double value) { onThresholdChanged(value); }, sliderSlot_);
    slider_->setObjectName(QStringLiteral("thresholdSlider"));
    sliderSlot_->layout()->addWidget(slider_);
  } else {
    slider_->setInputs(inputs);
  }
  relaxation_->setText(QStringLiteral("AVG ") + oneDecimal(s.avrRelaxValue) + QStringLiteral("   MAX ") +
                       oneDecimal(s.maxRelaxValue));
  // START shows the state's threshold, the same value the slider receives, next to the running
  // average.
  threshold_->setText(QStringLiteral("AVG ") + oneDecimal(s.avgThreshold) + QStringLiteral("   START ") +
                      oneDecimal(s.threshold));
}

// Builds the whole results page from the completed state. The averaged lists are initialised from
// state_ and not from the moved-from parameter, which relies on state_ being declared before them
// in the class.
BciLineGraphResultsScreen::BciLineGraphResultsScreen(LineGraphTrainingCompleted state, PlayerMaker makePlayer,
                                                     QWidget* parent)
    : QWidget(parent),
      state_(std::move(state)),
      averagedFeedback_(line_graph::getAutoAveragedChartData(state_.chartDataFeedback)),
      averagedThreshold_(line_graph::getAutoAveragedChartData(state_.chartDataThreshold)) {
  const S& texts = S::ofOrCurrent(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The frame greets with the signal and its "Ok" first empties the holder's charts.
  frame_ = new TrainingResultsFrame({.makePlayer = std::move(makePlayer),
                                     .beforeOk =
                                         [this] {
                                           // The holder is looked up when "Ok" is pressed, and the
                                           // cleaning is skipped if there is none.
                                           if (auto cubit = maybeReadProvided<QuickTrainingCubit>(this))
                                             cubit->cleanLinearGraphChart();
                                         }},
                                    this);
  outer->addWidget(frame_);
  QVBoxLayout* layout = frame_->body();
  auto* upper = new QVBoxLayout;
  upper->addStretch();
  upper->addWidget(plainCentredLabel(texts.tracking_result(), AppTypography::heading1(), Qt::white, this));
  overThreshold_ = plainCentredLabel({}, AppTypography::captionBig(), AppColors::white60(), this);
  // Takes the full lists, not the averaged ones: every point counts as 250 ms, so merged points
  // would make the time too short.
  const auto over = line_graph::overThreshold(state_.chartDataFeedback, state_.chartDataThreshold);
  overThreshold_->setText(texts.line_graph_results__over_threshold() + QLatin1Char(' ') +
                          QString::number(over.percent) + QStringLiteral("%, ") +
                          app::DurationExtensions::toMMSS(over.time));
  upper->addWidget(overThreshold_);
  upper->addSpacing(24);
  chartSlot_ = new QWidget(this);
  chartSlot_->setObjectName(QStringLiteral("resultsChartSlot"));
  chartSlot_->setMinimumHeight(qRound(200_h));
  auto* chartColumn = new QVBoxLayout(chartSlot_);
  chartColumn->setContentsMargins(0, 0, 0, 0);
  // The chart data starts from the full state, and then both lists are replaced by the averaged
  // ones, so the chart draws at most 65 points for each line.
  ChartTrainingResultsData data = resultsChartData(state_);
  data.feedback = averagedFeedback_;
  data.threshold = averagedThreshold_;
  // The chart requires a callback for a point; nothing is to happen here, so it is empty.
  chart_ = new ChartTrainingResults(
      std::move(data), [](const ChartData&) {}, chartSlot_);
  chartColumn->addWidget(chart_);
  upper->addWidget(chartSlot_);
  upper->addStretch();
  // The stretch factor gives spare height to the upper part, whose own stretches centre the result
  // and chart, while the rows stay at the bottom.
  layout->addLayout(upper, 1);

  auto* lower = new QVBoxLayout;
  lower->setContentsMargins(24, 20, 24, 20);
  lower->setSpacing(8);
  // The training's feedback name is put into the minimum, maximum and average labels below, so
  // those rows name what was measured.
  const QString feedbackTitle = TrainingFeedbackTitle::title(state_.trainingFeedback, texts);
  const std::vector<std::pair<QString, QString>> rows = {
      {texts.training_time_title(), app::DurationExtensions::toMMSS(state_.executionTime)},
      {texts.avg_threshold_title(), oneDecimal(state_.avgThreshold)},
      {texts.recommended_threshold_title(), oneDecimal(state_.recommendedThreshold)},
      {texts.line_graph_results__min_feedback(feedbackTitle), oneDecimal(state_.minFeedback)},
      {texts.line_graph_results__max_feedback(feedbackTitle), oneDecimal(state_.maxFeedback)},
      {texts.line_graph_results__avg_feedback(feedbackTitle), oneDecimal(state_.avgFeedback)},
  };
  for (const auto& [label, value] : rows) {
    auto* line = new QHBoxLayout;
    auto* left = kitLabel(label, AppTypography::body(), AppColors::white60(), this);
    // Plain text keeps characters in a label from being taken for markup.
    left->setTextFormat(Qt::PlainText);
    auto* right = kitLabel(value, AppTypography::body(), AppColors::white60(), this);
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The factors 3 and 1 share the width the same way in each row, which lines the values up.
    line->addWidget(left, 3);
    line->addWidget(right, 1);
    lower->addLayout(line);
    // Only pointers are kept here; the labels belong to the widget tree.
    rows_.emplace_back(left, right);
  }
  lower->addWidget(kitLabel(texts.avg_min_max_description(), AppTypography::captionSmall(), QColor(0xFF4C4C4C), this));
  layout->addLayout(lower);
}

BciLineGraphResultsScreen::~BciLineGraphResultsScreen() = default;

AudioPlayer* BciLineGraphResultsScreen::player() const { return frame_->player(); }

QString BciLineGraphResultsScreen::overThresholdText() const { return overThreshold_->text(); }

// Reads the texts back from the labels, so it returns what is on the screen, not values formatted
// anew.
std::vector<std::pair<QString, QString>> BciLineGraphResultsScreen::rows() const {
  std::vector<std::pair<QString, QString>> out;
  for (const auto& [label, value] : rows_) out.emplace_back(label->text(), value->text());
  return out;
}

// Goes through the frame, so that the cleaning given as beforeOk is part of this path too.
void BciLineGraphResultsScreen::onOk() { frame_->onOk(); }
