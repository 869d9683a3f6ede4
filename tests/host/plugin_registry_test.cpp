/*
 * Checks the host's plugin registry, from handing out registrars by name to what the application
 * and the window's message path see of them. A plugin asks for its registrar, then publishes a
 * service or adds a message handler through it; the application later finds services through a C
 * view of function pointers plus a context. The order of first requests runs through it all, as it
 * decides the order of names. The last test runs the real registration against a fake engine and
 * tries some of the services it leaves there.
 */
#include "host/plugin_registry.h"

#include <gtest/gtest.h>

#include "fake_platform_services.h"
#include "fake_window_layer.h"
#include "host/platform_plugins.h"
#include "host/window_control.h"

namespace lumaro::test {
namespace {

TEST(PluginRegistry, OrderIsFixedByTheFirstRequestOfEachName) {
  host::PluginRegistry registry;
  // The reference is held while "A" is added, so the address comparison below also shows that a
  // later registration does not move an existing registrar.
  host::PluginRegistrar& first = registry.GetRegistrarForPlugin("B");
  registry.GetRegistrarForPlugin("A");
  EXPECT_EQ(&registry.GetRegistrarForPlugin("B"), &first);
  EXPECT_EQ(registry.Names(), (std::vector<std::string>{"B", "A"}));
}

TEST(PluginRegistry, ApplicationFindsTypedServicesThroughTheCView) {
  host::PluginRegistry registry;
  auto links = std::make_unique<FakeLinkLauncher>();
  // Taken before the move, which leaves the unique_ptr empty. The registry holds the service from
  // then on, so this pointer is good only while the registry lives.
  FakeLinkLauncher* published = links.get();
  registry.GetRegistrarForPlugin(LUMARO_SERVICE_LINK_LAUNCHER).Publish(std::move(links));
  // This name is requested but publishes nothing: it still counts and is listed at index 1, yet
  // looking it up gives null.
  registry.GetRegistrarForPlugin("B");
  const LumaroServiceRegistry* view = registry.c_view();

  EXPECT_EQ(view->count(view->context), 2u);
  EXPECT_STREQ(view->name_at(view->context, 0), LUMARO_SERVICE_LINK_LAUNCHER);
  EXPECT_STREQ(view->name_at(view->context, 1), "B");
  // An index equal to the count gives null, so a caller may also walk the names until the first
  // null.
  EXPECT_EQ(view->name_at(view->context, 2), nullptr);
  auto* found = platform::Find<platform::LinkLauncherService>(view);
  ASSERT_EQ(found, published);
  EXPECT_TRUE(found->Open(QUrl("https://example.org/")));
  EXPECT_EQ(published->opened, (std::vector<QUrl>{QUrl("https://example.org/")}));
  EXPECT_EQ(platform::Find<platform::TrayService>(view), nullptr);
  EXPECT_EQ(view->find(view->context, "B"), nullptr);
  EXPECT_EQ(view->find(view->context, "missing"), nullptr);
  EXPECT_EQ(view->find(view->context, nullptr), nullptr);
}

// An empty optional passes the message on and a value ends the search. A declines, B answers 5,
// and C is not asked, so its 6 is never seen.
TEST(PluginRegistry, FirstHandlerThatAnswersAMessageWins) {
  host::PluginRegistry registry;
  std::vector<std::string> asked;
  registry.GetRegistrarForPlugin("A").AddTopLevelMessageHandler(
      [&](WindowHandle, const Message&) -> std::optional<MessageResult> {
        asked.push_back("A");
        return std::nullopt;
      });
  registry.GetRegistrarForPlugin("B").AddTopLevelMessageHandler(
      [&](WindowHandle, const Message&) -> std::optional<MessageResult> {
        asked.push_back("B");
        return 5;
      });
  registry.GetRegistrarForPlugin("C").AddTopLevelMessageHandler(
      [&](WindowHandle, const Message&) -> std::optional<MessageResult> {
        asked.push_back("C");
        return 6;
      });

  EXPECT_EQ(registry.OfferTopLevelMessage(nullptr, Message::Of(MessageKind::kSize)), 5);
  EXPECT_EQ(asked, (std::vector<std::string>{"A", "B"}));
}

// The expected list is compared element by element, so adding, dropping or reordering a
// registration means changing it here too.
TEST(RegisterPlatformPlugins, RegistersTheTenServicesInTheirOrder) {
  FakeEngine engine;
  host::RegisterPlatformPlugins(engine);

  EXPECT_EQ(engine.registry.Names(),
            (std::vector<std::string>{LUMARO_SERVICE_AUDIO_PLAYER, LUMARO_SERVICE_WINDOW_CONTROL,
                                      LUMARO_SERVICE_NETWORK_REACHABILITY, LUMARO_SERVICE_LOCALIZATION,
                                      LUMARO_SERVICE_TOAST_NOTIFICATIONS, LUMARO_SERVICE_OBJECT_STORE_RUNTIME,
                                      LUMARO_SERVICE_PERMISSIONS, LUMARO_SERVICE_SHARING, LUMARO_SERVICE_SYSTEM_TRAY,
                                      LUMARO_SERVICE_LINK_LAUNCHER}));
  // Compares addresses: the registry has to hand out the shared instance itself, not a second
  // window control.
  EXPECT_EQ(engine.registry.Get<platform::WindowControlService>(), &host::WindowControl::Instance());
  for (const std::string& name : engine.registry.Names()) {
    const platform::PlatformService* service = engine.registry.Find(name);
    // Stops the test on a missing service, since the next line dereferences the pointer; the name
    // is printed to tell which one.
    ASSERT_NE(service, nullptr) << name;
    EXPECT_FALSE(service->implementation().isEmpty()) << name;
  }
  // A few of them, as the application uses them.
  EXPECT_TRUE(engine.registry.Get<platform::PermissionService>()->IsGranted(platform::Permission::bluetooth));
  EXPECT_FALSE(engine.registry.Get<platform::LocalizationService>()->PreferredLanguages().isEmpty());
  EXPECT_TRUE(engine.registry.Get<platform::ObjectStoreRuntimeService>()->Available());
  EXPECT_EQ(engine.registry.Get<platform::AudioPlayerService>()->implementation(), "Qt Multimedia");
  // A path that does not exist makes the call return false.
  EXPECT_FALSE(engine.registry.Get<platform::SharingService>()->ShareFiles({"/no/such/file"}));
}

}  // namespace
}  // namespace lumaro::test
