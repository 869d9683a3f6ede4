#pragma once

// Small pieces the course screens share: the black page, the page that waits for the
// course settings behind a progress ring, plain-text labels and the scroll area.

#include <QColor>
#include <QString>

class QLabel;
class QScrollArea;
class QWidget;
struct TextStyle;

class QEvent;

namespace course_kit {

// Fills `screen` with black.
void paintBlack(QWidget* screen);

// Lays `screen` out as two pages, a centred progress ring and the page proper, showing
// the ring first; showLoaded switches between them.
struct LoadingPages {
  QWidget* loading = nullptr;
  QWidget* page = nullptr;
  void showLoaded(bool loaded) const;
};
LoadingPages makeLoadingPages(QWidget* screen);

// Whether a course page's start can run: shown (or newly placed) and the course settings,
// playlist and account holders are provided above it.
bool readyToStart(QWidget* screen, const QEvent* event);

// A label that shows its text as plain text (texts from the backend included).
QLabel* plainLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent,
                   bool centred = false);

// A frameless area that scrolls vertically only, without visible bars, on `background`.
QScrollArea* scrollArea(QWidget* parent, const QString& background);

}  // namespace course_kit
