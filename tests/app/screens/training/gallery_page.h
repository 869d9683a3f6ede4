#pragma once

// The page of the trainings' galleries: a black 390 x 766 page whose holders `scope`
// provides and whose content `fill` puts in; after 300 ms on the manual clock it is
// captured as screenshots/<area>/<name>.png (see app/support/gallery.h).

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

#include <functional>

#include "app/support/gallery.h"
#include "app/support/manual_scheduler.h"

namespace lumaro::test {

inline QImage saveGalleryPage(ManualScheduler& scheduler, const QString& area, const QString& name,
                              const std::function<void(QWidget& page)>& scope,
                              const std::function<void(QWidget& page, QVBoxLayout& column)>& fill,
                              QMargins margins = {}) {
  QWidget page;
  page.setFixedSize(390, 766);
  QPalette palette = page.palette();
  palette.setColor(QPalette::Window, Qt::black);
  page.setPalette(palette);
  page.setAutoFillBackground(true);
  scope(page);
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(margins);
  column->setSpacing(12);
  fill(page, *column);
  page.show();
  return captureGalleryPage(area, name, page, &scheduler, std::chrono::milliseconds(300));
}

}  // namespace lumaro::test
