#pragma once

// The home tab's individual-alpha card: the current IAF and IAPF with the deviation of
// IAPF, the graphs and bars over the recent sessions and a recommendation. It rebuilds on
// every state of the statistics holder and reads the device session's live calibration
// at that moment, without following it.

#include <QDateTime>
#include <QWidget>

#include "app/bloc/statistics/statistics_cubit.h"
#include "app/screens/home/iaf_card_model.h"

class QVBoxLayout;

class IAFStatisticsCard : public QWidget {
  Q_OBJECT

 public:
  explicit IAFStatisticsCard(QWidget* parent = nullptr);

  // The card as last built (tests read it).
  const home::IafCardModel& card() const { return card_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild(const StatisticsState& state);
  void keepHeightForWidth();
  void buildFull(const StatisticsState& state);
  void buildEmpty();

  QDateTime _now = QDateTime::currentDateTime();
  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;
  // The deviation graph outlives the rebuilds so that it moves to new values
  // instead of jumping to them.
  class StatsGraphWidget* graph_ = nullptr;
  home::IafCardModel card_;
};
