#pragma once

// One legend entry of the monitoring chart, 84 high and tappable as a whole: the value in
// percent (to the nearest whole number, painted from `color` at the top to white at the
// bottom) with a grey "%", the title under it, and a thin slider at the bottom. Without a
// value neither the number nor the slider is shown.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/component_library/fitted_text.h"

class BciValueSliderIndicator : public QWidget {
  Q_OBJECT

 public:
  BciValueSliderIndicator(const QString& title, const QColor& color, std::optional<double> value,
                          std::function<void()> onTap, QWidget* parent = nullptr);

  const QString& title() const { return title_; }
  const QColor& color() const { return color_; }
  std::optional<double> value() const { return value_; }
  // The number shown, "" without a value.
  QString valueText() const;
  // The title as drawn: on one line, whole, or cut where even the smallest size is too wide.
  QString shownTitle() const;
  // New content for the same entry (the legend updates its entries in place).
  void setContent(const QString& title, const QColor& color, std::optional<double> value);
  // A right border 1 wide in white at 10 % (every entry but the last).
  void setRightBorder(bool shown);
  // The band of the number and "%", and the band of the slider: a new value repaints
  // these (the number's only when its whole number changed) and leaves the title alone.
  QRect numberBand() const;
  QRect sliderBand() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The sizes of the number's line, worked out once per font.
  struct Metrics {
    QFont base;  // the widget's font they were worked out for
    QFont big, small;
    double bigHeight = 0, bigAscent = 0, percentWidth = 0;
  };
  const Metrics& metrics() const;
  FittedText fittedTitle() const;
  void paintBorder(QPainter& painter) const;
  // The outline of a number in `font` at the origin's baseline; kept per font, as the
  // numbers repeat (0 to 100).
  const QPainterPath& numberOutline(const QFont& font, const QString& number);
  // The number's width in `font`, kept with its outline.
  double numberAdvance(const QFont& font, const QString& number);
  double titleLineHeight(const QFont& font) const;

  QString title_;
  QColor color_;
  std::optional<double> value_;
  std::function<void()> onTap_;
  bool rightBorder_ = false;
  QFont outlineFont_;
  QHash<QString, QPainterPath> outlines_;
  QHash<QString, double> advances_;
  mutable std::optional<Metrics> metrics_;
  // The title as fitted for a width and caption font; fitted again when either or the
  // title changes.
  mutable std::optional<FittedText> fitted_;
  mutable int fittedWidth_ = -1;
  mutable QFont fittedFont_;
};
