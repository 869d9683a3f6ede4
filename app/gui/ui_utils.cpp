#include "app/gui/ui_utils.h"

#include <QWidget>

namespace app {

QString formatNumber(long long value) {
  if (value == 0) {
    return QStringLiteral("0");
  }
  const QString text = QString::number(value);
  return text.size() >= 2 ? text : QLatin1Char('0') + text;
}

QString capitalize(const QString& text) {
  // Upper-case the leading blanks (no change) and the first character after them;
  // copy the rest unchanged.
  qsizetype end = 0;
  while (end < text.size() && text[end] == QLatin1Char(' ')) {
    ++end;
  }
  if (end < text.size()) {
    ++end;
  }
  return text.left(end).toUpper() + text.mid(end);
}

QSize getSizes(const QWidget* widget) { return widget ? widget->size() : QSize(0, 0); }

std::optional<QRect> getOffsets(const QWidget* widget) {
  if (!widget) {
    return std::nullopt;
  }
  return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

}  // namespace app
