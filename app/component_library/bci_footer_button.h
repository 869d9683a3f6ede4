#pragma once

// The footer bar: a primary button 48 high and, only when onCancelPressed is given, a
// secondary one. Side by side the secondary is on the left and each takes half of the
// width; stacked the primary is on top and each takes the full width. 8 of space
// separates them when both actions are given.

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class BciButton;

struct BciFooterButtonOptions {
  std::function<void()> onPressed = {};
  QString text = {};
  std::function<void()> onCancelPressed = {};
  std::optional<QString> cancelText = {};  // the localized "Cancel" when not given
  bool isEnabled = true;
  bool isLight = false;
  std::optional<QMargins> padding = {};  // 12 (w) left and right, 12 (h) above, 20 (h) below
  std::optional<QColor> cancelColor = {};
  bool isColumn = false;
};

class BciFooterButton : public QWidget {
  Q_OBJECT

 public:
  explicit BciFooterButton(BciFooterButtonOptions options, QWidget* parent = nullptr);

  BciButton* primary() const { return primary_; }
  BciButton* secondary() const { return secondary_; }

 private:
  BciButton* primary_ = nullptr;
  BciButton* secondary_ = nullptr;
};
