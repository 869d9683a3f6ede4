#pragma once

// Scripts of the fake backend for the account routes that have no model of their own
// there: the reference lists and documents of the registration, the profile, its update
// and the session totals. Sign-in, sign-up and the code routes answer from the fake
// backend's defaults (a token pair, {"success": true}) unless a test scripts a failure.

#include <string>

#include "tools/demo_backend/fake_backend.h"

namespace lumaro::test {

// The account the profile routes describe.
struct ScriptedAccount {
  std::string email = "ana@example.org";
  std::string firstName = "Ana";
  std::string lastName = "Ruiz";
  std::string languageCode = "en";
};

// Ids of the scripted reference lists.
inline constexpr auto kScriptedCountryUuid = "c-1";
inline constexpr auto kScriptedGenderUuid = "g-1";
inline constexpr auto kScriptedAgeGroupUuid = "a-1";

// GET /profiles/view's answer for `account` (Spain, female, 18-30, its language).
std::string scriptedProfileBody(const ScriptedAccount& account);

// GET /auth/countries, /auth/genders, /auth/age-groups and /auth/documents, `times`
// each.
void scriptReferenceLists(FakeBackend& backend, int times = 1);
// GET /profiles/view and PUT /profiles/update with the account's profile and GET
// /sessions/statistics, `times` each.
void scriptProfile(FakeBackend& backend, const ScriptedAccount& account, int times = 8);

}  // namespace lumaro::test
