#pragma once

#include <optional>

#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace app {

// "0" for zero; otherwise the decimal text padded with "0" on the left to two
// characters: 05, 12, 123, -3.
QString formatNumber(long long value);

// The text with its first non-blank character upper-cased (leading blanks kept):
// "male" gives "Male", " male" gives " Male", "1male" stays as it is. Empty stays empty.
QString capitalize(const QString& text);

// The widget's laid-out size; zero width and height when there is no widget.
QSize getSizes(const QWidget* widget);

// The widget's bounds in screen coordinates; nothing when there is no widget.
std::optional<QRect> getOffsets(const QWidget* widget);

}  // namespace app
