/*
 * Builds the row of tabs and replaces it whole when a state arrives or the selected index changes.
 * The constructor first shows the default state, then the binding passes the bloc's states to
 * rebuild, which keeps them in shown_ so that setCurrentIndex can redraw with the same switches. A
 * tap only goes out through onTap_; the highlight moves when the owner calls setCurrentIndex.
 */
#include "app/component_library/bci_bottom_navigation_bar.h"

#include <QHBoxLayout>

#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/bci_tab_bar.h"
#include "app/component_library/frosted_backdrop.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"

std::vector<NavigationTab> navigationTabs(const ExperimentalState& state) {
  const S& texts = S::current();
  std::vector<NavigationTab> tabs = {
      {0, Assets::svg::tabBarHome.path(), texts.navbar_home()},
      {1, Assets::svg::tabBarMonitoring.path(), texts.navbar_monitoring()},
      {2, Assets::svg::tabBarTraining.path(), texts.navbar_trainings()},
  };
  if (state.enableBalance) tabs.push_back({3, Assets::svg::tabBarProductivity.path(), texts.navbar_productivity()});
  tabs.push_back({newTrackingTabIndex(state), Assets::svg::tabBarProductivity.path(), texts.navbar_tracking()});
  return tabs;
}

// Index 3 means Balance with the switch on and Tracking with it off, so an index has a meaning
// only together with its state. It must equal the tab's position in navigationTabs, because taps
// report positions while the highlight compares indexes.
int newTrackingTabIndex(const ExperimentalState& state) { return state.enableBalance ? 4 : 3; }

BciBottomNavigationBar::BciBottomNavigationBar(int currentIndex, std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent), currentIndex_(currentIndex), onTap_(std::move(onTap)) {
  auto* backdrop = new FrostedBackdrop(40, QColor::fromRgba(0xE6171717), this);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(backdrop);
  row_ = new QHBoxLayout(backdrop);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  rebuild(shown_);
  bind<ExperimentalBloc>(this, {.build = [this](const ExperimentalState& state) {
                           rebuild(state);
                           if (requested_) return;
                           // Set before the call, so a state emitted while it runs re-enters this
                           // function without asking again.
                           requested_ = true;
                           if (auto bloc = maybeReadProvided<ExperimentalBloc>(this)) bloc->getExperimentalSetting();
                         }});
}

void BciBottomNavigationBar::setCurrentIndex(int index) {
  if (index == currentIndex_) return;
  currentIndex_ = index;
  rebuild(shown_);
}

void BciBottomNavigationBar::rebuild(const ExperimentalState& state) {
  shown_ = state;
  while (QLayoutItem* item = row_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // A tap may lead through onTap_ and setCurrentIndex back here, so the tapped widget is
      // hidden now and deleted only once control returns to the event loop.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  tabs_.clear();
  const auto specs = navigationTabs(state);
  for (std::size_t position = 0; position < specs.size(); ++position) {
    const auto& spec = specs[position];
    auto* tab = new BciTabBar(spec.index == currentIndex_, spec.label, spec.iconPath);
    tabs_.push_back(tab);
    const int reported = static_cast<int>(position);
    auto* tap = new BciScaleTap(
        tab,
        [this, reported] {
          if (onTap_) onTap_(reported);
        },
        1.0);
    row_->addWidget(tap, 1);
  }
}
