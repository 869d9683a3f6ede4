#pragma once

// ConcentrationGameExecutionScreen: the maze game of concentration. After a short
// calibration the blue square climbs the maze's seventeen stations on even level indexes
// and descends them on odd ones: on vertical stretches it moves only in the matching
// mental state (concentration at or above the concentration threshold to go up,
// relaxation at or below the relaxation threshold to go down), horizontal stretches
// advance by themselves. The screen writes the station reached into the holder, which
// decides when a level is done. Bound to the QuickTrainingCubit provided above it.
// UI thread only.

#include <QPointF>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "app/bloc/quick_training/quick_training_records.h"

class GradientSliderWidget;
class QLabel;
class QStackedWidget;
class QuickTrainingState;

namespace concentration_game {

inline constexpr double kSquareSize = 48;
inline constexpr double kHorizontalStep = 9;

int ordinal(SquarePosition position);
SquarePosition positionAt(int ordinal);
// Where a station's square stands: its left edge and its bottom edge on the board.
QPointF getStartOffset(SquarePosition position);
struct Decoration {
  QPointF offset;
  QString image;
  double size = 0;
};
Decoration getDecoration(SquarePosition position);
// True for an odd ordinal (position2, position4, ...).
bool isOddLevel(SquarePosition position);

// One step of the blue square for one running state. A threshold of 0 on the active
// vertical stretch holds the square still.
struct SquareStep {
  QPointF offset;
  SquarePosition position = SquarePosition::position1;
};
SquareStep step(SquarePosition current, QPointF offset, double feedback, double thresholdConcentration,
                double thresholdRelaxation, std::int64_t levelIndex);

// Checkpoints: which stations show their red square and their decoration on a level,
// and which of the shown ones are dimmed (still ahead of the square at `current`).
bool redSquareShown(int ordinal, bool ascending);
bool decorationShown(int ordinal, bool ascending);
bool dimmed(int ordinal, int current, bool ascending);

// A value on the bars' 0…2 scale for a range of 0…`maximum`.
double mapped(double value, double maximum);

}  // namespace concentration_game

class ConcentrationGameExecutionScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ConcentrationGameExecutionScreen(QWidget* parent = nullptr);

  enum class Phase { waiting, calibrating, running };
  Phase phase() const { return phase_; }
  SquarePosition currentPosition() const { return currentPosition_; }
  QPointF squareOffset() const { return squareOffset_; }
  bool isAscending() const { return ascending_; }
  QString levelText() const;
  QString timeText() const;
  GradientSliderWidget* bar() const;
  // The footer's Cancel.
  void onCancel();

 private:
  void build(const QuickTrainingState& state);

  Phase phase_ = Phase::waiting;
  SquarePosition currentPosition_ = SquarePosition::position1;
  QPointF squareOffset_;
  bool ascending_ = true;
  QStackedWidget* body_ = nullptr;
  QWidget* waiting_ = nullptr;
  QWidget* calibration_ = nullptr;
  QLabel* calibrationTime_ = nullptr;
  GradientSliderWidget* calibrationBar_ = nullptr;
  QWidget* game_ = nullptr;
  QWidget* gamePage_ = nullptr;
  QLabel* level_ = nullptr;
  QLabel* gameTime_ = nullptr;
  class GameBoard* board_ = nullptr;
  GradientSliderWidget* gameBar_ = nullptr;
};
