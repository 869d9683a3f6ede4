/*
 * Drives the host window through a fake window layer that records requests, focus, class
 * registrations and calls of the default procedure, so the tests assert on the layer's state. A
 * small subclass supplies child content and counts how often it is made and released. The cases
 * follow a window's life: scaled creation, content and focus, size, activation and DPI messages,
 * closing, reopening, and removal of the shared window class.
 */
#include "host/win32_window.h"

#include <gtest/gtest.h>

#include "fake_window_layer.h"

namespace lumaro::test {
namespace {

using host::Win32Window;

// A window whose content is a child window, counting content calls.
class ContentWindow : public Win32Window {
 public:
  ContentWindow(FakeWindowLayer& layer, bool content_succeeds = true)
      : Win32Window(layer), layer_(layer), content_succeeds_(content_succeeds) {}
  // Must run here, while the object is still a ContentWindow: once the base destructor has
  // started, virtual calls no longer reach the overrides below.
  ~ContentWindow() override { Teardown(); }

  int created = 0;
  int released = 0;
  WindowHandle child = nullptr;

 protected:
  bool CreateContent() override {
    ++created;
    if (!content_succeeds_) {
      return false;
    }
    child = layer_.NewChild();
    AttachChild(child);
    return true;
  }
  void ReleaseContent() override {
    // Counts a release only when a child exists, so a repeated release, or one after failed
    // content, leaves the number unchanged.
    released += child != nullptr ? 1 : 0;
    child = nullptr;
  }

 private:
  FakeWindowLayer& layer_;
  bool content_succeeds_;
};

struct GeometryCase {
  double dpi;
  // Left, top, right and bottom edges, not a width and height: at 96 the origin 10,10 and the size
  // 360 x 740 give 370 and 750.
  Rect expected;
};

class Win32WindowGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(Win32WindowGeometry, RequestIsScaledByTheMonitorDpiAndTruncated) {
  FakeWindowLayer layer;
  layer.dpi = GetParam().dpi;
  Win32Window window(layer);

  ASSERT_TRUE(window.Open("Lumaro BCI", {10, 10}, {360, 740}));

  // The DPI is looked up at the requested point before scaling, since the scale is not known until
  // the monitor is.
  EXPECT_EQ(layer.dpi_asked_at, (host::Point{10, 10}));
  EXPECT_EQ(layer.last_request->bounds, GetParam().expected);
  EXPECT_EQ(layer.last_request->title, "Lumaro BCI");
  EXPECT_EQ(layer.last_request->class_name, host::kHostWindowClass);
}

// The scale is dpi / 96. At 120 it is 1.25: 10 becomes 12.5 and is cut to 12, so the right edge is
// 12 + 450 = 462. The cases 120 and 168 tell truncation from rounding, which would start at 13 and
// 18.
INSTANTIATE_TEST_SUITE_P(Dpi, Win32WindowGeometry,
                         testing::Values(GeometryCase{96, {10, 10, 370, 750}},
                                         GeometryCase{120, {12, 12, 462, 937}},    // 12.5 -> 12, 450 x 925
                                         GeometryCase{144, {15, 15, 555, 1125}},   // 540 x 1110
                                         GeometryCase{168, {17, 17, 647, 1312}},   // 17.5 -> 17, 630 x 1295
                                         GeometryCase{192, {20, 20, 740, 1500}}),  // 720 x 1480
                         [](const auto& info) { return "Dpi" + std::to_string(static_cast<int>(info.param.dpi)); });

TEST(Win32Window, OpensWithCaptionSystemMenuAndMinimiseBoxOnly) {
  FakeWindowLayer layer;
  Win32Window window(layer);
  ASSERT_TRUE(window.Open("Lumaro BCI", {10, 10}, {360, 740}));

  // Two moments are compared: the creation request still carries the maximise box, while the live
  // window's style below no longer has it.
  EXPECT_TRUE(layer.last_request->style & host::kStyleMaximizeBox) << "asked for at creation";
  EXPECT_EQ(layer.window(window.handle()).style,
            host::kStyleVisible | host::kStyleCaption | host::kStyleSystemMenu | host::kStyleMinimizeBox);
}

TEST(Win32Window, FailedCreationMakesNoContent) {
  FakeWindowLayer layer;
  layer.fail_create = true;
  ContentWindow window(layer);

  EXPECT_FALSE(window.Open("Lumaro BCI", {10, 10}, {360, 740}));
  // Content needs a parent window, so CreateContent must not run when there is none.
  EXPECT_EQ(window.created, 0);
  EXPECT_EQ(window.handle(), nullptr);
}

TEST(Win32Window, FailedContentFailsTheOpen) {
  FakeWindowLayer layer;
  ContentWindow window(layer, /*content_succeeds=*/false);
  EXPECT_FALSE(window.Open("Lumaro BCI", {10, 10}, {360, 740}));
  // One call shows that the window itself was made and that the failure came from the content.
  EXPECT_EQ(window.created, 1);
}

TEST(Win32Window, ContentFillsTheClientAreaAndGetsFocus) {
  FakeWindowLayer layer;
  ContentWindow window(layer);
  ASSERT_TRUE(window.Open("Lumaro BCI", {10, 10}, {360, 740}));
  const WindowHandle child = window.child;

  EXPECT_EQ(layer.window(child).parent, window.handle());
  // Child bounds are relative to the client area: they start at 0,0 although the window was opened
  // at 10,10.
  EXPECT_EQ(layer.window(child).bounds, (Rect{0, 0, 360, 740}));
  EXPECT_EQ(layer.focus, child);

  layer.MoveWindow(window.handle(), {0, 0, 500, 900});  // sends a size message
  EXPECT_EQ(layer.window(child).bounds, (Rect{0, 0, 500, 900}));

  // Clearing the focus first proves that the activation message sets it again, and that it is not
  // left over from Open.
  layer.focus = nullptr;
  layer.Send(window.handle(), Message::Of(MessageKind::kActivate));
  EXPECT_EQ(layer.focus, child);
}

TEST(Win32Window, DpiChangeTakesTheSuggestedRectangle) {
  FakeWindowLayer layer;
  ContentWindow window(layer);
  ASSERT_TRUE(window.Open("Lumaro BCI", {10, 10}, {360, 740}));

  Message message = Message::Of(MessageKind::kDpiChanged);
  // The edges give a size of 540 x 1110 (640 - 100 and 1160 - 50), which the child must take over
  // below.
  message.suggested = {100, 50, 640, 1160};
  EXPECT_EQ(layer.Send(window.handle(), message), 0);

  EXPECT_EQ(layer.window(window.handle()).bounds, message.suggested);
  EXPECT_EQ(layer.window(window.child).bounds, (Rect{0, 0, 540, 1110}));
}

TEST(Win32Window, MessagesOfAWindowWithoutObjectGoToTheDefaultProcedure) {
  FakeWindowLayer layer;
  Win32Window window(layer);
  ASSERT_TRUE(window.Open("Lumaro BCI", {10, 10}, {360, 740}));
  // Without the user data the static procedure cannot find the object, so the message must go to
  // the default procedure exactly once.
  layer.SetUserData(window.handle(), nullptr);
  const int before = layer.default_calls;

  Win32Window::WindowProcedure(layer, window.handle(), Message::Of(MessageKind::kActivate));

  EXPECT_EQ(layer.default_calls, before + 1);
}

TEST(Win32Window, ClosingReleasesTheContentAndQuitsOnlyWhenAsked) {
  for (const bool quit : {false, true}) {
    FakeWindowLayer layer;
    ContentWindow window(layer);
    ASSERT_TRUE(window.Open("Lumaro BCI", {10, 10}, {360, 740}));
    window.SetQuitWhenDestroyed(quit);
    // Kept aside because the object clears its own handle when the window is destroyed.
    const WindowHandle handle = window.handle();

    layer.Send(handle, Message::Of(MessageKind::kClose));  // the default procedure destroys

    EXPECT_FALSE(layer.window(handle).alive);
    EXPECT_EQ(window.handle(), nullptr);
    EXPECT_EQ(window.released, 1);
    // An empty optional means that no quit was posted; a posted one carries exit code 0.
    EXPECT_EQ(layer.quit_code, quit ? std::optional<int>(0) : std::nullopt) << quit;
    EXPECT_TRUE(layer.class_registered(host::kHostWindowClass)) << "the class stays while the object lives";
  }
}

TEST(Win32Window, ClassIsRegisteredOnceAndRemovedWithTheLastObject) {
  FakeWindowLayer layer;
  {
    // Held by pointer so that it can be destroyed while the second object is still alive.
    auto first = std::make_unique<Win32Window>(layer);
    Win32Window second(layer);
    ASSERT_TRUE(first->Open("one", {10, 10}, {360, 740}));
    ASSERT_TRUE(second.Open("two", {10, 10}, {360, 740}));
    // A third Open, on an object that already has a window, must reuse the class too: the
    // registration count stays at 1.
    ASSERT_TRUE(first->Open("one again", {10, 10}, {360, 740}));
    EXPECT_EQ(layer.registrations, 1);
    EXPECT_EQ(Win32Window::LiveObjectCount(), 2);

    first.reset();
    EXPECT_TRUE(Win32Window::ClassRegistered());
    EXPECT_EQ(layer.unregistrations, 0);
  }
  // The count and the registered flag are static, so they can still be read with both objects
  // gone.
  EXPECT_EQ(Win32Window::LiveObjectCount(), 0);
  EXPECT_FALSE(Win32Window::ClassRegistered());
  EXPECT_EQ(layer.unregistrations, 1);
}

TEST(Win32Window, ReopeningDestroysTheEarlierWindow) {
  FakeWindowLayer layer;
  ContentWindow window(layer);
  ASSERT_TRUE(window.Open("Lumaro BCI", {10, 10}, {360, 740}));
  const WindowHandle first = window.handle();

  ASSERT_TRUE(window.Open("Lumaro BCI", {10, 10}, {360, 740}));

  EXPECT_FALSE(layer.window(first).alive);
  EXPECT_NE(window.handle(), first);
  // Only the first window's content has been released; the second window still holds its own.
  EXPECT_EQ(window.released, 1);
}

}  // namespace
}  // namespace lumaro::test
