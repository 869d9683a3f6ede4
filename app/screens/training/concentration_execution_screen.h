#pragma once

// ConcentrationExecutionScreen: the continuous concentration training. Scattered dots
// gather into a circle (level index 0), a square (1) or a triangle (2 and above) as the
// feedback nears the concentration threshold; the level, the score, the run time and the
// gradient feedback bar sit with it. On completion the rainbow results open on top;
// "Cancel" asks the holder to stop. Bound to the QuickTrainingCubit provided above it.
// UI thread only.

#include <QWidget>

#include <optional>

#include "app/screens/training/widgets/concentration_shapes.h"

class GradientSliderWidget;
class QLabel;
class QStackedLayout;
class QuickTrainingState;

class ConcentrationExecutionScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ConcentrationExecutionScreen(QWidget* parent = nullptr);

  // The figure of a level index.
  static ConcentrationShapeKind shapeFor(std::int64_t levelIndex);
  AnimationShape* shape() const { return shape_; }
  bool bodyShown() const;
  QString levelText() const;
  QString scoreText() const;
  QString timeText() const;
  GradientSliderWidget* feedbackBar() const { return bar_; }

 private:
  void build(const QuickTrainingState& state);

  QWidget* body_ = nullptr;
  QWidget* stack_ = nullptr;
  AnimationShape* shape_ = nullptr;
  QLabel* level_ = nullptr;
  QLabel* score_ = nullptr;
  QLabel* time_ = nullptr;
  GradientSliderWidget* bar_ = nullptr;
};
