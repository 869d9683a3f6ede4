#pragma once

// The gallery: every screen's main states rendered to PNG as users see them, with the
// product's theme and fonts, at the 390 x 766 design size and pixel ratio 2, after the
// pending layouts and animations have run. Each capture runs the layout check below on
// the page and writes the area's contact sheet (screenshots/<area>/index.html).
//
//   GalleryTheme theme;                       // first member of the gallery fixture
//   const QImage shot = captureGalleryPage("home", "statistics", page, &scheduler);
//
// UI thread only.

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <chrono>
#include <vector>

namespace lumaro::test {

class ManualScheduler;

inline constexpr QSize kGallerySize{390, 766};
inline constexpr double kGalleryPixelRatio = 2;

// Applies the product's theme (font, palette, style sheet) and its bundled font to the
// application and sets the design size, as the running program does; puts back what was
// there when it goes. Nested themes leave the work to the outermost.
class GalleryTheme {
 public:
  GalleryTheme();
  ~GalleryTheme();
  GalleryTheme(const GalleryTheme&) = delete;
  GalleryTheme& operator=(const GalleryTheme&) = delete;

 private:
  QFont font_;
  QPalette palette_;
  QString styleSheet_;
  QSizeF screen_;
  bool outermost_;
};

// One thing the layout check found wrong, at the widget's object path.
struct LayoutFault {
  QString path;
  QString what;
};

// Exempts `widget` (not its children) from the layout check, saying why; for overlap,
// overflow or clipping that the design wants.
void allowInLayoutCheck(QWidget* widget, const QString& reason);

// While it lives, exempts from the layout check of the gallery's captures the widgets
// whose object path ends in `pathEnd` (for instance "TrainingCardBox[0]/QLabel[1]"),
// saying why; for widgets a test cannot reach before the capture.
class LayoutCheckOptOut {
 public:
  LayoutCheckOptOut(QString pathEnd, QString reason);
  ~LayoutCheckOptOut();
  LayoutCheckOptOut(const LayoutCheckOptOut&) = delete;
  LayoutCheckOptOut& operator=(const LayoutCheckOptOut&) = delete;
};

// The layout check of every gallery page, over the visible widgets under `root`:
//  - a label whose text does not fit its box (a wrapped label whose lines need more
//    height, an unwrapped one whose text needs more width);
//  - two siblings that overlap where neither is an overlay (an overlay is a child that
//    no layout of its parent places);
//  - a child that reaches outside its parent's visible area (scroll contents excepted);
//  - a kit control of another size than its design names (the single slider's track
//    must hold its thumb, the app bar's "+" box and the pop-ups' close box are square).
std::vector<LayoutFault> checkLayout(QWidget* root);
QString describe(const std::vector<LayoutFault>& faults);

// Runs posted events and pending layouts under `root` until nothing changes, and moves
// `scheduler` (when given) on by `animations` so that running animations end.
void settleForCapture(QWidget* root, ManualScheduler* scheduler = nullptr,
                      std::chrono::milliseconds animations = std::chrono::milliseconds(400));

// The offscreen screens the application tests run on: the first as Qt's offscreen platform
// makes it (800 x 800 at ratio 1, where every other test's windows open), and beside it the
// gallery's screen at ratio 2. Call before the QApplication is made; it replaces
// QT_QPA_PLATFORM and QT_SCREEN_SCALE_FACTORS.
void prepareGalleryScreens();
// The gallery's ratio-2 screen, or null when the process was started without it.
QScreen* galleryScreen();

// What `root` shows at pixel ratio 2, grabbed from its window on the gallery's screen as
// that screen shows it (the window is moved there first and settled; it stays there).
// Painting into a ratio-2 image from a window at ratio 1 misplaces the widgets that carry
// a graphics effect, so the picture is never made that way.
QImage renderAtPixelRatio2(QWidget* root);

// Moves `root`'s window to the gallery's screen, settles it, runs the layout check (a fault fails the test, naming the
// widget), renders it and saves screenshots/<area>/<name>.png, then rewrites the area's contact sheet. `root` must be
// shown at the design size. Returns the picture.
QImage captureGalleryPage(const QString& area, const QString& name, QWidget& root, ManualScheduler* scheduler = nullptr,
                          std::chrono::milliseconds animations = std::chrono::milliseconds(400));

// Where `part` (a widget under `root`) changes `root`'s ratio-2 picture: the pixels that
// differ when it draws nothing (an opacity effect of 0 on it, so that no layout moves),
// inside the box the widget tree gives it and outside that box. A part drawn where it
// stands changes pixels inside and none outside.
struct PartDrawing {
  int inside = 0;
  int outside = 0;
};
PartDrawing drawingOf(QWidget& root, QWidget& part);
// Expects every visible widget under `root` of the class `className` (or derived from it)
// to be drawn where it stands, naming the widget's path; returns how many there were.
int expectDrawnWhereTheyStand(QWidget& root, const char* className);

// The strongest alpha (0 … 255) on the outermost rows and columns of what `part` paints
// by itself (no background, no children) at pixel ratio 2: 0 when its drawing, a glow or a
// shadow included, stays clear of its box's edges; a drawing cut by the box shows there.
int edgeAlpha(QWidget& part);
// Whether nothing of `part`'s box is cut away by its parents (it lies inside every
// ancestor's box and the window's).
bool wholeInItsParents(const QWidget& part);

// How many pixels of two same-sized pictures differ (by more than a small tolerance).
int differingPixels(const QImage& a, const QImage& b);

// Rewrites screenshots/<area>/index.html: every picture of the area side by side.
void writeContactSheet(const QString& area);
QString galleryFolder(const QString& area);

}  // namespace lumaro::test
