/*
 * Checks that RegistrationInfoCubit requests the lists its three flags select, as soon as it is
 * built, and publishes them together as one success or one error. The scripted API holds its
 * answers until release(), which leaves room to subscribe, close or destroy the cubit while a load
 * is open. The remaining cases cover answers that arrive after the holder's end and the equality,
 * hash and text of the states.
 */
#include <gtest/gtest.h>

#include "app/bloc/auth/registration_info_cubit.h"
#include "app/support/fakes/scripted_auth_api.h"

namespace lumaro::test {
namespace {

using RegistrationKind = RegistrationInfoState::Kind;

api::SortResponse<api::IDItem> countries() {
  return {.total = 2,
          .list = {{.id = 1, .name = QStringLiteral("Spain"), .uuid = QStringLiteral("c-1")},
                   {.id = 2, .name = QStringLiteral("Chile"), .uuid = QStringLiteral("c-2")}},
          .success = true};
}

// The prefix keeps the lists apart: items("g") yields the uuids g-1 and g-2, items("a") yields a-1
// and a-2.
api::SortResponse<api::UUIDItem> items(const char* prefix) {
  return {
      .total = 2,
      .list = {{.uuid = QString::fromLatin1(prefix) + QStringLiteral("-1"), .name = QStringLiteral("one"), .order = 1},
               {.uuid = QString::fromLatin1(prefix) + QStringLiteral("-2"), .name = QStringLiteral("two"), .order = 2}},
      .success = true};
}

TEST(RegistrationInfoCubitTest, LoadsWhatItIsAskedForAndPublishesOnce) {
  struct Case {
    const char* name;
    bool countries, genders, ageGroups;
    bool gendersFail;
    RegistrationKind kind;
    std::vector<std::string> requests;
  };
  const std::vector<Case> cases = {
      {"nothing", false, false, false, false, RegistrationKind::success, {}},
      {"countries", true, false, false, false, RegistrationKind::success, {"getCountries"}},
      {"genders and ages", false, true, true, false, RegistrationKind::success, {"getGenders", "getAgeGroups"}},
      {"a failed list",
       true,
       true,
       true,
       true,
       RegistrationKind::error,
       {"getCountries", "getGenders", "getAgeGroups"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto api = std::make_shared<ScriptedAuthApi>();
    // Must be set before the cubit is built, because the constructor already sends the requests
    // and the check for the initial state needs them unanswered.
    api->holdLists = true;
    api->countries.push_back(countries());
    if (c.gendersFail) {
      // The failure sits between two good lists: getAgeGroups is still expected among the
      // requests, yet the outcome is error.
      api->genders.push_back(std::unexpected(httpFailure(500)));
    } else {
      api->genders.push_back(items("g"));
    }
    api->ageGroups.push_back(items("a"));
    RegistrationInfoCubit cubit(api, c.countries, c.genders, c.ageGroups);
    std::vector<RegistrationInfoState> seen;
    auto sub = cubit.onState([&](const RegistrationInfoState& s) { seen.push_back(s); });
    if (!c.requests.empty()) {
      EXPECT_EQ(cubit.state(), RegistrationInfoState::initial());
    }
    api->release();
    EXPECT_EQ(api->operations(), c.requests);
    EXPECT_EQ(cubit.state().kind, c.kind);
    // Zero is allowed as well: with no list requested there is no answer to wait for, so success
    // can be in place before the subscription exists.
    EXPECT_LE(seen.size(), 1u);
    if (c.kind == RegistrationKind::success) {
      EXPECT_EQ(cubit.state().countries.size(), c.countries ? 2u : 0u);
      EXPECT_EQ(cubit.state().genders.size(), c.genders ? 2u : 0u);
      EXPECT_EQ(cubit.state().ageGroups.size(), c.ageGroups ? 2u : 0u);
    } else {
      // The countries that did load are not published.
      EXPECT_TRUE(cubit.state().countries.empty());
    }
  }
}

// Two ends of life are tried with an answer still held: a holder that is closed but alive must
// keep its initial state, and a destroyed one must not be reached at all. Each made one request,
// hence two operations.
TEST(RegistrationInfoCubitTest, AClosedHolderIsNotTouchedByLateAnswers) {
  auto api = std::make_shared<ScriptedAuthApi>();
  api->holdLists = true;
  api->countries.push_back(countries());
  {
    RegistrationInfoCubit closed(api, true, false, false);
    closed.close();
    api->release();
    EXPECT_EQ(closed.state(), RegistrationInfoState::initial());
  }
  api->countries.push_back(countries());
  { RegistrationInfoCubit gone(api, true, false, false); }
  api->release();  // the holder is destroyed: its answer goes nowhere
  EXPECT_EQ(api->operations().size(), 2u);
}

TEST(RegistrationInfoCubitTest, StatesAreValues) {
  const auto a = RegistrationInfoState::success(countries().list, items("g").list, {});
  // Same items, other order: the order of a list is part of the state's value.
  auto reordered = countries().list;
  std::swap(reordered[0], reordered[1]);
  EXPECT_EQ(a, RegistrationInfoState::success(countries().list, items("g").list, {}));
  EXPECT_EQ(a.hash(), RegistrationInfoState::success(countries().list, items("g").list, {}).hash());
  EXPECT_NE(a, RegistrationInfoState::success(reordered, items("g").list, {}));
  EXPECT_EQ(RegistrationInfoState::initial().toString(), QStringLiteral("RegistrationInfoState.initial()"));
  EXPECT_EQ(RegistrationInfoState::error().toString(), QStringLiteral("RegistrationInfoState.error()"));
  EXPECT_TRUE(
      RegistrationInfoState::success({}, {}, {})
          .toString()
          .startsWith(QStringLiteral("RegistrationInfoState.success(countries: [], genders: [], ageGroups: [])")));
}

}  // namespace
}  // namespace lumaro::test
