#pragma once

// The page of the trainings' galleries: a black 390 x 766 page whose holders `scope`
// provides and whose content `fill` puts in; after 300 ms on the manual clock it is
// saved as <folder>/<name>.png.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>

#include <functional>

#include "app/support/manual_scheduler.h"

namespace lumaro::test {

inline void saveGalleryPage(ManualScheduler& scheduler, const QString& folder, const QString& name,
                            const std::function<void(QWidget& page)>& scope,
                            const std::function<void(QWidget& page, QVBoxLayout& column)>& fill,
                            QMargins margins = {}) {
  QDir().mkpath(folder);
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
  QApplication::processEvents();
  scheduler.advance(std::chrono::milliseconds(300));
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  const QPixmap pixmap = page.grab();
  ASSERT_TRUE(pixmap.save(path)) << path.toStdString();
  EXPECT_EQ(pixmap.size(), QSize(390, 766));
}

}  // namespace lumaro::test
