#pragma once

// The hidden sheet of the experimental switches. It opens with the values of the current
// ExperimentalState; the switches edit a copy, Save stores the copy and Cancel stores the
// opening values again; the sheet closes when the holder reports the switches stored.
// Both buttons do nothing while a store is under way or when the signed-in profile has no
// e-mail address. UI thread only.

#include <QWidget>

#include <array>

struct ExperimentalState;
class BciFooterButton;
class QVBoxLayout;

class ExperimentalSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  // The five flags in the order of ExperimentalState's fields.
  ExperimentalSettingsScreen(bool mockData, bool enableBalance, bool disableCheckElectrodes, bool enableFastFatigue,
                             bool enableNewTrackings, QWidget* parent = nullptr);

  // A rebuild with a new state's flags: they become the opening values (what Cancel
  // stores); the edited values stay as they are.
  void setOpeningValues(const ExperimentalState& state);

  // The edited values: mockData, enableBalance, disableCheckElectrodes,
  // enableFastFatigue, enableNewTrackings.
  const std::array<bool, 5>& editedValues() const { return edited_; }
  // Turns the switch of row `row` (0 to 3, in the order shown).
  void toggle(int row, bool value);
  void save();
  void cancel();
  BciFooterButton* footer() const { return footer_; }
  QWidget* switchOf(int row) const;

 private:
  void rebuildRows();
  // False while storing or without a profile e-mail address.
  bool mayStore() const;
  void store(const std::array<bool, 5>& flags);

  std::array<bool, 5> opening_;
  std::array<bool, 5> edited_;
  QVBoxLayout* rows_ = nullptr;
  BciFooterButton* footer_ = nullptr;
};

// Opens the experimental switches in a bottom sheet whose screen follows every state of
// the ExperimentalBloc provided above `context`.
void showExperimentalSettings(const QWidget* context);
