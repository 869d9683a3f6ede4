#pragma once

// The accumulated-fatigue card of the tracking screen and its round gauge. The screen
// computes every value and handles the tap; the card only shows them. Without live values
// the card shows no badge, a ring without a number and the information text.

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class RestCardPill;

#include "app/models/tracking/tracking_models.h"

// A ring of stroke 5 in a square of `size` (scaled like text): the whole circle in white
// at 30 %, the arc value / 100 in the band colour, and with showValue the value with no
// decimals and a smaller "%" in the centre.
class CircularProgress : public QWidget {
  Q_OBJECT

 public:
  CircularProgress(double value, double size, FatigueType fatigueType, bool showValue, QWidget* parent = nullptr);

  void setFields(double value, FatigueType fatigueType, bool showValue);
  double value() const { return value_; }
  // The arc's share of the circle, 0 to 1.
  double sweep() const;
  // The centre text without the sign; empty when the value is not shown.
  QString valueText() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double value_;
  double size_;
  FatigueType fatigueType_;
  bool showValue_;
};

struct RestCardFields {
  int restMinutes = 0;
  int workMinutes = 0;
  int fatiguePercent = 0;
  QString growthWord = {};
  FatigueType fatigueType = FatigueType::easy;
  bool isRestAvailable = false;
  bool isTrackingActive = false;
  bool operator==(const RestCardFields&) const = default;
};

class RestCardWidget : public QWidget {
  Q_OBJECT

 public:
  explicit RestCardWidget(RestCardFields fields, QWidget* parent = nullptr);

  void setFields(const RestCardFields& fields);
  const RestCardFields& fields() const { return fields_; }
  CircularProgress* gauge() const { return gauge_; }

  // The band title of the badge; empty when no badge is shown.
  QString badgeText() const;
  // The accumulation text (growth word and rest minutes) or the information text.
  QString infoText() const;
  // The pill of the current slot: the work minutes and the language's minute unit.
  QString slotText() const;
  // "Switch to rest mode" or "it's too early to rest", and its colour.
  QString restText() const;
  QColor restTextColor() const;

  // The accumulation or information line as shown, the rest minutes in white.
  QLabel* infoLabel() const { return info_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  RestCardFields fields_;
  bool shown_ = false;  // the fields have reached the parts once
  QLabel* title_ = nullptr;
  RestCardPill* badge_ = nullptr;
  CircularProgress* gauge_ = nullptr;
  QLabel* info_ = nullptr;
  QLabel* slotLabel_ = nullptr;
  RestCardPill* slotPill_ = nullptr;
  QLabel* rest_ = nullptr;
};
