#pragma once

// The threshold slider of the line-graph trainings: the scale labels, the live feedback
// as a coloured bar over a grey track with the tick of the recommended threshold, and
// the thumb column (value label, a white line, the thumb) that follows the chosen
// value. A drag over the control picks the value in steps of a tenth of the scale,
// only while changes are allowed. Its value comes from the threshold input once, when
// it is made; later inputs move only the bar, the tick and the thumb's state. UI thread
// only; the position and colour functions are pure.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <vector>

#include "app/component_library/kit_animation.h"
#include "app/models/training/quick_training.h"

class RecommendedThresholdIndicator;
class SliderThresholdIndicator;
class SliderThumb;

struct BciTrainingsSliderInputs {
  double feedback = 0;
  double threshold = 0;
  double recommendedThreshold = 0;
  double maximum = 1;
  bool enabled = true;
  std::chrono::milliseconds changeElapsed{0};  // zero: no change pending
  std::chrono::milliseconds lockElapsed{0};    // zero: not locked
  QuickTrainingType trainingType = QuickTrainingType::unknown;
  bool operator==(const BciTrainingsSliderInputs&) const = default;
};

// Every layer is this high.
inline constexpr int kTrainingsSliderHeight = 126;

// The scale's maximum as the positions use it: a maximum below 1 counts as 1.
double sliderScaleMaximum(double maximum);
// The thumb's place of a value in a layer `width` wide: (W − 32)·v/max + 16, with v
// held within 0…max.
double sliderTrackPosition(double width, double value, double maximum);
// The bar's end and the tick's right edge in the bar layer `width` wide:
// (W − 4)·v/max + 3, with v held within 0…max.
double sliderFeedbackPosition(double width, double value, double maximum);
// The bar's colours at 0, 0.7 and 1.0 by training type.
std::array<QColor, 3> sliderBarColors(QuickTrainingType type);
// The drag's steps: the nearest whole number to 10 × the scale's maximum.
int trainingsSliderDivisions(double maximum);
// The right label: the maximum to the nearest whole number, with one decimal ("12.0").
QString sliderMaximumLabel(double maximum);
// The value at `fraction` (0…1) of the drag's width, on the nearest step.
double sliderSteppedValue(double fraction, double maximum);

class BciTrainingsSlider : public QWidget {
  Q_OBJECT

 public:
  BciTrainingsSlider(const BciTrainingsSliderInputs& inputs, std::function<void(double)> onChanged,
                     QWidget* parent = nullptr);

  // A new set of inputs (every training state brings one); the chosen value stays.
  void setInputs(const BciTrainingsSliderInputs& inputs);
  const BciTrainingsSliderInputs& inputs() const { return inputs_; }
  double value() const { return value_; }

  // What is shown now (the animations' current places), for tests and the gallery.
  double barEnd() const;
  QRectF trackRect() const;
  QRect thumbColumnGeometry() const;
  QRect recommendedTickGeometry() const;
  const SliderThumb* thumb() const { return thumb_; }
  const SliderThresholdIndicator* valueLabel() const { return label_; }
  // The box of the value's pill, in the slider's coordinates.
  QRectF valuePillRect() const;
  // The scale's end labels ("0.0" and the maximum) as last painted; one that the value's
  // pill would cover is left out, since the pill then shows that value itself.
  const std::vector<QRectF>& shownScaleLabels() const { return shownLabels_; }

  QSize sizeHint() const override { return {390, kTrainingsSliderHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void dragTo(double x);
  void place();
  double scaleMaximum() const { return sliderScaleMaximum(inputs_.maximum); }
  struct ScaleLabel {
    QString text;
    QRectF rect;
  };
  QFont scaleLabelFont() const;
  std::vector<ScaleLabel> scaleLabels() const;
  std::vector<QRectF> uncoveredScaleLabels() const;

  BciTrainingsSliderInputs inputs_;
  std::function<void(double)> onChanged_;
  double value_;
  KitAnimation bar_;      // the bar's end as a share of the scale
  KitAnimation thumbAt_;  // the thumb's value as a share of the scale
  RecommendedThresholdIndicator* tick_ = nullptr;
  QWidget* column_ = nullptr;
  SliderThresholdIndicator* label_ = nullptr;
  SliderThumb* thumb_ = nullptr;
  std::vector<QRectF> shownLabels_;  // as last painted
};
