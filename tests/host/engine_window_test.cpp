/*
 * Opens the host window on a fake window layer and a fake view controller, then checks what
 * reached each of them. Make prepares the view and a controller factory, Open builds the window,
 * and messages sent through the layer drive it from there. Results are read back from the layer's
 * records and the controller's log, which all windows of one test share.
 */
#include "host/engine_window.h"

#include <gtest/gtest.h>

#include "fake_window_layer.h"
#include "host/platform_plugins.h"

namespace lumaro::test {
namespace {

using host::EngineWindow;

// Taken from the host's own table, so the expected names and their order follow it when a plugin
// is added.
std::vector<std::string> PluginNames() {
  std::vector<std::string> names;
  for (const auto& plugin : host::PlatformPlugins()) {
    names.emplace_back(plugin.name);
  }
  return names;
}

class EngineWindowTest : public testing::Test {
 protected:
  std::unique_ptr<EngineWindow> Make(bool with_engine, bool with_view,
                                     std::optional<MessageKind> answers = std::nullopt) {
    view_ = with_view ? layer_.NewChild() : nullptr;
    return std::make_unique<EngineWindow>(layer_, host::EngineProject{},
                                          FakeViewController::Factory(log_, with_engine, view_, answers));
  }

  // The layer and the log must outlive the window each test holds locally, because the controller
  // still writes to the log in its destructor.
  FakeWindowLayer layer_;
  FakeViewController::Log log_;
  WindowHandle view_ = nullptr;
};

TEST_F(EngineWindowTest, ViewFillsTheClientAreaAfterThePluginsAreRegistered) {
  // Set before Open, which scales the requested size: 144 / 96 = 1.5, so 360 x 740 becomes 540 x
  // 1110.
  layer_.dpi = 144;
  auto window = Make(true, true);

  ASSERT_TRUE(window->Open("Lumaro BCI", {10, 10}, {360, 740}));

  EXPECT_EQ(log_.made, 1);
  EXPECT_EQ(log_.width, 540);
  EXPECT_EQ(log_.height, 1110);
  EXPECT_EQ(log_.engine->registry.Names(), PluginNames());
  EXPECT_EQ(layer_.window(view_).parent, window->handle());
  EXPECT_EQ(layer_.window(view_).bounds, (Rect{0, 0, 540, 1110}));
  EXPECT_EQ(layer_.focus, view_);
}

TEST_F(EngineWindowTest, MissingEngineOrViewFailsWithoutRegisteringPlugins) {
  for (const auto& [with_engine, with_view] : {std::pair{false, true}, std::pair{true, false}}) {
    auto window = Make(with_engine, with_view);
    EXPECT_FALSE(window->Open("Lumaro BCI", {10, 10}, {360, 740}));
    // The pointer is null without an engine and after a controller is destroyed, so the registry
    // is read only while its engine lives.
    if (log_.engine != nullptr) {
      EXPECT_TRUE(log_.engine->registry.Names().empty());
    }
    window.reset();
    // The log adds up over both rounds, so the two counters are compared with each other and not
    // with a fixed number.
    EXPECT_EQ(log_.made, log_.destroyed) << "the controller goes with the window";
  }
}

TEST_F(EngineWindowTest, TheEngineSeesEveryMessageFirst) {
  auto window = Make(true, true, MessageKind::kClose);
  ASSERT_TRUE(window->Open("Lumaro BCI", {10, 10}, {360, 740}));

  EXPECT_EQ(layer_.Send(window->handle(), Message::Of(MessageKind::kClose)), 42);
  EXPECT_TRUE(layer_.window(window->handle()).alive) << "an answered message goes no further";

  // Opening already gave the view the focus; clearing it makes the last check depend on the
  // activation message.
  layer_.focus = nullptr;
  layer_.Send(window->handle(), Message::Of(MessageKind::kActivate));
  EXPECT_EQ(log_.offered.back(), MessageKind::kActivate);
  EXPECT_EQ(layer_.focus, view_) << "an unanswered one reaches the window";
}

TEST_F(EngineWindowTest, FontChangeReloadsTheSystemFonts) {
  auto window = Make(true, true);
  ASSERT_TRUE(window->Open("Lumaro BCI", {10, 10}, {360, 740}));

  layer_.Send(window->handle(), Message::Of(MessageKind::kFontChange));

  EXPECT_EQ(log_.engine->font_reloads, 1);
}

TEST_F(EngineWindowTest, ClosingDestroysTheControllerAndEndsTheLoopWithZero) {
  auto window = Make(true, true);
  ASSERT_TRUE(window->Open("Lumaro BCI", {10, 10}, {360, 740}));
  window->SetQuitWhenDestroyed(true);

  layer_.Send(window->handle(), Message::Of(MessageKind::kClose));

  EXPECT_EQ(log_.destroyed, 1);
  EXPECT_EQ(window->controller(), nullptr);
  EXPECT_EQ(layer_.RunMessageLoop(), 0);
  // The fake loop also returns 0 when no quit was posted, so only this check proves that one was.
  EXPECT_EQ(layer_.quit_code, 0);
}

}  // namespace
}  // namespace lumaro::test
