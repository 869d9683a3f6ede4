/*
 * Keeps one window size for the whole process and works out each factor from it at the call, so a
 * length converted before a resize stays as it was until it is computed again.
 */
#include "app/theme/design_units.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>

namespace {

QSizeF screen{DesignUnits::kDesignWidth, DesignUnits::kDesignHeight};

class ResizeFollower : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) DesignUnits::setScreenSize(static_cast<QWidget*>(watched)->size());
    // False passes the event on, so the window still handles its own resize.
    return false;
  }
};

}  // namespace

void DesignUnits::setScreenSize(QSizeF size) {
  if (size.width() > 0 && size.height() > 0) screen = size;
}

QSizeF DesignUnits::screenSize() { return screen; }

double DesignUnits::scaleWidth() { return screen.width() / kDesignWidth; }
double DesignUnits::scaleHeight() { return screen.height() / kDesignHeight; }
// At 780 x 766 the factors are 2 and 1, so radii keep factor 1.
double DesignUnits::scaleRadius() { return std::min(scaleWidth(), scaleHeight()); }
double DesignUnits::scaleText() { return scaleWidth(); }

void DesignUnits::follow(QWidget* window) {
  setScreenSize(window->size());
  window->installEventFilter(new ResizeFollower(window));
}
