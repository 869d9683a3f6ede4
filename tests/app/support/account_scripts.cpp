/*
 * Queues canned JSON answers on a fake backend so that account screens can run without a server.
 * The bodies are built as JSON values, serialised once and copied for the number of requests a
 * test expects. Profile and reference lists use the same ids, so the country, gender and age group
 * of the profile can be found in the lists.
 */
#include "app/support/account_scripts.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace lumaro::test {

namespace {

using nlohmann::json;

// `times` must not be negative, because the cast would turn it into a huge count; zero gives an
// empty list of replies.
std::vector<FakeBackend::Reply> repeated(const json& body, int times) {
  return std::vector<FakeBackend::Reply>(static_cast<std::size_t>(times), FakeBackend::Reply{.body = body.dump()});
}

}  // namespace

std::string scriptedProfileBody(const ScriptedAccount& account) {
  return json{
      {"success", true},
      {"data",
       {{"uuid", "p-1"},
        {"firstName", account.firstName},
        {"lastName", account.lastName},
        {"email", account.email},
        {"country", {{"id", 1}, {"name", "Spain"}, {"uuid", kScriptedCountryUuid}}},
        {"gender", {{"uuid", kScriptedGenderUuid}, {"name", "female"}, {"order", 1}}},
        {"ageGroup", {{"uuid", kScriptedAgeGroupUuid}, {"name", "18-30"}, {"order", 1}}},
        {"setting",
         {{"onboarding", {{"iaf", false}, {"learnCalibration", false}, {"languageCode", account.languageCode}}}}}}}}
      .dump();
}

void scriptReferenceLists(FakeBackend& backend, int times) {
  // The extra pair of braces around the entry makes "list" an array with one object; without it
  // the pairs would become the object itself.
  backend.Script(
      "GET", "/auth/countries",
      repeated(
          {{"success", true}, {"total", 1}, {"list", {{{"id", 1}, {"name", "Spain"}, {"uuid", kScriptedCountryUuid}}}}},
          times));
  backend.Script("GET", "/auth/genders",
                 repeated({{"success", true},
                           {"total", 1},
                           {"list", {{{"uuid", kScriptedGenderUuid}, {"name", "female"}, {"order", 1}}}}},
                          times));
  backend.Script("GET", "/auth/age-groups",
                 repeated({{"success", true},
                           {"total", 1},
                           {"list", {{{"uuid", kScriptedAgeGroupUuid}, {"name", "18-30"}, {"order", 1}}}}},
                          times));
  backend.Script(
      "GET", "/auth/documents",
      repeated({{"success", true}, {"list", {{{"url", "https://docs.example/terms"}, {"name", "Terms"}}}}}, times));
}

void scriptProfile(FakeBackend& backend, const ScriptedAccount& account, int times) {
  // Parsed back into JSON because `repeated` takes a value and serialises it itself; passing the
  // string would send a quoted JSON string.
  const json profile = json::parse(scriptedProfileBody(account));
  backend.Script("GET", "/profiles/view", repeated(profile, times));
  // The update answers with the same fixed profile whatever the request contained, so changed
  // fields have to be checked in the recorded request.
  backend.Script("PUT", "/profiles/update", repeated(profile, times));
  backend.Script(
      "GET", "/sessions/statistics",
      repeated({{"success", true}, {"data", {{"totalCount", 3}, {"totalHours", 1.5}, {"rankPercentile", 40}}}}, times));
}

}  // namespace lumaro::test
