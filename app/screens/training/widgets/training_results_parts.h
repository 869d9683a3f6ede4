#pragma once

// The small parts the training results are built from: the time axis under a results
// chart, the tooltip of a chart's selected sample and the information row. Views of
// their fields; UI thread only.

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/utils/instant.h"

class QLabel;

// The labels of a results chart's time axis: five when the duration's whole minutes
// exceed 15, else four; label i shows i × (duration integer-divided by the count less
// one) as MM:SS. 16 minutes: 00:00 04:00 08:00 12:00 16:00; 10 minutes: 00:00 03:20
// 06:40 10:00. A negative duration counts as zero.
std::vector<QString> timeAxisLabels(app::Duration duration);

// A 1-pixel grey line, an 8-pixel gap and the axis labels spread from edge to edge.
class TimeBottomIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit TimeBottomIndicator(app::Duration duration, QWidget* parent = nullptr);

  app::Duration duration() const { return duration_; }
  QStringList shownLabels() const;

  static constexpr QRgb kAxisGrey = 0xFF485556;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  app::Duration duration_;
  std::vector<QLabel*> labels_;
};

// The first line of the tooltip: the value to one decimal and, when the value is not 0,
// " (", |threshold − value| / value × 100 to no decimals and "%)". A value of 0 has no
// percentage, so it shows the value alone.
QString tooltipValueText(double threshold, double value);

// A chart's selected sample between two arrow buttons: the left one runs `onPrevious`,
// the right one `onNext`; an absent action leaves its button inactive. The centre shows
// an arrow up and the value line in light green when the value reaches the threshold,
// else an arrow down in red; under it the set threshold to one decimal.
class TooltipWidget : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    double threshold = 0;
    double value = 0;
    std::function<void()> onPrevious{};
    std::function<void()> onNext{};
  };

  explicit TooltipWidget(Fields fields, QWidget* parent = nullptr);

  const Fields& fields() const { return fields_; }
  bool isRising() const { return fields_.value >= fields_.threshold; }
  QString valueText() const;
  QString thresholdText() const;
  QColor valueColor() const;
  class BciArrowButton* previousButton() const {
    return previous_;
  }
  class BciArrowButton* nextButton() const {
    return next_;
  }

 private:
  Fields fields_;
  QLabel* value_ = nullptr;
  QLabel* threshold_ = nullptr;
  class BciArrowButton* previous_ = nullptr;
  class BciArrowButton* next_ = nullptr;
};

// `label` on the left taking three quarters of the width, `value` on the right.
class InfoRowText : public QWidget {
  Q_OBJECT

 public:
  InfoRowText(const QString& label, const QString& value, QWidget* parent = nullptr);

  QString label() const;
  QString value() const;

 private:
  QLabel* label_ = nullptr;
  QLabel* value_ = nullptr;
};
