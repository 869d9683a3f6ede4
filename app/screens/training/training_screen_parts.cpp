/*
 * Builds small widgets for the quick-training screens and passes new readings to a feedback bar
 * when something it shows has changed.
 */
#include "app/screens/training/training_screen_parts.h"

#include <QVBoxLayout>

#include "app/component_library/bci_footer_button.h"
#include "app/component_library/gradient_slider_widget.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

QLabel* plainCentredLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
  auto* label = kitLabel(text, style, color, parent);
  label->setAlignment(Qt::AlignCenter);
  // Left to itself, a QLabel guesses the format, and a text that looks like markup would be
  // rendered instead of shown as written.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QWidget* cancelFooter(std::function<void()> onCancel, QWidget* parent) {
  return new BciFooterButton({.onPressed = std::move(onCancel), .text = S::ofOrCurrent(parent).button_cancel()},
                             parent);
}

void showBarFields(GradientSliderWidget* bar, GradientSliderFields fields) {
  const GradientSliderFields& shown = bar->fields();
  // A std::function can be tested for being set but not compared with another, so a call that
  // differs in nothing but the callback's target returns here and the bar keeps its old callback.
  if (fields.middleStop == shown.middleStop && fields.value == shown.value && fields.marker == shown.marker &&
      fields.secondMarker == shown.secondMarker && fields.markerLabel == shown.markerLabel &&
      fields.secondMarkerLabel == shown.secondMarkerLabel &&
      static_cast<bool>(fields.onThumbColor) == static_cast<bool>(shown.onThumbColor))
    return;
  bar->setFields(std::move(fields));
}
