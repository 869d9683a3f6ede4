/*
 * Runs the maze game: pure functions work out the square's movement and the look of the
 * checkpoints, GameBoard paints them, and the screen joins both to QuickTrainingCubit. The screen
 * starts on a waiting page and switches to calibration or the game as such states arrive. For each
 * running state build() passes the stored station and offset to step(), stores what comes back,
 * tells the cubit about a new station and hands the result to the board. Station and offset must
 * survive between states, since step() itself remembers nothing.
 */
#include "app/screens/training/concentration_game_execution_screen.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/gradient_slider_widget.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/training/training_flow.h"
#include "app/screens/training/training_screen_parts.h"
#include "app/screens/training/widgets/training_execution_close_your_eyes.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/date_time_formats.h"

using namespace design_literals;
using namespace quick_training_state;

namespace concentration_game {

namespace {

// Corners of the maze path in walking order, indexed by ordinal. Neighbours differ in exactly one
// coordinate, and the stretches alternate: 0 to 1 is vertical (97 to 223), 1 to 2 horizontal (69
// to 151), and so on to 16. step() and redSquareShown() tell vertical from horizontal by the
// parity of the ordinal alone, so adding or removing a single corner would break both.
constexpr std::array<QPointF, kSquarePositionCount> kStarts = {{
    {69, 97},
    {69, 223},
    {151, 223},
    {151, 191},
    {94, 191},
    {94, 97},
    {121, 97},
    {121, 166},
    {173, 166},
    {173, 79},
    {146, 79},
    {146, 141},
    {233, 141},
    {233, 79},
    {197, 79},
    {197, 166},
    {233, 166},
}};

// One decoration per station, in the same order as kStarts. Position and size are in board units
// before the 1.6 scaling, with y counted upwards from the bottom edge.
struct DecorationRow {
  double x, y;
  const AssetGenImage* image;
  double size;
};
const std::array<DecorationRow, kSquarePositionCount>& decorations() {
  // The last row has size 0 and is not painted, because decorationShown() is false for the last
  // ordinal; it keeps the table as long as the list of stations.
  static const std::array<DecorationRow, kSquarePositionCount> rows = {{
      {69, 97, &Assets::image::decorLinesBottomRight, 20},
      {94, 234.2, &Assets::image::decorLinesLargeBottomLeft, 32},
      {145, 234.3, &Assets::image::decorLinesLargeBottomLeft, 32},
      {156, 202.5, &Assets::image::decorLinesTopLeft, 20},
      {116, 195.7, &Assets::image::decorLinesLargeTopRight, 32},
      {118, 108.7, &Assets::image::decorLinesTopRight, 20},
      {124, 108.7, &Assets::image::decorLinesTopLeft, 20},
      {146, 177.3, &Assets::image::decorLinesLargeBottomLeft, 32},
      {167, 177.5, &Assets::image::decorLinesLargeBottomLeft, 32},
      {177, 90.7, &Assets::image::decorLinesTopLeft, 20},
      {170, 90.5, &Assets::image::decorLinesTopRight, 20},
      {170, 152.2, &Assets::image::decorLinesLargeBottomLeft, 32},
      {227, 152.5, &Assets::image::decorLinesLargeBottomLeft, 32},
      {237, 90.5, &Assets::image::decorLinesTopLeft, 20},
      {222, 90.5, &Assets::image::decorLinesTopRight, 20},
      {222, 182.5, &Assets::image::decorLinesBottomRight, 20},
      {233, 166, &Assets::image::qtGameSquareRed, 0},
  }};
  return rows;
}

// |b − a| / a × 100; the callers never pass a = 0.
double percentageDifference(double a, double b) { return std::abs(b - a) / a * 100; }

}  // namespace

int ordinal(SquarePosition position) { return static_cast<int>(position); }
// Out-of-range ordinals stick to the ends: -1 gives station 0 and 17 gives station 16. step()
// relies on this at both ends of the maze, where the next station is then the current one.
SquarePosition positionAt(int ordinal) {
  return static_cast<SquarePosition>(std::clamp(ordinal, 0, kSquarePositionCount - 1));
}
QPointF getStartOffset(SquarePosition position) { return kStarts[static_cast<std::size_t>(ordinal(position))]; }
Decoration getDecoration(SquarePosition position) {
  const auto& row = decorations()[static_cast<std::size_t>(ordinal(position))];
  return {{row.x, row.y}, row.image->path(), row.size};
}
bool isOddLevel(SquarePosition position) { return ordinal(position) % 2 == 1; }

// Moves the square from `offset` along the stretch between `current` and the next station in the
// level's direction. It first chooses a signed distance c, then applies it to both axes and clamps
// to the stretch, so that just the axis along which the two corners differ can change. `offset` is
// expected to lie on that stretch; a point elsewhere would be pulled onto it at once.
SquareStep step(SquarePosition current, QPointF offset, double feedback, double thresholdConcentration,
                double thresholdRelaxation, std::int64_t levelIndex) {
  const bool ascending = levelIndex % 2 == 0;
  const int i = ordinal(current);
  const SquarePosition next = positionAt(ascending ? i + 1 : i - 1);
  const QPointF from = getStartOffset(current);
  const QPointF to = getStartOffset(next);
  const bool up = to.y() > from.y();
  const double f = feedback, tc = thresholdConcentration, tr = thresholdRelaxation;
  double c = 0;
  // Going up, horizontal stretches start at odd ordinals (1 to 2); going down, at even ones (16 to
  // 15).
  if ((ascending && isOddLevel(current)) || (!ascending && i % 2 == 0)) {
    c = kHorizontalStep;  // the horizontal stretches advance by themselves
  } else if ((up && tc == 0) || (!up && tr == 0)) {
    c = 0;  // no threshold to measure against: the square holds still
  } else {
    // The distance grows with how far the feedback is from the threshold, in percent, divided by
    // 50. Up: threshold 0.8 and feedback 1.0 differ by 25 %, a step of 0.5. Down, the percentage
    // is held between 10 and 50, so a step is 0.2 to 1: threshold 0.5 and feedback 0.4 differ by
    // 20 %, a step of 0.4, and feedback exactly on the threshold still moves 0.2.
    c = up ? percentageDifference(tc, f) / 50 : std::min(std::max(percentageDifference(tr, f), 10.0), 50.0) / 50;
    // Strictly between the thresholds the square rests. Past the wrong one the sign flips and it
    // slides back: climbing with thresholds 0.8 and 0.5, a feedback of 0.4 is 50 % off and moves
    // it down by 1.
    if (tr < f && f < tc) c = 0;
    if (up && f < tc) c = -c;
    if (!up && f > tr) c = -c;
  }
  double x = to.x() > from.x() ? offset.x() + c : offset.x() - c;
  // Clamping to the two corners cuts off overshoot and stops a slide back at the station already
  // reached. From x = 69 to 151 in steps of 9, the ninth step gives 150 and the tenth, 159,
  // becomes 151.
  x = std::clamp(x, std::min(from.x(), to.x()), std::max(from.x(), to.x()));
  double y = up ? offset.y() + c : offset.y() - c;
  y = std::clamp(y, std::min(from.y(), to.y()), std::max(from.y(), to.y()));
  const QPointF moved(x, y);
  // The station changes only when the square stands on the next corner, which the clamp makes it
  // hit exactly. The following call then starts on the new stretch from that corner.
  return {moved, moved == to ? next : current};
}

// Red squares mark the stations that end a vertical stretch in the direction of play: 1, 3 to 15
// going up and 14, 12 to 0 going down.
bool redSquareShown(int ordinal, bool ascending) {
  if (ordinal == kSquarePositionCount - 1) return false;
  return ascending ? ordinal % 2 == 1 : ordinal % 2 == 0;
}
// Same stations as the red squares, except that station 0 gets no decoration, so the goal of a
// descending level shows its red square alone.
bool decorationShown(int ordinal, bool ascending) {
  if (ordinal == 0 || ordinal == kSquarePositionCount - 1) return false;
  return ascending ? ordinal % 2 == 1 : ordinal % 2 == 0;
}
bool dimmed(int ordinal, int current, bool ascending) { return ascending ? ordinal > current : ordinal < current; }

// The two early returns also keep the division defined: with a maximum of 0, a value is either at
// most 0 and gives 0, or above it and gives 2.
double mapped(double value, double maximum) {
  if (value <= 0) return 0;
  if (value >= maximum) return 2;
  return value / maximum * 2;
}

}  // namespace concentration_game

using namespace concentration_game;

// The 350 × 350 board: background, maze decor and border, the checkpoints and the blue
// square, all scaled by 1.6 around the centre. Offsets count from the board's bottom left.
class GameBoard final : public QWidget {
 public:
  explicit GameBoard(QWidget* parent) : QWidget(parent) {
    setFixedSize(350, 350);
    setObjectName(QStringLiteral("board"));
  }
  // Repaints only on a real change, so states that leave the square resting cost no painting.
  void setPosition(SquarePosition current, QPointF square, bool ascending) {
    if (current == current_ && square == square_ && ascending == ascending_) return;
    current_ = current;
    square_ = square;
    ascending_ = ascending;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The board under the blue square changes only with the station reached or the
    // direction: kept as a picture at the pixel ratio painted on, so that the moving
    // square repaints no scaled backgrounds.
    const QTransform& device = painter.deviceTransform();
    // The horizontal scale counts as the pixel ratio only while the transform does no more than
    // move and scale without mirroring; otherwise the ratio of the paint device is used.
    const qreal ratio =
        device.type() <= QTransform::TxScale && device.m11() > 0 ? device.m11() : painter.device()->devicePixelRatioF();
    if (board_.isNull() || board_.devicePixelRatio() != ratio || board_.size() != size() * ratio ||
        boardCurrent_ != current_ || boardAscending_ != ascending_) {
      board_ = QPixmap(size() * ratio);
      board_.setDevicePixelRatio(ratio);
      board_.fill(Qt::transparent);
      // The station and direction are recorded together with the new picture; left stale, they
      // would force a redraw on every paint.
      boardCurrent_ = current_;
      boardAscending_ = ascending_;
      QPainter layer(&board_);
      paintBoard(layer);
    }
    painter.drawPixmap(QPointF(0, 0), board_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    scaled(painter);
    const QPixmap blue = Assets::image::qtGameSquareBlue.provider();
    painter.drawPixmap(placed(square_, kSquareSize), blue, blue.rect());
  }

 private:
  // The board's drawing is scaled by 1.6 about its centre.
  static void scaled(QPainter& painter) {
    painter.translate(175, 175);
    painter.scale(1.6, 1.6);
    painter.translate(-175, -175);
  }
  void paintBoard(QPainter& painter) const {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    scaled(painter);
    drawFitted(painter, Assets::image::qtGameBgEffect.provider(), 350);
    drawFitted(painter, Assets::image::qtGameSquaresBgDecor.provider(), 194);
    drawFitted(painter, Assets::image::qtGameBorder.provider(), 194);
    const int c = ordinal(current_);
    const QPixmap red = Assets::image::qtGameSquareRed.provider();
    for (int i = 0; i < kSquarePositionCount; ++i) {
      if (!redSquareShown(i, ascending_)) continue;
      const QPointF at = getStartOffset(positionAt(i));
      // Opacity stays set on the painter from one item to the next, so each pass sets it again, to
      // 1 as well as to 0.35.
      painter.setOpacity(dimmed(i, c, ascending_) ? 0.35 : 1);
      painter.drawPixmap(placed(at, kSquareSize), red, red.rect());
    }
    for (int i = 0; i < kSquarePositionCount; ++i) {
      if (!decorationShown(i, ascending_)) continue;
      const Decoration decoration = getDecoration(positionAt(i));
      const QPixmap picture = decorations()[static_cast<std::size_t>(i)].image->provider();
      painter.setOpacity(dimmed(i, c, ascending_) ? 0.35 : 1);
      painter.drawPixmap(placed(decoration.offset, decoration.size), picture, picture.rect());
    }
  }

  // Turns a bottom-left offset into Qt's top-left rectangle. Station 0 at (69, 97) with size 48
  // gets its top at 350 - 97 - 48 = 205; the 1.6 scaling then puts its corner at about (5.4, 223)
  // in the widget.
  static QRectF placed(QPointF offset, double size) { return {offset.x(), 350 - offset.y() - size, size, size}; }
  // Centres the picture on the board at the given width and derives the height from its
  // proportions.
  static void drawFitted(QPainter& painter, const QPixmap& picture, double width) {
    if (picture.isNull()) return;
    const double height = width * picture.height() / std::max(1, picture.width());
    painter.drawPixmap(QRectF(175 - width / 2, 175 - height / 2, width, height), picture, picture.rect());
  }

  SquarePosition current_ = SquarePosition::position1;
  QPointF square_;
  bool ascending_ = true;
  QPixmap board_;
  SquarePosition boardCurrent_ = SquarePosition::position1;
  bool boardAscending_ = true;
};

ConcentrationGameExecutionScreen::ConcentrationGameExecutionScreen(QWidget* parent)
    : QWidget(parent), squareOffset_(getStartOffset(SquarePosition::position1)) {
  const S& texts = S::ofOrCurrent(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  body_ = new QStackedWidget(this);
  layout->addWidget(body_, 1);
  layout->addWidget(cancelFooter([this] { onCancel(); }, this));

  waiting_ = new QWidget(body_);
  auto* waiting = new QVBoxLayout(waiting_);
  waiting->addWidget(new BciProgressIndicator(12, 4, waiting_), 0, Qt::AlignCenter);
  body_->addWidget(waiting_);

  calibration_ = new QWidget(body_);
  auto* calibration = new QVBoxLayout(calibration_);
  calibration->setContentsMargins(20, qRound(60_h), 20, qRound(60_h));
  calibration->addWidget(
      plainCentredLabel(texts.global_calibration(), AppTypography::heading2(), Qt::white, calibration_));
  calibration->addWidget(plainCentredLabel(texts.concentration_game_calibration_desc(), AppTypography::body(),
                                           AppColors::white60(), calibration_));
  calibration->addStretch();
  calibrationTime_ = plainCentredLabel({}, AppTypography::heading3(), AppColors::white60(), calibration_);
  calibration->addWidget(calibrationTime_);
  calibrationBar_ = new GradientSliderWidget({}, calibration_);
  calibration->addWidget(calibrationBar_);
  calibration->addWidget(new TrainingExecutionCloseYourEyes(
      {.showTitle = false, .description = texts.playlist_description_for_concentration_game()}, calibration_));
  body_->addWidget(calibration_);

  auto* scroll = new QScrollArea(body_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Created without a parent because setWidget() below hands it to the scroll area, which then
  // owns it.
  game_ = new QWidget;
  auto* game = new QVBoxLayout(game_);
  game->setContentsMargins(20, 0, 20, 0);
  game->addStretch();
  level_ = plainCentredLabel({}, AppTypography::heading2(), QColor(255, 255, 255, 204), game_);
  game->addWidget(level_);
  gameTime_ = plainCentredLabel({}, AppTypography::heading3(), AppColors::white60(), game_);
  game->addWidget(gameTime_);
  board_ = new GameBoard(game_);
  game->addWidget(board_, 0, Qt::AlignHCenter);
  game->addSpacing(28);
  gameBar_ = new GradientSliderWidget({}, game_);
  game->addWidget(gameBar_);
  game->addWidget(new TrainingExecutionCloseYourEyes(
      {.showTitle = false, .description = texts.playlist_description_for_concentration_game()}, game_));
  game->addStretch();
  scroll->setWidget(game_);
  // The stack's page is the scroll area, not game_ inside it, so this is the pointer to give to
  // setCurrentWidget().
  gamePage_ = scroll;
  body_->addWidget(scroll);
  body_->setCurrentWidget(waiting_);

  bind<QuickTrainingCubit>(
      this,
      {.build = [this](const QuickTrainingState& state) { build(state); },
       .buildWhen =
           [](const QuickTrainingState&, const QuickTrainingState& state) {
             return state.is<ConcentrationTrainingGameInExecution>() ||
                    state.is<ConcentrationTrainingGameCalibrating>();
           },
       .listen =
           [](const QuickTrainingState& state) {
             training_flow::goToRainbowResults(
                 state.as<ConcentrationTrainingGameCompleted>()->universalTrainingLevelsInfo);
           },
       .listenWhen = [](const QuickTrainingState&,
                        const QuickTrainingState& state) { return state.is<ConcentrationTrainingGameCompleted>(); }});
}

QString ConcentrationGameExecutionScreen::levelText() const { return level_->text(); }
// Each page has its own time label and bar; while still waiting, the game's are returned.
QString ConcentrationGameExecutionScreen::timeText() const {
  return phase_ == Phase::calibrating ? calibrationTime_->text() : gameTime_->text();
}
GradientSliderWidget* ConcentrationGameExecutionScreen::bar() const {
  return phase_ == Phase::calibrating ? calibrationBar_ : gameBar_;
}

void ConcentrationGameExecutionScreen::build(const QuickTrainingState& state) {
  if (const auto* calibrating = state.as<ConcentrationTrainingGameCalibrating>()) {
    phase_ = Phase::calibrating;
    body_->setCurrentWidget(calibration_);
    calibrationTime_->setText(app::DurationExtensions::toMMSS(calibrating->elapsedTime));
    // Here the 0…2 scale stands for 0…1.6, so the marker at 1 matches its label 0.80, and a
    // feedback of 0.4 shows at 0.5.
    showBarFields(calibrationBar_, {.middleStop = 0.7,
                                    .value = mapped(calibrating->feedback, 1.6),
                                    .marker = 1,
                                    .markerLabel = QString::number(0.8, 'f', 2)});
    return;
  }
  const auto* running = state.as<ConcentrationTrainingGameInExecution>();
  if (!running) return;
  phase_ = Phase::running;
  body_->setCurrentWidget(gamePage_);
  ascending_ = running->levelIndex % 2 == 0;
  // The square moves once for each running state that arrives here, so its pace follows the states
  // and not elapsedTime. Calling build() again with the same state would move it again.
  const SquareStep moved = step(currentPosition_, squareOffset_, running->feedback, running->thresholdConcentration,
                                running->thresholdRelaxation, running->levelIndex);
  squareOffset_ = moved.offset;
  if (moved.position != currentPosition_) {
    currentPosition_ = moved.position;
    // The cubit learns of stations only, and only when one changes; the offset between corners
    // stays in the screen.
    if (auto cubit = maybeReadProvided<QuickTrainingCubit>(this)) cubit->currentSquarePosition = currentPosition_;
  }
  level_->setText(QStringLiteral("Level ") + QString::number(running->levelIndex + 1));
  gameTime_->setText(app::DurationExtensions::toMMSS(running->elapsedTime));
  board_->setPosition(currentPosition_, squareOffset_, ascending_);
  // The scale ends at twice the concentration threshold, which puts that threshold in the middle.
  // With thresholds 0.8 and 0.5, m is 1.6, the markers stand at 1 and 0.625, middleStop is 0.5 and
  // a feedback of 1.2 shows at 1.5.
  const double m = 2 * running->thresholdConcentration;
  const double tc = mapped(running->thresholdConcentration, m);
  showBarFields(gameBar_, {.middleStop = tc / 2,
                           .value = mapped(running->feedback, m),
                           .marker = tc,
                           .secondMarker = mapped(running->thresholdRelaxation, m),
                           .markerLabel = QString::number(running->thresholdConcentration, 'f', 2),
                           .secondMarkerLabel = QString::number(running->thresholdRelaxation, 'f', 2)});
}

// While calibrating, the training is cancelled and the main screen opened at once. In the other
// phases only a flag is set on the cubit and this screen stays open. Without a provided cubit
// nothing happens.
void ConcentrationGameExecutionScreen::onCancel() {
  auto cubit = maybeReadProvided<QuickTrainingCubit>(this);
  if (!cubit) return;
  if (phase_ == Phase::calibrating) {
    cubit->trainingCancel();
    main_flow::startWithMain(2);
    return;
  }
  cubit->stopRequested = true;
}
