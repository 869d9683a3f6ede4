#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/bloc/base/provider_scope.h"
#include "app/bloc/base/widget_scope.h"

namespace {

// Records when each holder is built and closed.
struct Journal {
  std::vector<std::string> lines;
};

template <int N>
struct Holder {
  Holder(Journal& journal) : journal(journal) {
    journal.lines.push_back("build " + std::to_string(N));
  }
  void close() { journal.lines.push_back("close " + std::to_string(N)); }
  Journal& journal;
};
using First = Holder<1>;
using Second = Holder<2>;
using Third = Holder<3>;

struct Plain {
  int value = 7;
};

template <typename T>
std::function<std::shared_ptr<T>()> maker(Journal& journal) {
  return [&journal] { return std::make_shared<T>(journal); };
}

TEST(ProviderScope, BuildsLazilyOnceAndClosesInReverseOrderOfBuilding) {
  Journal journal;
  {
    ProviderScope scope;
    scope.provide<First>(maker<First>(journal));
    scope.provide<Second>(maker<Second>(journal));
    scope.provide<Third>(maker<Third>(journal));
    EXPECT_TRUE(journal.lines.empty());

    scope.read<Third>();
    scope.read<First>();
    scope.read<Third>();  // built once
    EXPECT_FALSE(scope.isBuilt<Second>());
  }
  // Second was never read: never built, never closed.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"build 3", "build 1", "close 1", "close 3"}));
}

TEST(ProviderScope, EagerProviderBuildsAtOnce) {
  Journal journal;
  ProviderScope scope;
  scope.provide<First>(maker<First>(journal), Laziness::eager);
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"build 1"}));
  EXPECT_TRUE(scope.isBuilt<First>());
}

TEST(ProviderScope, LooksUpOutwardsAndNearestProviderWins) {
  Journal journal;
  ProviderScope root;
  root.provide<First>(maker<First>(journal));
  root.provideValue(std::make_shared<Plain>());
  ProviderScope inner(&root);
  inner.provide<Plain>([] { return std::make_shared<Plain>(Plain{42}); });

  EXPECT_EQ(&inner.read<First>(), &root.read<First>());
  EXPECT_EQ(inner.read<Plain>().value, 42);
  EXPECT_EQ(root.read<Plain>().value, 7);
  EXPECT_THROW(inner.read<Second>(), ProviderNotFoundError);
  EXPECT_EQ(inner.maybeRead<Second>(), nullptr);
}

TEST(ProviderScope, ClosingAnInnerScopeLeavesTheOuterOnesAlone) {
  Journal journal;
  ProviderScope root;
  root.provide<First>(maker<First>(journal));
  auto inner = std::make_unique<ProviderScope>(&root);
  inner->provide<Second>(maker<Second>(journal));
  inner->read<Second>();
  inner->read<First>();

  inner.reset();  // the device subtree is exchanged: only what it built is closed
  auto replacement = std::make_unique<ProviderScope>(&root);
  replacement->provide<Second>(maker<Second>(journal));
  replacement->read<Second>();

  EXPECT_EQ(journal.lines, (std::vector<std::string>{"build 2", "build 1", "close 2", "build 2"}));
}

TEST(ProviderScope, ValuesOfferedByOthersAreNotClosed) {
  Journal journal;
  auto owned = std::make_shared<First>(journal);
  {
    ProviderScope scope;
    scope.provideValue(owned);
    scope.read<First>();
  }
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"build 1"}));
}

TEST(ProviderScope, ReportsCyclesFailedBuildsAndClosedScopes) {
  ProviderScope scope;
  scope.provide<Plain>([&scope] {
    scope.read<Plain>();
    return std::make_shared<Plain>();
  });
  EXPECT_THROW(scope.read<Plain>(), std::logic_error);

  int attempts = 0;
  ProviderScope flaky;
  flaky.provide<Plain>([&attempts] {
    if (++attempts == 1) throw std::runtime_error("first build fails");
    return std::make_shared<Plain>();
  });
  EXPECT_THROW(flaky.read<Plain>(), std::runtime_error);
  EXPECT_EQ(flaky.read<Plain>().value, 7);  // the next read builds it

  flaky.close();
  EXPECT_THROW(flaky.read<Plain>(), std::logic_error);
}

TEST(WidgetScope, WidgetsFindTheScopeOfTheirNearestAncestor) {
  ProviderScope root;
  root.provideValue(std::make_shared<Plain>(Plain{3}));
  QWidget top;
  auto* middle = new QWidget(&top);
  auto* leaf = new QWidget(middle);
  attachProviderScope(&top, &root);

  EXPECT_EQ(providerScopeOf(leaf), &root);
  EXPECT_EQ(readProvided<Plain>(leaf).value, 3);

  QWidget stray;
  EXPECT_EQ(providerScopeOf(&stray), nullptr);
  EXPECT_THROW(readProvided<Plain>(&stray), ProviderNotFoundError);
}

}  // namespace
