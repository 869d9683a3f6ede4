#pragma once

// The before/after columns of one band after the training for sleep, with the label of
// the change, and the legend items under the charts. Views of their fields; UI thread
// only.

#include <QColor>
#include <QWidget>

#include <optional>

#include "app/bloc/quick_training/quick_training_records.h"

class QLabel;

// Alpha 0xFF55CF6C, beta 0xFFF55F65, theta 0xFFD088FC.
QColor bandColor(FeedbackDataType type);
// A column's value × 100, truncated.
int columnPercent(double value);
// The bar's height: 0 below 0 %, 2 per percent up to 100 %, 200 above.
int calculateColumnHeight(int percent);
// "+", the change and "%" for a change of 0 or more; the change with its minus sign and
// "%" otherwise. None for a `before` of 0: there is no change to show.
std::optional<QString> columnChangeText(const ColumnChartPreviousAfter& data);

// The text above a column: white, centred, padded 4, over a 1-pixel white line at 50 %
// and a 6-pixel gap.
class ColumnChartLabel : public QWidget {
  Q_OBJECT

 public:
  explicit ColumnChartLabel(const QString& text, QWidget* parent = nullptr);
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_ = nullptr;
};

// One column's bar: rounded top corners (8) and a top-to-bottom gradient of the band's
// colour; `before` is faint and striped, `after` full.
class ColumnBar : public QWidget {
  Q_OBJECT

 public:
  ColumnBar(QColor color, bool isBefore, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  bool isBefore_;
};

// Two columns 4 apart in a box 220 high: before, then after with the change above it.
class ComparedColumnChart : public QWidget {
  Q_OBJECT

 public:
  explicit ComparedColumnChart(ColumnChartPreviousAfter data, QWidget* parent = nullptr);

  const ColumnChartPreviousAfter& data() const { return data_; }
  int beforeHeight() const;
  int afterHeight() const;
  // The label above the after column; null when there is none.
  ColumnChartLabel* changeLabel() const { return label_; }

  static constexpr int kHeight = 220;

 private:
  ColumnChartPreviousAfter data_;
  ColumnBar* before_ = nullptr;
  ColumnBar* after_ = nullptr;
  ColumnChartLabel* label_ = nullptr;
};

// A legend entry: a 16 × 16 square with corners of 4 in `color` (a top-to-bottom fade
// from 90 % to 40 % with the gradient), striped when asked, then 8 and the label.
class ColumnChartBottomItem : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    QString label = {};
    QColor color = Qt::white;
    bool hasGradient = false;
    bool isStriped = false;
  };

  explicit ColumnChartBottomItem(Fields fields, QWidget* parent = nullptr);
  const Fields& fields() const { return fields_; }

 private:
  Fields fields_;
};
