/*
 * Calls a Qt window through the function table of its controller, passing the table's context
 * first as a C caller would. The fixture hands the controller a fixed-size widget, and the tests
 * then read the result back from the widget itself. They cover centring, size limits, the title,
 * the one-time callback for the first frame, and calls made after the widget has been destroyed.
 * Callback tests turn the event loop by hand, so the order of show, registration and processEvents
 * matters.
 */
#include "host/window_control.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace lumaro::test {
namespace {

using host::WindowControl;

class WindowControlTest : public testing::Test {
 protected:
  WindowControlTest() : window_(std::make_unique<QWidget>()) {
    window_->setFixedSize(360, 740);
    window_->move(10, 10);
    control_.TakeOver(window_.get());
  }

  const LumaroWindowControl& table() { return *control_.table(); }

  // Declared before window_, so the widget is destroyed first and the controller outlives it at
  // the end of a test.
  WindowControl control_;
  std::unique_ptr<QWidget> window_;
};

TEST_F(WindowControlTest, TakingOverCentresTheWindowKeepingItsSize) {
  EXPECT_EQ(window_->size(), QSize(360, 740));
  // The fixture moved the window to 10,10 before the takeover, so a matching centre can only come
  // from the controller. The comparison uses the frame, not just the client area.
  EXPECT_EQ(window_->frameGeometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
}

struct SizeCase {
  QSize requested;
  QSize expected;
};

class WindowControlSize : public WindowControlTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(WindowControlSize, SizeIsClampedBetweenTheLimits) {
  table().set_minimum_size(table().context, 390, 750);
  table().set_maximum_size(table().context, 390, 860);

  table().set_size(table().context, GetParam().requested.width(), GetParam().requested.height());

  EXPECT_EQ(window_->size(), GetParam().expected);
  // Equal minimum and maximum sizes are how Qt expresses a fixed size, so a clamped resize must
  // set both.
  EXPECT_EQ(window_->minimumSize(), window_->maximumSize()) << "still no sizing border";
}

// Width and height are clamped separately. Both width limits are 390, so 300 and 500 end at 390,
// while the height moves only when outside 750 to 860: 700 becomes 750 and 900 becomes 860.
INSTANTIATE_TEST_SUITE_P(Cases, WindowControlSize,
                         testing::Values(SizeCase{{390, 750}, {390, 750}}, SizeCase{{390, 700}, {390, 750}},
                                         SizeCase{{390, 900}, {390, 860}}, SizeCase{{300, 800}, {390, 800}},
                                         SizeCase{{500, 800}, {390, 800}}));

TEST_F(WindowControlTest, TheWindowKeepsWithinTheLimitsWhateverResizesIt) {
  window_->show();
  table().set_minimum_size(table().context, 390, 750);
  EXPECT_EQ(window_->size(), QSize(390, 750)) << "grown at once to the new minimum";
  table().set_maximum_size(table().context, 390, 860);

  // setFixedSize replaces the widget's own minimum and maximum, so Qt alone would accept 300 x
  // 600; the controller has to put the limits back.
  window_->setFixedSize(300, 600);  // as a move to another screen would
  EXPECT_EQ(window_->size(), QSize(390, 750));
  window_->setFixedSize(500, 900);
  EXPECT_EQ(window_->size(), QSize(390, 860));
  window_->setFixedSize(390, 800);  // within the limits: kept
  EXPECT_EQ(window_->size(), QSize(390, 800));
}

TEST_F(WindowControlTest, TitleIsUtf8AndShowMakesTheWindowVisible) {
  // The escaped bytes C3 BC are the UTF-8 form of the ü expected below; read as Latin-1 they would
  // become two characters.
  table().set_title(table().context, "Lumaro BCI 2.0.0 \xC3\xBC");
  table().show(table().context);

  EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("Lumaro BCI 2.0.0 ü"));
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(WindowControlTest, ReadyCallbackWaitsForTheFirstFrame) {
  int calls = 0;
  // The lambda captures nothing, so it converts to a plain function pointer; the counter travels
  // through the user pointer instead.
  table().when_ready_to_show(
      table().context, [](void* user) { ++*static_cast<int*>(user); }, &calls);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0) << "not shown yet";

  window_->show();
  QCoreApplication::processEvents();  // exposed and painted
  QCoreApplication::processEvents();  // the queued callback
  EXPECT_EQ(calls, 1);

  // Forces another paint, which must not run the callback a second time.
  window_->repaint();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1) << "once only";
}

// The module's content covers the whole window with opaque widgets: Qt then paints
// only them and sends the window itself no paint event, so the window's first frame is
// known by its exposure.
TEST_F(WindowControlTest, ReadyCallbackRunsWhenOpaqueContentCoversTheWholeWindow) {
  auto* content = new QWidget(window_.get());
  // Promises Qt that the child paints all its pixels, which lets Qt skip painting the window
  // beneath it.
  content->setAttribute(Qt::WA_OpaquePaintEvent);
  content->setGeometry(window_->rect());
  int windowPaints = 0;
  struct PaintCounter final : QObject {
    explicit PaintCounter(int& paints) : paints_(paints) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints_;
      // False lets the event go on to the window, so counting does not change what is tested.
      return false;
    }
    int& paints_;
  } counter(windowPaints);
  window_->installEventFilter(&counter);
  int calls = 0;
  table().when_ready_to_show(
      table().context, [](void* user) { ++*static_cast<int*>(user); }, &calls);

  window_->show();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();

  ASSERT_TRUE(window_->windowHandle()->isExposed());
  EXPECT_EQ(windowPaints, 0) << "the case this test is about: the window itself is never painted";
  EXPECT_EQ(calls, 1);
  // The window outlives the local counter, so the filter comes off before the counter goes.
  window_->removeEventFilter(&counter);
}

TEST_F(WindowControlTest, ReadyCallbackOfAWindowOnScreenRunsOnTheNextTurn) {
  window_->show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(window_->windowHandle()->isExposed());
  int calls = 0;
  table().when_ready_to_show(
      table().context, [](void* user) { ++*static_cast<int*>(user); }, &calls);
  // Even with the window already exposed the callback is queued, not run inside the call, so a
  // caller can finish its own work first.
  EXPECT_EQ(calls, 0);

  QCoreApplication::processEvents();

  EXPECT_EQ(calls, 1);
}

TEST_F(WindowControlTest, NothingHappensOnceTheWindowIsGone) {
  int calls = 0;
  table().when_ready_to_show(
      table().context, [](void* user) { ++*static_cast<int*>(user); }, &calls);
  // The callback registered above is still waiting at this point and must be dropped together with
  // the window.
  window_.reset();
  QCoreApplication::processEvents();

  table().set_size(table().context, 390, 750);
  table().center(table().context);
  table().set_title(table().context, "x");
  table().show(table().context);
  table().start_dragging(table().context);
  // Registering after the window is gone must neither run the callback at once nor queue it.
  table().when_ready_to_show(
      table().context, [](void* user) { ++*static_cast<int*>(user); }, &calls);
  QCoreApplication::processEvents();

  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace lumaro::test
