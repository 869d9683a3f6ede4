/*
 * Builds a bar of one or two full-width buttons from a set of options, once, in the constructor.
 * The primary button is made in every case, the secondary only when there is a cancel action. Both
 * are children of the bar, which deletes them.
 */
#include "app/component_library/bci_footer_button.h"

#include <QBoxLayout>

#include "app/component_library/bci_button.h"
#include "app/generated/l10n.h"
#include "app/theme/design_units.h"

BciFooterButton::BciFooterButton(BciFooterButtonOptions options, QWidget* parent) : QWidget(parent) {
  using namespace design_literals;
  auto* layout = new QBoxLayout(options.isColumn ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
  layout->setContentsMargins(
      options.padding.value_or(QMargins(qRound(12_w), qRound(12_h), qRound(12_w), qRound(20_h))));
  layout->setSpacing(0);

  // A disabled button stays in place and just gets no action.
  primary_ = new BciButton({.onPressed = options.isEnabled ? options.onPressed : nullptr,
                            .text = options.text,
                            .color = options.isLight ? QColor(Qt::white) : QColor(0xFF303030),
                            .textColor = options.isLight ? QColor(Qt::black) : QColor(Qt::white),
                            .height = 48,
                            .isFullWidth = true},
                           this);
  if (options.onCancelPressed) {
    secondary_ = new BciButton({.onPressed = options.onCancelPressed,
                                .text = options.cancelText.value_or(S::current().button_cancel()),
                                .color = options.cancelColor.value_or(Qt::transparent),
                                .textColor = QColor(Qt::white),
                                .height = 48,
                                .isFullWidth = true},
                               this);
  }
  // This reads the given action and not isEnabled, so disabling the primary button does not shift
  // the layout.
  const bool gap = options.onPressed && options.onCancelPressed;
  if (options.isColumn) {
    layout->addWidget(primary_);
    if (secondary_) {
      if (gap) layout->addSpacing(8);
      layout->addWidget(secondary_);
    }
  } else {
    if (secondary_) {
      // Equal stretch factors of 1 give each button half of what the gap leaves.
      layout->addWidget(secondary_, 1);
      if (gap) layout->addSpacing(8);
    }
    layout->addWidget(primary_, 1);
  }
}
