#pragma once

// Stands in for the account subsystem's help button until it is built: it asks the
// HelperCubit above it for the help of its screen when it starts and whenever it is
// given a screen, shows nothing while loading or hidden, and otherwise a white round
// help button that opens the help text in a sheet. UI thread only.

#include <QWidget>

#include "app/bloc/helper/helper_state.h"

class TabHelperFloatingButton : public QWidget {
  Q_OBJECT

 public:
  explicit TabHelperFloatingButton(HelperParentName parentName, QWidget* parent = nullptr);

  // Asks for the help of `parentName` (each rebuild of the screen calls it).
  void setParentName(HelperParentName parentName);
  HelperParentName parentName() const { return parentName_; }
  // True while the help button is shown.
  bool showsButton() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render(const HelperState& state);
  void request();

  HelperParentName parentName_;
  QWidget* button_ = nullptr;
  QString markdown_;
  bool bound_ = false;
};
