/*
 * Translates known backend texts by looking them up in small tables that pair the English wording
 * with a member function of S.
 */
#include "app/l10n/translations.h"

#include <utility>

#include "app/generated/l10n.h"

namespace {

using Accessor = QString (S::*)() const;

QString translate(const S& s, const QString& text, std::initializer_list<std::pair<const char*, Accessor>> values) {
  for (const auto& [english, accessor] : values) {
    if (text == QLatin1String(english)) {
      // The accessor is called only for the matching entry, at the time of the request: "under 12"
      // calls api_age_ageUnder12, while "Under 12" matches nothing and is returned as it came.
      return (s.*accessor)();
    }
  }
  return text;
}

}  // namespace

QString translateLoginError(const S& s, const QString& text) {
  return translate(
      s, text, {{"Incorrect password", &S::api_auth_incorrectPassword}, {"User not found", &S::api_auth_userNotFound}});
}

QString translateAgeGroups(const S& s, const QString& text) {
  return translate(s, text,
                   {{"under 12", &S::api_age_ageUnder12},
                    {"above 50", &S::api_age_ageAbove50},
                    {"above 500", &S::api_age_ageAbove500}});
}

QString translateGenders(const S& s, const QString& text) {
  return translate(s, text,
                   {{"male", &S::api_gender_male}, {"female", &S::api_gender_female}, {"other", &S::api_gender_other}});
}
