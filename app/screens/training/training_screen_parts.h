#pragma once

// Small pieces shared by the quick-training screens: centred plain-text labels and the
// dark "Cancel" footer.
// UI thread only.

#include <QLabel>
#include <QWidget>

#include <functional>

#include "app/theme/text_style.h"

// A centred, word-wrapping label that never reads its text as rich text.
QLabel* plainCentredLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent);

// The footer of the running trainings: one dark "Cancel" button.
QWidget* cancelFooter(std::function<void()> onCancel, QWidget* parent);
