#pragma once

// A widget's drawing kept as a picture: painted again only when it was dropped (a null
// pixmap) or when the widget's size or pixel ratio changed. UI thread only.

#include <QPainter>
#include <QPixmap>
#include <QWidget>

// Makes `picture` anew at the widget's size and pixel ratio and lets `paint` draw it,
// when it is stale; true when it painted.
template <class Paint>
bool refreshWidgetPicture(QPixmap& picture, const QWidget& widget, Paint&& paint) {
  const qreal ratio = widget.devicePixelRatioF();
  if (!picture.isNull() && picture.size() == widget.size() * ratio && picture.devicePixelRatio() == ratio) return false;
  picture = QPixmap(widget.size() * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  paint(painter);
  return true;
}
