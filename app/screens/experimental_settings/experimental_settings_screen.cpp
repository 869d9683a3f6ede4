/*
 * Lets the user flip feature switches on a copy of the stored flags and writes all five flags back
 * through the ExperimentalBloc. showExperimentalSettings builds the screen from the bloc's state
 * and keeps the opening values in step with later states. A tapped switch goes through toggle,
 * which changes the copy and rebuilds the rows. Save and Cancel both end in store, one with the
 * edited copy and the other with the opening values. Neither closes the sheet itself: the listener
 * goes back once the bloc reports done.
 */
#include "app/screens/experimental_settings/experimental_settings_screen.h"

#include <QVBoxLayout>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/experimental/experimental_bloc.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/settings_rows.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/calibration/calibration_support.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

struct SwitchRow {
  const char* title;
  const char* description;
};

// The rows in the order shown; each edits the field of the same position.
constexpr SwitchRow kRows[] = {
    {"Demo data", "Fills the home page with random data"},
    {"Enable Balance", "Enables or disables the Balance tab"},
    {"Disable electrodes check", "Disable electrodes check during operation"},
    {"Enable fast fatigue", "A new parameter appears in the slot settings"},
};

// This order is shared by kRows, both flag arrays and the event built in store, so a flag moved in
// one place must move in all. The fifth flag has no row and keeps the value the screen was opened
// with when Save stores the copy.
std::array<bool, 5> flagsOf(const ExperimentalState& s) {
  return {s.mockDataValue, s.enableBalance, s.disableCheckElectrodes, s.enableFastFatigue, s.enableNewTrackings};
}

}  // namespace

// edited_ copies opening_, which relies on opening_ being declared first in the class, since
// members are initialized in declaration order.
ExperimentalSettingsScreen::ExperimentalSettingsScreen(bool mockData, bool enableBalance, bool disableCheckElectrodes,
                                                       bool enableFastFatigue, bool enableNewTrackings, QWidget* parent)
    : QWidget(parent),
      opening_{mockData, enableBalance, disableCheckElectrodes, enableFastFatigue, enableNewTrackings},
      edited_(opening_) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout* inner = calibration::scrollingColumn(this, column, qRound(16_w), qRound(8_h), qRound(16_w), qRound(8_h));
  QWidget* content = inner->parentWidget();
  inner->setSpacing(qRound(12_h));
  inner->addWidget(kitLabel(QStringLiteral("God's Mode"), AppTypography::heading1(), Qt::white, content));
  inner->addWidget(kitLabel(QStringLiteral("Attention! These are experimental settings. They may not work properly or "
                                           "interfere with other functions of the application. Do not use them if you "
                                           "are not sure how to correctly and effectively use it. "),
                            AppTypography::body(), QColor(255, 255, 255, 153), content));
  rows_ = new QVBoxLayout;
  rows_->setSpacing(qRound(8_h));
  inner->addLayout(rows_);
  inner->addStretch(1);
  footer_ = new BciFooterButton({.onPressed = [this] { save(); },
                                 .text = QStringLiteral("Save"),
                                 .onCancelPressed = [this] { cancel(); },
                                 .cancelText = QStringLiteral("Cancel")},
                                this);
  // The footer goes into the outer column and not into the scrolling one, so the buttons stay in
  // view while the rows scroll.
  column->addWidget(footer_);
  rebuildRows();
  bind<ExperimentalBloc>(this, {.listen = [](const ExperimentalState& state) {
                           if (state.kind == ExperimentalState::Kind::done) appRouter.goBack();
                         }});
}

void ExperimentalSettingsScreen::setOpeningValues(const ExperimentalState& state) { opening_ = flagsOf(state); }

// A row outside the layout has no item, and the result is then null.
QWidget* ExperimentalSettingsScreen::switchOf(int row) const {
  auto* item = rows_->itemAt(row);
  auto* toggle = item ? qobject_cast<SettingsToggleButton*>(item->widget()) : nullptr;
  return toggle ? toggle->toggle() : nullptr;
}

void ExperimentalSettingsScreen::toggle(int row, bool value) {
  if (row < 0 || row >= static_cast<int>(std::size(kRows))) return;
  edited_[static_cast<std::size_t>(row)] = value;
  rebuildRows();
}

void ExperimentalSettingsScreen::rebuildRows() {
  // takeAt hands over the layout item but not its widget, so both are disposed of here. The widget
  // goes by deleteLater because toggle is normally called from the old button's own callback, and
  // deleting it at once would destroy an object that is still running.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* old = item->widget()) old->deleteLater();
    delete item;
  }
  for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
    rows_->addWidget(new SettingsToggleButton(
        QString::fromUtf8(kRows[i].title), QString::fromUtf8(kRows[i].description),
        [this, i](bool value) { toggle(i, value); }, edited_[static_cast<std::size_t>(i)], this));
  }
}

// A missing bloc or AuthCubit counts as a no as well, so the screen can be built without either.
bool ExperimentalSettingsScreen::mayStore() const {
  auto bloc = maybeReadProvided<ExperimentalBloc>(this);
  if (!bloc || bloc->state().kind == ExperimentalState::Kind::loading) return false;
  auto auth = maybeReadProvided<AuthCubit>(this);
  return auth && auth->profile().email && !auth->profile().email->isEmpty();
}

void ExperimentalSettingsScreen::store(const std::array<bool, 5>& f) {
  if (!mayStore()) return;
  // mayStore has just found the bloc, so this lookup does not need a null check.
  readProvided<ExperimentalBloc>(this)->add(SaveExperimentalSettingEvent{f[0], f[1], f[2], f[3], f[4]});
}

void ExperimentalSettingsScreen::save() { store(edited_); }

void ExperimentalSettingsScreen::cancel() { store(opening_); }

void showExperimentalSettings(const QWidget* context) {
  auto bloc = maybeReadProvided<ExperimentalBloc>(context);
  // Without a bloc the sheet still opens with the default flags, but mayStore then keeps both
  // buttons from storing.
  const ExperimentalState state = bloc ? bloc->state() : ExperimentalState{};
  auto* screen = new ExperimentalSettingsScreen(state.mockDataValue, state.enableBalance, state.disableCheckElectrodes,
                                                state.enableFastFatigue, state.enableNewTrackings);
  screen->setMinimumHeight(qRound(620_h));
  if (bloc) bind(screen, bloc, {.build = [screen](const ExperimentalState& s) { screen->setOpeningValues(s); }});
  showBciBottomSheet(screen, context);
}
