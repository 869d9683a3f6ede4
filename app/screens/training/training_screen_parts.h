#pragma once

// Small pieces shared by the quick-training screens: centred plain-text labels, the
// dark "Cancel" footer and the live feedback bar's update.
// UI thread only.

#include <QLabel>
#include <QWidget>

#include <functional>

#include "app/theme/text_style.h"

class GradientSliderWidget;
struct GradientSliderFields;

// A centred, word-wrapping label that never reads its text as rich text.
QLabel* plainCentredLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent);

// The footer of the running trainings: one dark "Cancel" button.
QWidget* cancelFooter(std::function<void()> onCancel, QWidget* parent);

// New fields for a live feedback bar: the bar repaints only when what it shows changed
// (its dot's colour callback is kept from the first fields given).
void showBarFields(GradientSliderWidget* bar, GradientSliderFields fields);
