/*
 * Checks what the service container returns for its kinds of registration: singletons, lazy
 * singletons and factories. The fixture registers a small set of dependent services, and the tests
 * look them up repeatedly, comparing addresses and counting builds. Builders fetch their own
 * dependencies from the same container when they run, so a lookup can trigger further lookups.
 * Unknown types, second registrations and failing builders are covered as well.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app/di/service_container.h"

namespace {

// Stand-ins for the registered services, one per registration kind of the start-up table.
struct Preferences {};
// The virtual destructor makes the type polymorphic, which the dynamic_cast to Config in a later
// test needs.
struct BaseConfig {
  virtual ~BaseConfig() = default;
};
struct Config : BaseConfig {};
struct Store {};
struct Tokens {
  explicit Tokens(std::shared_ptr<Preferences> preferences) : preferences(std::move(preferences)) {}
  std::shared_ptr<Preferences> preferences;
};
struct Api {
  std::shared_ptr<BaseConfig> config;
};

// One row of the identity table. Returning shared_ptr<void> lets lookups of unrelated types share
// one signature, and the lambdas capture nothing so that they convert to plain function pointers.
struct Case {
  const char* name;
  std::shared_ptr<void> (*lookup)(ServiceContainer&);
  bool sameInstance;
};

class ServiceContainerTest : public testing::Test {
 protected:
  void SetUp() override {
    // An asynchronous registration is awaited by the configuration, then registered.
    auto preferences = std::make_shared<Preferences>();
    // Registered as a factory, but it returns the captured object each time, so callers still get
    // the same instance.
    container.registerFactory<Preferences>([preferences] { return preferences; });
    container.registerSingleton(std::make_shared<Store>());
    container.registerFactory<BaseConfig>([] { return std::make_shared<Config>(); });
    // Preferences is looked up when Tokens is first built, not at registration. The captured this
    // stays valid because the container is a member of the same fixture.
    container.registerLazySingleton<Tokens>([this] {
      ++tokensBuilt;
      return std::make_shared<Tokens>(container.get<Preferences>());
    });
    container.registerFactory<Api>([this] { return std::make_shared<Api>(Api{container.get<BaseConfig>()}); });
  }

  ServiceContainer container;
  int tokensBuilt = 0;
};

TEST_F(ServiceContainerTest, SameOrNewInstanceByRegistrationKind) {
  const Case cases[] = {
      {"awaited factory", [](ServiceContainer& c) -> std::shared_ptr<void> { return c.get<Preferences>(); }, true},
      {"singleton", [](ServiceContainer& c) -> std::shared_ptr<void> { return c.get<Store>(); }, true},
      {"lazy singleton", [](ServiceContainer& c) -> std::shared_ptr<void> { return c.get<Tokens>(); }, true},
      {"factory", [](ServiceContainer& c) -> std::shared_ptr<void> { return c.get<BaseConfig>(); }, false},
      {"factory of factories", [](ServiceContainer& c) -> std::shared_ptr<void> { return c.get<Api>(); }, false},
  };
  for (const auto& c : cases) {
    // Both results are kept alive for the comparison; if the first were released, a new object
    // could land at the same address and look identical.
    auto first = c.lookup(container);
    auto second = c.lookup(container);
    ASSERT_NE(first, nullptr) << c.name;
    EXPECT_EQ(first == second, c.sameInstance) << c.name;
  }
}

TEST_F(ServiceContainerTest, LazySingletonIsBuiltByTheFirstLookupOnly) {
  // The fixture has registered Tokens by now, but registration alone must not run the builder.
  EXPECT_EQ(tokensBuilt, 0);
  auto tokens = container.get<Tokens>();
  container.get<Tokens>();
  EXPECT_EQ(tokensBuilt, 1);
  EXPECT_EQ(tokens->preferences, container.get<Preferences>());
}

TEST_F(ServiceContainerTest, FactoryBuildsItsDependenciesAnewEachTime) {
  auto a = container.get<Api>();
  auto b = container.get<Api>();
  // Each Api lookup runs the BaseConfig factory again, so even the nested objects differ.
  EXPECT_NE(a->config, b->config);
  EXPECT_NE(dynamic_cast<Config*>(a->config.get()), nullptr);  // registered by interface
}

TEST_F(ServiceContainerTest, UnknownTypesAndSecondRegistrationsFail) {
  struct Unknown {};
  EXPECT_THROW(container.get<Unknown>(), ServiceNotRegisteredError);
  // Store is already registered by SetUp, and a second registration must throw rather than replace
  // it.
  EXPECT_THROW(container.registerSingleton(std::make_shared<Store>()), std::logic_error);
  EXPECT_EQ(container.kindOf(typeid(Tokens)), RegistrationKind::lazySingleton);
}

TEST(ServiceContainer, FailingLazySingletonIsTriedAgainAtTheNextLookup) {
  ServiceContainer container;
  int attempts = 0;
  // Attempt 1 throws through get and nothing is stored. Attempt 2 succeeds and is kept, so the
  // third lookup does not run the builder and attempts stays at 2.
  container.registerLazySingleton<Store>([&attempts] {
    if (++attempts == 1) throw std::runtime_error("not ready");
    return std::make_shared<Store>();
  });
  EXPECT_THROW(container.get<Store>(), std::runtime_error);
  auto store = container.get<Store>();
  EXPECT_EQ(store, container.get<Store>());
  EXPECT_EQ(attempts, 2);
}

}  // namespace
