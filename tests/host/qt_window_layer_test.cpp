// The host window over the Qt window layer, in the offscreen platform.
#include "host/qt_window_layer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <vector>

#include "fake_window_layer.h"
#include "host/engine_window.h"

namespace lumaro::test {
namespace {

using host::QtWindowLayer;

// Opens a real EngineWindow over the Qt layer, with a plain widget as the engine's view. The layer
// and log are declared before the window, so they outlive it. The view sits in a QPointer because,
// once parented to the top-level widget, it is deleted along with that widget. The destructor
// therefore closes the window first, then deletes the view only if it still exists; deleting null
// does nothing.
class QtWindowLayerTest : public testing::Test {
 protected:
  QtWindowLayerTest() : view_(new QWidget) {}
  ~QtWindowLayerTest() override {
    window_.reset();
    // No event loop runs at this point, so widgets waiting on deleteLater are destroyed here by
    // hand, before the view pointer is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete view_.data();
  }

  host::EngineWindow& Open() {
    window_ = std::make_unique<host::EngineWindow>(
        layer_, host::EngineProject{}, FakeViewController::Factory(log_, true, QtWindowLayer::ToHandle(view_)));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // helper returns a reference.
    EXPECT_TRUE(window_->Open("Lumaro BCI", {10, 10}, {360, 740}));
    return *window_;
  }

  // Looks the widget up afresh on each call. It is of use only while the window is open, as the
  // handle is null after closing.
  QWidget* TopLevel() { return QtWindowLayer::ToWidget(window_->handle()); }

  QtWindowLayer layer_;
  FakeViewController::Log log_;
  QPointer<QWidget> view_;
  std::unique_ptr<host::EngineWindow> window_;
};

TEST_F(QtWindowLayerTest, WindowHasNoMaximiseButtonAndNoSizingBorder) {
  Open();
  QWidget* window = TopLevel();

  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  // Equal minimum and maximum sizes are how Qt pins a window to one size.
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the user cannot resize it";
  EXPECT_EQ(window->pos(), QPoint(10, 10));
  EXPECT_EQ(window->size(), QSize(360, 740));
  EXPECT_EQ(window->windowTitle(), "Lumaro BCI");
  EXPECT_TRUE(window->isVisible());
}

// Records the shows and hides a window goes through.
class ShowHideRecorder final : public QObject {
 public:
  // Parented to the watched window, so it is deleted with that window and needs no cleanup in the
  // test.
  explicit ShowHideRecorder(QObject* parent) : QObject(parent) {}
  std::vector<QEvent::Type> events;

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
      events.push_back(event->type());
    }
    // False lets the event carry on to the window; true would swallow it and change the behaviour
    // being recorded.
    return false;
  }
};

// A window manager may lose a window that is unmapped before it has taken the first map
// in, and that window never gets on screen: the style change after creation must not
// hide the window.
TEST_F(QtWindowLayerTest, OpeningShowsTheWindowOnceAndNeverHidesIt) {
  ShowHideRecorder* recorder = nullptr;
  // Has to be set before Open, so that the filter is in place when the window is first shown;
  // installed later, it would miss that Show event.
  layer_.SetCreationObserver([&recorder](QWidget* window, std::string_view) {
    recorder = new ShowHideRecorder(window);
    window->installEventFilter(recorder);
  });

  Open();

  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(recorder->events, std::vector<QEvent::Type>{QEvent::Show});
  EXPECT_FALSE(TopLevel()->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  // The QWindow keeps flags of its own, so a change made on the QWidget alone would pass the check
  // above and fail here.
  EXPECT_FALSE(TopLevel()->windowHandle()->flags().testFlag(Qt::WindowMaximizeButtonHint))
      << "the window system is told too";
}

TEST_F(QtWindowLayerTest, ViewCoversTheClientAreaAfterEverySizeChange) {
  Open();
  ASSERT_EQ(view_->parentWidget(), TopLevel());
  EXPECT_EQ(view_->geometry(), TopLevel()->rect());

  // The rectangle is given by its edges, not as position and size: 420 - 20 is 400 wide and 820 -
  // 20 is 800 high.
  layer_.MoveWindow(window_->handle(), {20, 20, 420, 820});

  EXPECT_EQ(TopLevel()->size(), QSize(400, 800));
  EXPECT_EQ(view_->geometry(), QRect(0, 0, 400, 800));
}

TEST_F(QtWindowLayerTest, SystemFontChangeReachesTheEngine) {
  Open();
  QEvent font_change(QEvent::ApplicationFontChange);  // as Qt sends it on a theme change

  QApplication::sendEvent(TopLevel(), &font_change);

  EXPECT_EQ(log_.engine->font_reloads, 1);
}

// Quitting is asked for before the close, since the close is what destroys the window.
// RunMessageLoop is entered only afterwards and must return 0 at once instead of waiting for a
// quit that has already happened. The QPointer lets the last check see that the widget is gone
// without touching freed memory.
TEST_F(QtWindowLayerTest, ClosingTheWindowReleasesTheViewAndEndsTheLoopWithZero) {
  host::EngineWindow& window = Open();
  window.SetQuitWhenDestroyed(true);
  QPointer<QWidget> top_level = TopLevel();

  top_level->close();

  EXPECT_EQ(log_.destroyed, 1);
  EXPECT_EQ(window.handle(), nullptr);
  EXPECT_EQ(layer_.RunMessageLoop(), 0) << "the quit is kept even before the loop runs";
  EXPECT_TRUE(top_level.isNull());
}

}  // namespace
}  // namespace lumaro::test
