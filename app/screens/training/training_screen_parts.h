#pragma once

// Small pieces shared by the quick-training screens: centred plain-text labels, the
// score gauge of the six-minute and sleep trainings, and the dark "Cancel" footer.
// UI thread only.

#include <QLabel>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "app/theme/text_style.h"

// A centred, word-wrapping label that never reads its text as rich text.
QLabel* centredLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent);

// The semicircular score gauge: a track of white at 10 %, the score's share of 100 in
// green with rounded ends, "Score", the score in large digits and the run time under it.
class ScoreGauge : public QWidget {
  Q_OBJECT

 public:
  explicit ScoreGauge(QWidget* parent = nullptr);
  void setScore(std::int64_t score, const QString& timeText);
  std::int64_t score() const { return score_; }
  QString scoreText() const;
  QString timeText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::int64_t score_ = 0;
  QLabel* scoreLabel_ = nullptr;
  QLabel* time_ = nullptr;
};

// The footer of the running trainings: one dark "Cancel" button.
QWidget* cancelFooter(std::function<void()> onCancel, QWidget* parent);
