/*
 * Pins down how provider scopes build, share, replace and close the objects they offer. Builders
 * write to a Journal when a numbered holder is built and when it is closed, so most tests act on a
 * scope and then compare the whole journal, which checks order as well as count. Later tests reach
 * scopes through QWidget parents instead of through explicit parent scopes. Objects are handed out
 * as shared pointers, so a reader may still hold one after its scope has closed it.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/provider_scope.h"
#include "app/gui/widget_scope.h"

namespace {

// Records when each holder is built and closed.
struct Journal {
  // Shared by the holders of a test in order of events; a repeated "build 1" means a second
  // instance.
  std::vector<std::string> lines;
};

// The number makes each instantiation a type of its own, so a scope can offer several side by
// side, and it names the instance in the journal. The scope is expected to call close() itself, as
// no test does.
template <int N>
struct Holder {
  Holder(Journal& journal) : journal(journal) { journal.lines.push_back("build " + std::to_string(N)); }
  void close() { journal.lines.push_back("close " + std::to_string(N)); }
  Journal& journal;
};
using First = Holder<1>;
using Second = Holder<2>;
using Third = Holder<3>;

// Has no close() member, so its use also shows that a scope accepts types that need no closing.
struct Plain {
  int value = 7;
};

template <typename T>
std::function<std::shared_ptr<T>()> maker(Journal& journal) {
  // The journal is captured by reference, so it must outlive the scope that keeps this builder.
  // That is why the tests declare the journal first.
  return [&journal] { return std::make_shared<T>(journal); };
}

TEST(ProviderScope, BuildsLazilyOnceAndClosesInReverseOrderOfBuilding) {
  Journal journal;
  {
    // The block ends the scope's life before the final check, so that the closing lines are
    // already in the journal.
    ProviderScope scope;
    scope.provide<First>(maker<First>(journal));
    scope.provide<Second>(maker<Second>(journal));
    scope.provide<Third>(maker<Third>(journal));
    EXPECT_TRUE(journal.lines.empty());

    // Read in the order 3, 1, unlike the order of provision 1, 2, 3. Closing must therefore run 1,
    // 3, which tells reverse building order apart from reverse provision order.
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
  auto root = std::make_shared<ProviderScope>();
  root->provide<First>(maker<First>(journal));
  root->provideValue(std::make_shared<Plain>());
  auto inner = std::make_shared<ProviderScope>(root);
  inner->provide<Plain>([] { return std::make_shared<Plain>(Plain{42}); });

  // Pointer equality: the inner scope has no First and must hand out the root's instance, not
  // build a second one.
  EXPECT_EQ(inner->read<First>(), root->read<First>());
  // The inner 42 hides the root's 7 for readers of the inner scope only.
  EXPECT_EQ(inner->read<Plain>()->value, 42);
  EXPECT_EQ(root->read<Plain>()->value, 7);
  // For a type no scope offers, read throws while maybeRead answers with null.
  EXPECT_THROW(inner->read<Second>(), ProviderNotFoundError);
  EXPECT_EQ(inner->maybeRead<Second>(), nullptr);
}

TEST(ProviderScope, ClosingAnInnerScopeLeavesTheOuterOnesAlone) {
  Journal journal;
  auto root = std::make_shared<ProviderScope>();
  root->provide<First>(maker<First>(journal));
  auto inner = std::make_unique<ProviderScope>(root);
  inner->provide<Second>(maker<Second>(journal));
  inner->read<Second>();
  // First is provided by the root, so the root builds and owns it even though the read came
  // through the inner scope.
  inner->read<First>();

  inner.reset();  // the device subtree is exchanged: only what it built is closed
  auto replacement = std::make_unique<ProviderScope>(root);
  replacement->provide<Second>(maker<Second>(journal));
  replacement->read<Second>();

  // The root is still alive here, so "close 1" must be missing. The last "build 2" is the
  // replacement's own instance.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"build 2", "build 1", "close 2", "build 2"}));
}

TEST(ProviderScope, ValuesOfferedByOthersAreNotClosed) {
  Journal journal;
  // Built by the test, not by a scope, which accounts for the single "build 1"; whoever built it
  // is left to close it.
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
  // The builder asks for the very type it is building. The scope must detect this and throw
  // instead of recursing without end.
  scope.provide<Plain>([&scope] {
    scope.read<Plain>();
    return std::make_shared<Plain>();
  });
  EXPECT_THROW(scope.read<Plain>(), std::logic_error);

  int attempts = 0;
  ProviderScope flaky;
  flaky.provide<Plain>([&attempts] {
    // A failed build must not be remembered: attempt 1 throws through read, attempt 2 returns the
    // default value 7.
    if (++attempts == 1) throw std::runtime_error("first build fails");
    return std::make_shared<Plain>();
  });
  EXPECT_THROW(flaky.read<Plain>(), std::runtime_error);
  EXPECT_EQ(flaky.read<Plain>()->value, 7);  // the next read builds it

  flaky.close();
  // Plain was already built, yet a closed scope refuses to hand it out.
  EXPECT_THROW(flaky.read<Plain>(), std::logic_error);
}

TEST(ProviderScope, ReplacedProviderLeavesItsReadersAValidClosedObjectAndTellsThem) {
  Journal journal;
  ProviderScope scope;
  scope.provide<First>(maker<First>(journal));
  std::shared_ptr<First> held = scope.read<First>();
  int told = 0;
  // The watch is set without naming a scope, so the callback filters by type. It is kept in a
  // local so that it is still in place when the provider is replaced.
  auto watch = ProviderScope::watchProviders([&](const std::type_index& type) {
    if (type == typeid(First)) ++told;
  });

  // A listener of the old object replaces its provider while the object is in use.
  scope.provide<First>(maker<First>(journal));

  EXPECT_EQ(told, 1);
  EXPECT_EQ(&held->journal, &journal) << "still a valid object for its reader";
  auto fresh = scope.read<First>();
  EXPECT_NE(fresh, held);
  // Replacing closes the old instance, and the new one is built by the read that fetched fresh,
  // giving build, close, build.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"build 1", "close 1", "build 1"}));
}

TEST(ProviderScope, RenewClosesWhatWasBuiltRebuildsEagerOnesAndKeepsOfferedValues) {
  Journal journal;
  auto offered = std::make_shared<Plain>(Plain{5});
  ProviderScope scope;
  scope.provideValue(offered);
  scope.provide<First>(maker<First>(journal));
  scope.provide<Third>(maker<Third>(journal), Laziness::eager);
  auto oldFirst = scope.read<First>();
  std::vector<std::string> told;
  auto watch =
      ProviderScope::watchProviders([&](const std::type_index& type) { told.push_back(readableTypeName(type)); });

  scope.renew();

  // Third is eager and so was built before First was read; closing reverses that to 1, 3. Renewing
  // then builds Third again at once, while First waits for its next read, which comes only after
  // this check.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"build 3", "build 1", "close 1", "close 3", "build 3"}));
  EXPECT_NE(scope.read<First>(), oldFirst);
  EXPECT_EQ(scope.read<Plain>(), offered);
  // Sorting makes the check independent of the order in which types are told. The offered Plain
  // must not appear, since its value was kept.
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::string>{readableTypeName(typeid(First)), readableTypeName(typeid(Third))}));
}

TEST(WidgetScope, WidgetsFindTheNearestScopeThatProvidesTheType) {
  QWidget top;
  auto* middle = new QWidget(&top);
  auto* leaf = new QWidget(middle);
  provide<Plain>(&top, [] { return std::make_shared<Plain>(Plain{3}); });
  provide<int>(middle, [] { return std::make_shared<int>(8); });

  EXPECT_EQ(readProvided<Plain>(leaf)->value, 3);  // passes the middle scope without Plain
  EXPECT_EQ(*readProvided<int>(leaf), 8);
  // The search goes from a widget to its parents and never down, so top does not see the int
  // provided on its child.
  EXPECT_EQ(maybeReadProvided<int>(&top), nullptr);

  QWidget stray;
  EXPECT_THROW(readProvided<Plain>(&stray), ProviderNotFoundError);
}

TEST(WidgetScope, DestroyingTheWidgetClosesItsScopeAndKeepsHeldObjectsValid) {
  Journal journal;
  auto widget = std::make_unique<QWidget>();
  provide<First>(widget.get(), maker<First>(journal));
  // A second owner, so that closing with the widget can be told apart from freeing the object.
  std::shared_ptr<First> held = readProvided<First>(widget.get());

  widget.reset();

  EXPECT_EQ(journal.lines, (std::vector<std::string>{"build 1", "close 1"}));
  EXPECT_EQ(&held->journal, &journal);
}

TEST(WidgetScope, ScreenMadeBeforeItIsPlacedFindsTheScopesOfItsNewParents) {
  QWidget root;
  provide<Plain>(&root, [] { return std::make_shared<Plain>(Plain{4}); });
  auto* screen = new QWidget;
  auto* inner = new QWidget(screen);
  // Null while the screen has no parent. This early miss must not be remembered, or the read after
  // setParent would fail too.
  EXPECT_EQ(maybeReadProvided<Plain>(inner), nullptr);

  screen->setParent(&root);

  EXPECT_EQ(readProvided<Plain>(inner)->value, 4);
}

}  // namespace
