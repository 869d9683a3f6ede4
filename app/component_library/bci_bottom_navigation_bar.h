#pragma once

// The tabs at the bottom of the main screen: Home, Monitoring, Training, Balance (only
// with the experimental switch enableBalance) and Tracking. The bar shows the tabs,
// marks the one whose index is currentIndex and reports taps with the tab's position;
// the main screen owns the selection. It follows the ExperimentalBloc provided above it
// and asks it to load the switches when first bound.

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/bloc/experimental/experimental_bloc.h"

class QHBoxLayout;
class BciTabBar;

struct NavigationTab {
  int index;
  QString iconPath;
  QString label;
  bool operator==(const NavigationTab&) const = default;
};

// The tabs for a state of the experimental switches, in order.
std::vector<NavigationTab> navigationTabs(const ExperimentalState& state);
// The Tracking tab's index: 4 with Balance, 3 without.
int newTrackingTabIndex(const ExperimentalState& state);

class BciBottomNavigationBar : public QWidget {
  Q_OBJECT

 public:
  BciBottomNavigationBar(int currentIndex, std::function<void(int)> onTap, QWidget* parent = nullptr);

  void setCurrentIndex(int index);
  std::vector<BciTabBar*> tabs() const { return tabs_; }

 private:
  void rebuild(const ExperimentalState& state);

  int currentIndex_;
  std::function<void(int)> onTap_;
  QHBoxLayout* row_ = nullptr;
  std::vector<BciTabBar*> tabs_;
  ExperimentalState shown_;
  bool requested_ = false;
};
