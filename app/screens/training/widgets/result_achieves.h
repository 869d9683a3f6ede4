#pragma once

// The level summary of a finished quick training: "Result", the percent of the level
// reached, its number, a rainbow of one half-circle gauge per level and the row of the
// levels with their thresholds and times. A view of its level list; UI thread only.

#include <QColor>
#include <QWidget>

#include <vector>

#include "app/bloc/quick_training/quick_training_records.h"

class QLabel;

// Level 1 0xFFFFDE89, level 2 0xFF88FCBD, level 3 0xFF88BDFC, any other 0xFF4C4C4C.
QColor colorFromTrainingLevel(std::int64_t level);

// The level reached is the last entry played (duration above zero): its percent and
// level; 0 % and level 1 when no entry was played.
struct ReachedLevel {
  std::int64_t percent = 0;
  std::int64_t level = 1;
  bool operator==(const ReachedLevel&) const = default;
};
ReachedLevel reachedLevel(const std::vector<TrainingLevelInfo>& levels);

// The concentric half-circle gauges: entry i has radius 35 × (i + 1), stroke 16, its
// percent as value, a dark grey track and its level colour; they share their bottom centre.
class LevelsRainbow : public QWidget {
  Q_OBJECT

 public:
  explicit LevelsRainbow(std::vector<TrainingLevelInfo> levels, QWidget* parent = nullptr);

  // The bottom centre the gauges share.
  QPointF centre() const;
  static constexpr double kStep = 35;
  static constexpr double kStroke = 16;
  static constexpr QRgb kTrack = 0xFF2E2E2E;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<TrainingLevelInfo> levels_;
};

class ResultAchieves : public QWidget {
  Q_OBJECT

 public:
  explicit ResultAchieves(std::vector<TrainingLevelInfo> levels, QWidget* parent = nullptr);

  const std::vector<TrainingLevelInfo>& levels() const { return levels_; }
  QString headline() const;
  QString levelLine() const;
  LevelsRainbow* rainbow() const { return rainbow_; }
  // The texts of level column `index` (0 … 2) in order, and their colour.
  QStringList columnTexts(int index) const;
  QColor columnColor(int index) const;

  static constexpr QRgb kInactive = 0xFF4C4C4C;

 private:
  QWidget* levelColumn(int cell, QWidget* parent);

  std::vector<TrainingLevelInfo> levels_;
  QLabel* headline_ = nullptr;
  QLabel* levelLine_ = nullptr;
  LevelsRainbow* rainbow_ = nullptr;
  std::vector<QWidget*> columns_;
};
