#pragma once

// The round help button that floats over the current tab of the main screen. It asks the
// HelperCubit above it for the help of its tab when it starts and whenever it is given a
// tab; loading and hide show nothing, show shows a white button (the help icon, the
// settings icon, or both in a column, by the kind of help) that opens the tab's help in a
// bottom sheet with shortcuts to the help list and the tab's settings. Each change between
// nothing and the button scales over 200 ms on appScheduler(). UI thread only.

#include <QWidget>

#include <optional>

#include "app/bloc/helper/helper_state.h"
#include "app/component_library/kit_animation.h"

class BciScaleTap;
class TabHelperFace;

class TabHelperFloatingButton : public QWidget {
  Q_OBJECT

 public:
  explicit TabHelperFloatingButton(HelperParentName parentName, QWidget* parent = nullptr);
  ~TabHelperFloatingButton() override;

  // Asks for the help of `parentName` (each rebuild of the main screen calls it).
  void setParentName(HelperParentName parentName);
  HelperParentName parentName() const { return parentName_; }
  // True while the help button is shown (also while it scales in).
  bool showsButton() const;
  HelperFloatingButtonType buttonType() const { return buttonType_; }
  // The swap's scale of the button now: 1 at rest while shown.
  double currentScale() const { return swap_.value(); }
  // Opens the help pop-up as a tap on the button does.
  void showInfoPopUp();
  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render(const HelperState& state);
  void request();

  HelperParentName parentName_;
  bool bound_ = false;
  // While a request runs, the states it brings wait here and the last one is shown once
  // it returns: the main screen asks at every state of the device session, and the same
  // help shown again starts no swap.
  bool requesting_ = false;
  std::optional<HelperState> pending_;
  bool shown_ = false;
  QString markdown_;
  HelperFloatingButtonType buttonType_ = HelperFloatingButtonType::onlyPopUp;
  std::optional<ScreenRequest> faqsScreen_;
  std::optional<ScreenRequest> settingsScreen_;
  TabHelperFace* face_ = nullptr;
  QSize laidOutFor_;  // the face's size the button last took its size and place for
  BciScaleTap* button_ = nullptr;
  KitAnimation swap_;
};

// The pop-up of a tab's help: the help text with its close button, and the shortcuts.
class TabHelperInfoPopUp : public QWidget {
  Q_OBJECT

 public:
  TabHelperInfoPopUp(const QString& markdown, std::optional<ScreenRequest> faqsScreen,
                     std::optional<ScreenRequest> settingsScreen, HelperFloatingButtonType type,
                     QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};
