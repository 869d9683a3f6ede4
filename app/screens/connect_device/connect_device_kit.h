#pragma once

// What the connection screens share: a footer slot that is rebuilt when its buttons
// change, the black page with a content column over the footer, the texts of the
// screen's localization scope, and the device session's operations behind the
// application's DeviceScreenBloc. UI thread only.

#include <QWidget>

#include <memory>

#include "app/component_library/bci_footer_button.h"

class DeviceScreenBloc;
class QLabel;
class S;
struct TextStyle;

// Holds one BciFooterButton and replaces it whenever set() is given new options.
class FooterSlot : public QWidget {
  Q_OBJECT

 public:
  explicit FooterSlot(QWidget* parent = nullptr);
  void set(BciFooterButtonOptions options);
  BciFooterButton* footer() const { return footer_; }
  // The primary button's label and whether it acts.
  QString primaryText() const;
  bool primaryEnabled() const;
  bool hasSecondary() const;

 private:
  BciFooterButton* footer_ = nullptr;
};

// The face of a choice card: a rounded dark panel, lighter (0xFF363636) when selected.
class SelectableCardFace : public QWidget {
  Q_OBJECT

 public:
  SelectableCardFace(bool selected, QWidget* parent = nullptr) : QWidget(parent), selected_(selected) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool selected_;
};

// Gives `screen` a black background with `content` filling it above `footer`.
void layOutConnectScreen(QWidget* screen, QWidget* content, QWidget* footer);

// The texts of the localization scope above `widget`, or the current ones while the
// widget is not placed yet.
const S& connectTexts(const QObject* widget);

// A word-wrapping label in a style and colour with its text centred.
QLabel* centredLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent);
