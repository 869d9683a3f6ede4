/*
 * Turns live widgets into ratio-2 pictures and inspects both the widget tree and the pixels. A
 * capture moves the window to the gallery's screen, settles events and animations, walks the tree
 * for layout faults, grabs the window, saves the PNG and rebuilds the area's index page. The pixel
 * checks reuse the same grab, comparing pictures with and without a part. prepareGalleryScreens()
 * has to run before the application exists, or the later steps find no screen to move to. Shared
 * state is the count of live themes, the list of path opt-outs and the screen configuration file.
 */
#include "app/support/gallery.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QSlider>
#include <QTemporaryFile>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/support/manual_scheduler.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_theme_data.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app_test_paths.h"

namespace lumaro::test {

namespace {

// Name of the dynamic property that holds a widget's exemption reason; a missing or empty reason
// means the widget is checked.
const char* const kOptOut = "layoutCheckOptOut";
// Written into the screen configuration and looked up again by galleryScreen(), so both must use
// this constant.
const char* const kGalleryScreenName = "Gallery";
// Number of GalleryTheme objects alive; only the one that finds it at 0 changes the application.
int themeDepth = 0;

struct PathOptOut {
  // Serves only as an identity to compare when the opt-out is removed; it is not dereferenced.
  const LayoutCheckOptOut* owner;
  QString pathEnd;
  QString reason;
};
std::vector<PathOptOut>& pathOptOuts() {
  // A function-local static is built on first use, so the list exists however early an opt-out is
  // made.
  static std::vector<PathOptOut> optOuts;
  return optOuts;
}
// A plain text suffix: "Box[0]" also matches a path that ends in "CardBox[0]", so a longer ending
// is more exact.
bool optedOutByPath(const QString& path) {
  for (const PathOptOut& optOut : pathOptOuts())
    if (path.endsWith(optOut.pathEnd)) return true;
  return false;
}

// Gives "Class#objectName", or "Class[n]" for an unnamed widget, where n counts the earlier
// siblings of exactly the same class, named ones included. Children QLabel#title, QLabel,
// QPushButton, QLabel become QLabel#title, QLabel[1], QPushButton[0] and QLabel[2]. Adding or
// reordering siblings therefore changes the paths that opt-outs rely on.
QString nodeName(const QWidget* widget) {
  QString name = QString::fromLatin1(widget->metaObject()->className());
  if (!widget->objectName().isEmpty()) return name + QLatin1Char('#') + widget->objectName();
  const QWidget* parent = widget->parentWidget();
  if (!parent) return name;
  int index = 0;
  for (const QObject* sibling : parent->children()) {
    if (sibling == widget) break;
    if (sibling->isWidgetType() && sibling->metaObject() == widget->metaObject()) ++index;
  }
  return name + QStringLiteral("[%1]").arg(index);
}

// Both ends are part of the path. If `root` is not an ancestor, the walk goes on to the topmost
// parent.
QString pathOf(const QWidget* widget, const QWidget* root) {
  QStringList parts;
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    parts.prepend(nodeName(w));
    if (w == root) break;
  }
  return parts.join(QLatin1Char('/'));
}

bool optedOut(const QWidget* widget) { return !widget->property(kOptOut).toString().isEmpty(); }

// Qt's own parts of compound widgets (scroll bars, viewports, line-edit helpers).
bool qtInternal(const QWidget* widget) { return widget->objectName().startsWith(QLatin1String("qt_")); }

// Two pixels differ by more than a small tolerance (antialiasing and rounding).
bool pixelsDiffer(QRgb a, QRgb b) {
  // The three channel differences are summed and alpha is ignored: 8+8+8 = 24 still counts as
  // equal, 9+8+8 = 25 as different.
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24;
}

// Searches nested layouts too, since a widget in an inner row is still placed by the parent's
// layout. Spacers have neither widget nor layout and are passed over.
bool layoutHolds(const QLayout* layout, const QWidget* widget) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == widget) return true;
    if (item->layout() && layoutHolds(item->layout(), widget)) return true;
  }
  return false;
}

// A child that no layout of its parent places: a route over the one below it, a pop-up
// card, a bubble, a backdrop, a badge. Only siblings that one layout places must not
// overlap (a layout overlaps them when it has less room than their minimum sizes).
bool isOverlay(const QWidget* child) {
  const QWidget* parent = child->parentWidget();
  return child->isWindow() || !parent || !parent->layout() || !layoutHolds(parent->layout(), child);
}

// True only for direct children of a scroll area's viewport, which may be larger than it or
// scrolled out of it. Deeper widgets are still compared with their own parents.
bool insideScrollContents(const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  return parent && qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) &&
         parent == static_cast<const QAbstractScrollArea*>(parent->parentWidget())->viewport();
}

void checkLabel(const QLabel* label, const QWidget* root, std::vector<LayoutFault>& faults) {
  if (label->text().isEmpty() || optedOut(label)) return;
  const int tolerance = 1;
  // A wrapped label is judged by height at its present width and leaves here, because its size
  // hint assumes a width of the label's own choosing. With the 1 px tolerance, a label 40 px high
  // passes when it needs 41 and fails when it needs 42.
  if (label->wordWrap()) {
    const int needed = label->heightForWidth(label->width());
    if (needed > label->height() + tolerance)
      faults.push_back({pathOf(label, root), QStringLiteral("wrapped text \"%1\" needs %2 px of height, has %3")
                                                 .arg(label->text().left(40))
                                                 .arg(needed)
                                                 .arg(label->height())});
    return;
  }
  const QSize hint = label->sizeHint();
  if (hint.width() > label->width() + tolerance || hint.height() > label->height() + tolerance)
    faults.push_back({pathOf(label, root), QStringLiteral("text \"%1\" needs %2x%3, has %4x%5")
                                               .arg(label->text().left(40))
                                               .arg(hint.width())
                                               .arg(hint.height())
                                               .arg(label->width())
                                               .arg(label->height())});
}

// The kit controls whose size their design names.
struct KitRule {
  std::function<bool(const QWidget*)> matches;
  std::function<QString(const QWidget*)> fault;  // empty when the size is right
};

const std::vector<KitRule>& kitRules() {
  using namespace design_literals;
  // Built once, but the sizes inside the functions are worked out at each check. Each matching
  // rule is applied, so one widget can yield several faults.
  static const std::vector<KitRule> rules = {
      {[](const QWidget* w) {
         // The class is matched by name, so renaming SettingsSlider would silently switch this
         // rule off; the same holds for the object names below.
         return qobject_cast<const QSlider*>(w) && w->parentWidget() && w->parentWidget()->inherits("SettingsSlider");
       },
       [](const QWidget* w) {
         const int thumb = qRound(2 * 12_r);
         return w->height() < thumb
                    ? QStringLiteral("slider track %1 px high clips its %2 px thumb").arg(w->height()).arg(thumb)
                    : QString();
       }},
      {[](const QWidget* w) { return w->objectName() == QLatin1String("plusBox"); },
       [](const QWidget* w) {
         return w->width() != w->height()
                    ? QStringLiteral("\"+\" box is %1x%2, not square").arg(w->width()).arg(w->height())
                    : QString();
       }},
      {[](const QWidget* w) { return w->objectName() == QLatin1String("closeIcon"); },
       [](const QWidget* w) {
         // 32 is a lower bound: 31x31 and 40x36 are faults, 40x40 is not.
         return w->width() != w->height() || w->height() < 32
                    ? QStringLiteral("close box is %1x%2, not a 32 px square").arg(w->width()).arg(w->height())
                    : QString();
       }},
  };
  return rules;
}

// Checks the widget itself, then how its children sit in it and beside each other, then goes down
// into them. An opt-out silences the widget's own faults but does not stop the descent, so its
// children are still checked.
void checkTree(const QWidget* widget, const QWidget* root, std::vector<LayoutFault>& faults) {
  if (auto* label = qobject_cast<const QLabel*>(widget)) checkLabel(label, root, faults);
  if (!optedOut(widget)) {
    for (const KitRule& rule : kitRules()) {
      if (!rule.matches(widget)) continue;
      const QString fault = rule.fault(widget);
      if (!fault.isEmpty()) faults.push_back({pathOf(widget, root), fault});
    }
  }

  // Qt's own parts are placed by Qt; what lies inside them (a scroll area's contents) is
  // checked all the same.
  std::vector<const QWidget*> children;
  std::vector<const QWidget*> internals;
  for (const QObject* object : widget->children()) {
    const auto* child = qobject_cast<const QWidget*>(object);
    // Visibility is taken relative to `root`, so the check does not depend on the window being
    // shown. A hidden child or separate window is skipped with everything below it.
    if (!child || child->isWindow() || !child->isVisibleTo(root)) continue;
    (qtInternal(child) ? internals : children).push_back(child);
  }
  const QRect visible = widget->rect();
  for (const QWidget* child : children) {
    // Overlays are not excused here: a pop-up may cover its siblings but must still lie within its
    // parent.
    if (!optedOut(child) && !insideScrollContents(child) && !visible.contains(child->geometry()))
      faults.push_back({pathOf(child, root), QStringLiteral("drawn outside its parent: %1,%2 %3x%4 in %5x%6")
                                                 .arg(child->x())
                                                 .arg(child->y())
                                                 .arg(child->width())
                                                 .arg(child->height())
                                                 .arg(visible.width())
                                                 .arg(visible.height())});
  }
  // Each pair is looked at once and reported at the later child. Boxes that only touch do not
  // intersect: beside one at x 0 and 100 px wide, a sibling at x 100 is fine and one at x 99 is a
  // fault.
  for (std::size_t i = 0; i < children.size(); ++i) {
    const QWidget* a = children[i];
    if (optedOut(a) || isOverlay(a) || a->geometry().isEmpty()) continue;
    for (std::size_t j = i + 1; j < children.size(); ++j) {
      const QWidget* b = children[j];
      if (optedOut(b) || isOverlay(b) || b->geometry().isEmpty()) continue;
      if (a->geometry().intersects(b->geometry()))
        faults.push_back({pathOf(b, root), QStringLiteral("overlaps its sibling %1").arg(nodeName(a))});
    }
  }
  for (const QWidget* child : children) checkTree(child, root, faults);
  for (const QWidget* child : internals) checkTree(child, root, faults);
}

// Goes from parent to child, so that an inner layout runs in the box the outer one has just given
// it.
void activateLayouts(QWidget* widget) {
  if (widget->layout()) widget->layout()->activate();
  for (QObject* object : widget->children())
    if (auto* child = qobject_cast<QWidget*>(object)) activateLayouts(child);
}

}  // namespace

// The initializers save the application's settings before the body changes them. Themes must be
// destroyed in reverse order of creation, since the outermost restores everything even if a nested
// one is still alive.
GalleryTheme::GalleryTheme()
    : font_(QApplication::font()),
      palette_(QApplication::palette()),
      styleSheet_(qApp->styleSheet()),
      screen_(DesignUnits::screenSize()),
      outermost_(themeDepth++ == 0) {
  if (!outermost_) return;
  EXPECT_TRUE(installAppFonts()) << "the bundled font must serve the theme's family";
  AppThemeData().themeData.applyTo(*qApp);
  DesignUnits::setScreenSize(QSizeF(kGallerySize));
}

GalleryTheme::~GalleryTheme() {
  // Nested themes counted themselves too, so the count goes down before the early return.
  --themeDepth;
  if (!outermost_) return;
  QFont::removeSubstitutions(kAppFontFamily);
  qApp->setStyleSheet(styleSheet_);
  QApplication::setPalette(palette_);
  QApplication::setFont(font_);
  DesignUnits::setScreenSize(screen_);
}

LayoutCheckOptOut::LayoutCheckOptOut(QString pathEnd, QString reason) {
  // The failed expectation does not stop the constructor: an opt-out without a reason still takes
  // effect, whereas allowInLayoutCheck() with an empty reason exempts nothing.
  EXPECT_FALSE(reason.isEmpty()) << "an opt-out says why";
  pathOptOuts().push_back({this, std::move(pathEnd), std::move(reason)});
}

LayoutCheckOptOut::~LayoutCheckOptOut() {
  // Removal goes by owner, so two opt-outs for the same path ending can end independently.
  std::erase_if(pathOptOuts(), [this](const PathOptOut& optOut) { return optOut.owner == this; });
}

void allowInLayoutCheck(QWidget* widget, const QString& reason) { widget->setProperty(kOptOut, reason); }

std::vector<LayoutFault> checkLayout(QWidget* root) {
  std::vector<LayoutFault> faults;
  checkTree(root, root, faults);
  // Path opt-outs are applied after the walk, to the path in the fault. For an overlap that is the
  // later sibling's path, so naming the earlier one has no effect.
  std::erase_if(faults, [](const LayoutFault& fault) { return optedOutByPath(fault.path); });
  return faults;
}

QString describe(const std::vector<LayoutFault>& faults) {
  QString text;
  for (const LayoutFault& fault : faults) text += fault.path + QStringLiteral(": ") + fault.what + QLatin1Char('\n');
  return text;
}

void settleForCapture(QWidget* root, ManualScheduler* scheduler, std::chrono::milliseconds animations) {
  // Activating a layout can post new events and handling those can disturb layouts again, so the
  // steps are repeated, a fixed three times.
  for (int round = 0; round < 3; ++round) {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    activateLayouts(root);
  }
  if (scheduler) {
    // Finished animations may have moved or resized widgets, so the rounds are run again
    // afterwards. Without a scheduler `animations` is ignored.
    scheduler->advance(animations);
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::sendPostedEvents();
      QApplication::processEvents();
      activateLayouts(root);
    }
  }
}

void prepareGalleryScreens() {
  // The platform reads its screens from a file; it must live until the application exists,
  // so it stays for the whole run.
  static QTemporaryFile file(QDir::tempPath() + QStringLiteral("/lumaro-screens-XXXXXX.json"));
  const auto screen = [](const char* name, int x, int side) {
    return QJsonObject{{"name", QString::fromLatin1(name)},
                       {"x", x},
                       {"y", 0},
                       {"width", side},
                       {"height", side},
                       {"logicalDpi", 96},
                       {"logicalBaseDpi", 96},
                       {"dpr", 1}};
  };
  // The first screen is the one the platform makes without a configuration; the gallery's
  // holds the largest page at ratio 2 (3200 device pixels, 1600 logical).
  const QJsonObject configuration{{"screens", QJsonArray{screen("", 0, 800), screen(kGalleryScreenName, 800, 3200)}}};
  // The flush matters because the platform opens the file by name and would miss data still in
  // this object's buffer. On failure the plain platform is chosen and galleryScreen() later
  // returns null.
  if (!file.open() || file.write(QJsonDocument(configuration).toJson()) < 0 || !file.flush()) {
    qWarning("The gallery's screen configuration cannot be written; pictures will be missing");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file.fileName()));
  // Gives "1;2", one factor per screen in the order of the configuration. The ratio comes from
  // here, as the file itself gives both screens a dpr of 1.
  qputenv("QT_SCREEN_SCALE_FACTORS", QByteArray::number(1) + ';' + QByteArray::number(kGalleryPixelRatio));
}

QScreen* galleryScreen() {
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->name() == QLatin1String(kGalleryScreenName)) return screen;
  return nullptr;
}

namespace {

// Moves `root`'s window to the gallery's screen, keeping its logical size; false when the
// screen is missing.
bool placeOnGalleryScreen(QWidget* root) {
  QScreen* screen = galleryScreen();
  if (!screen) {
    ADD_FAILURE() << "the gallery's screen is missing: the test main must call prepareGalleryScreens()";
    return false;
  }
  QWidget* window = root->window();
  // A window already on the screen is left alone, neither resized nor settled.
  if (window->screen() == screen) return true;
  // The platform keeps the window's device pixels across the move, which halves its logical
  // size once the move has been handled: the size is put back after that.
  const QSize size = window->size();
  window->setScreen(screen);
  window->move(screen->geometry().topLeft());
  settleForCapture(root);
  // Needs the settling before it: a resize made while the move is still pending would be halved
  // along with it.
  window->resize(size);
  settleForCapture(root);
  return true;
}

}  // namespace

QImage renderAtPixelRatio2(QWidget* root) {
  // Callers get a null image when the screen is missing; the failure has been recorded by then.
  if (!placeOnGalleryScreen(root)) return {};
  const QPixmap shown = root->grab();
  EXPECT_EQ(shown.devicePixelRatio(), kGalleryPixelRatio) << "the window is not on the gallery's screen";
  // What the page leaves unpainted shows the black of the screen behind it.
  QImage image(shown.size(), QImage::Format_ARGB32_Premultiplied);
  // Set before painting so that the pixmap and the image agree on logical size: a 390x766 page
  // fills 780x1532 pixels.
  image.setDevicePixelRatio(shown.devicePixelRatio());
  image.fill(Qt::black);
  // The painter is a temporary that ends with this statement, so nothing is still painting on the
  // image when it is returned.
  QPainter(&image).drawPixmap(0, 0, shown);
  return image;
}

QString galleryFolder(const QString& area) { return QStringLiteral(LUMARO_SCREENSHOT_DIR "/") + area; }

QImage captureGalleryPage(const QString& area, const QString& name, QWidget& root, ManualScheduler* scheduler,
                          std::chrono::milliseconds animations) {
  // Comes before the size expectation because the move itself disturbs the window's size.
  placeOnGalleryScreen(&root);
  settleForCapture(&root, scheduler, animations);
  EXPECT_EQ(root.size(), kGallerySize) << name.toStdString() << " is not at the design size";
  // Runs after settling, so widgets are judged at their final places. Faults do not end the
  // capture, and the picture is still saved to look at.
  const std::vector<LayoutFault> faults = checkLayout(&root);
  EXPECT_TRUE(faults.empty()) << area.toStdString() << "/" << name.toStdString() << ":\n"
                              << describe(faults).toStdString();
  const QImage image = renderAtPixelRatio2(&root);
  const QString folder = galleryFolder(area);
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  // Follows the save, so that the sheet lists the new picture.
  writeContactSheet(area);
  return image;
}

PartDrawing drawingOf(QWidget& root, QWidget& part) {
  PartDrawing drawing;
  // A widget holds one graphics effect, and setting another deletes the first, so a part with its
  // own effect would be changed by the measurement.
  if (part.graphicsEffect()) {
    ADD_FAILURE() << "the part carries a graphics effect of its own; check a widget around it";
    return drawing;
  }
  const QImage shown = renderAtPixelRatio2(&root);
  auto* hidden = new QGraphicsOpacityEffect(&part);
  hidden->setOpacity(0);
  part.setGraphicsEffect(hidden);
  settleForCapture(&root);
  const QImage without = renderAtPixelRatio2(&root);
  // Removing the effect also deletes it, and settling again leaves the page as it was for the next
  // part.
  part.setGraphicsEffect(nullptr);
  settleForCapture(&root);
  if (shown.size() != without.size() || shown.isNull()) {
    ADD_FAILURE() << "the two pictures differ in size";
    return drawing;
  }
  // Widget coordinates are logical and the pictures are in device pixels: a 30x40 part at (10, 20)
  // becomes a 60x80 box at (20, 40).
  const QRect box(part.mapTo(&root, QPoint(0, 0)) * kGalleryPixelRatio, part.size() * kGalleryPixelRatio);
  const QImage a = shown.convertToFormat(QImage::Format_ARGB32);
  const QImage b = without.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if (pixelsDiffer(p[x], q[x])) ++(box.contains(x, y) ? drawing.inside : drawing.outside);
    }
  }
  return drawing;
}

int expectDrawnWhereTheyStand(QWidget& root, const char* className) {
  int count = 0;
  // Covers descendants at any depth but not `root` itself. When none match, 0 is returned without
  // a failure, so the caller has to check the count.
  for (QWidget* part : root.findChildren<QWidget*>()) {
    if (!part->inherits(className) || !part->isVisibleTo(&root)) continue;
    ++count;
    const PartDrawing drawing = drawingOf(root, *part);
    const std::string path = pathOf(part, &root).toStdString();
    EXPECT_GT(drawing.inside, 0) << path << " is not drawn in its box";
    EXPECT_EQ(drawing.outside, 0) << path << " is drawn outside its box";
  }
  return count;
}

int edgeAlpha(QWidget& part) {
  QImage drawn(part.size() * kGalleryPixelRatio, QImage::Format_ARGB32_Premultiplied);
  drawn.setDevicePixelRatio(kGalleryPixelRatio);
  drawn.fill(Qt::transparent);
  // Empty render flags leave out the window background and the children, so only the part's own
  // painting lands on the transparent image.
  part.render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
  const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
  int strongest = 0;
  const auto look = [&](int x, int y) { strongest = std::max(strongest, qAlpha(image.pixel(x, y))); };
  for (int x = 0; x < image.width(); ++x) {
    look(x, 0);
    look(x, image.height() - 1);
  }
  for (int y = 0; y < image.height(); ++y) {
    look(0, y);
    look(image.width() - 1, y);
  }
  return strongest;
}

bool wholeInItsParents(const QWidget& part) {
  QRect box(QPoint(0, 0), part.size());
  for (const QWidget* at = &part; at->parentWidget(); at = at->parentWidget()) {
    // Moves the box into the parent's coordinates, one level per turn. A 20 px wide part at x 90
    // in a 100 px wide parent reaches 110 and gives false.
    box.translate(at->pos());
    if (!QRect(QPoint(0, 0), at->parentWidget()->size()).contains(box)) return false;
  }
  return true;
}

int differingPixels(const QImage& a, const QImage& b) {
  // Pictures of different size count as wholly different, by the larger area: 10x10 against 10x12
  // gives 120.
  if (a.size() != b.size()) return std::max(a.width() * a.height(), b.width() * b.height());
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  int count = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      if (pixelsDiffer(p[col], q[col])) ++count;
    }
  }
  return count;
}

void writeContactSheet(const QString& area) {
  const QDir folder(galleryFolder(area));
  QFile file(folder.filePath(QStringLiteral("index.html")));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ADD_FAILURE() << "cannot write " << file.fileName().toStdString();
    return;
  }
  // Declared after the file, so it is destroyed first and flushes its text while the file is still
  // open.
  QTextStream out(&file);
  out << "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" << area.toHtmlEscaped()
      << "</title>\n<style>body{background:#222;color:#ddd;font:13px sans-serif}"
         "figure{display:inline-block;margin:8px;vertical-align:top}"
         "img{width:195px;border:1px solid #444}</style></head><body>\n<h1>"
      << area.toHtmlEscaped() << "</h1>\n";
  // Lists what is in the folder, not what this run made, so pictures from earlier runs stay on the
  // sheet until they are deleted.
  for (const QString& picture : folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
    const QString escaped = picture.toHtmlEscaped();
    out << "<figure><a href=\"" << escaped << "\"><img src=\"" << escaped << "\"></a><figcaption>"
        << QFileInfo(picture).completeBaseName().toHtmlEscaped() << "</figcaption></figure>\n";
  }
  out << "</body></html>\n";
}

}  // namespace lumaro::test
