#pragma once

// The standard rounded text button: corner radius 32, at least 50 wide, `height` high
// (56 when not given). Without an action its fill is shown at half opacity and it does
// not shrink; with isEnabled false the whole button is drawn at half opacity and
// ignores every pointer event. While pressed it shrinks to 0.97 along a decelerating
// curve (300 ms).

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

#include "app/component_library/bci_scale_tap.h"
#include "app/gui/asset_gen_image.h"

class QLabel;

struct BciButtonOptions {
  std::function<void()> onPressed = {};
  QString text = {};
  QColor color = QColor(0xFF303030);
  std::optional<QColor> textColor = {};
  std::optional<double> height = {};
  QWidget* prefix = nullptr;             // shown before the label, already padded
  std::optional<SvgGenImage> icon = {};  // a vector picture, shown first
  bool isFullWidth = false;
  std::optional<bool> isEnabled = {};
};

class BciButton : public PressableShell {
  Q_OBJECT

 public:
  explicit BciButton(BciButtonOptions options, QWidget* parent = nullptr);

  const QString& text() const { return options_.text; }
  // The fill as drawn: half opacity without an action.
  QColor fillColor() const;
  bool isButtonEnabled() const { return options_.isEnabled.value_or(true); }
  QLabel* label() const { return label_; }

 private:
  class Face;
  BciButtonOptions options_;
  QLabel* label_ = nullptr;
};
