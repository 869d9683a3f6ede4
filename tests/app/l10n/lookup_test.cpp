// Which table answers when: loading languages, locale naming, the English fallback,
// plural forms, supported languages and the translation of the backend's values.

#include <gtest/gtest.h>

#include <QWidget>

#include "app/generated/l10n.h"
#include "app/generated/messages_all.h"
#include "app/l10n/translations.h"
#include "app/support/scoped_language.h"

namespace {

using intl::Locale;
using lumaro::test::ScopedLanguage;

// Without a country argument the code stays unset; an empty string sets it to an empty value. The
// two are different inputs, and the table of locale names uses both.
Locale locale(const char* language, std::optional<const char*> country = std::nullopt) {
  Locale result{QString::fromLatin1(language), std::nullopt, std::nullopt};
  if (country) {
    result.countryCode = QString::fromLatin1(*country);
  }
  return result;
}

// The loaded language and the registered tables are global, so they are reset on both sides of
// each test. Otherwise the result would depend on which tests ran before.
class Localization : public testing::Test {
 protected:
  void SetUp() override { intl::resetForTesting(); }
  void TearDown() override { intl::resetForTesting(); }
};

TEST_F(Localization, FreshStartInEnglishLeavesTheLookupUninitialized) {
  // After a reset a locale name is already there, but no translations are loaded, so asking for
  // the current ones throws.
  EXPECT_EQ(intl::currentLocaleName(), QLatin1String("en_US"));
  EXPECT_THROW(S::current(), std::logic_error);

  // False because no table goes by the plain name "en"; the English table belongs to "en_US". The
  // texts below come from the English fallback, and the lookup stays uninitialized even after
  // loading.
  EXPECT_FALSE(intl::initializeMessages(QStringLiteral("en")));
  S::load(locale("en"));
  EXPECT_TRUE(intl::lookupIsUninitialized());
  EXPECT_EQ(intl::currentLocaleName(), QLatin1String("en"));
  EXPECT_EQ(S::current().global_ok(), QLatin1String("Ok"));
  EXPECT_EQ(S::current().disconnect_after_x_seconds(5), QLatin1String("Disconnection after 5 sec..."));
  EXPECT_EQ(S::current().plural_hours(2), QLatin1String("2 hours"));
}

TEST_F(Localization, EnglishAfterRussianKeepsTheRussianTableRegistered) {
  const auto russian = S::load(locale("ru"));
  // load returns the same instance that current() refers to, not a copy.
  EXPECT_EQ(russian.get(), &S::current());
  EXPECT_EQ(S::current().global_ok(), intl::messagesRu().lookup(QStringLiteral("global_ok"), {}));
  EXPECT_NE(S::current().global_ok(), QLatin1String("Ok"));

  S::load(locale("en"));
  // Loading English does not unregister Russian, yet the texts must be English: the current locale
  // decides which table answers, not the last one registered.
  EXPECT_TRUE(intl::isRegistered(QStringLiteral("ru")));
  EXPECT_EQ(S::current().global_ok(), QLatin1String("Ok"));
  EXPECT_EQ(S::current().plural_slots(3), QLatin1String("3 slots"));

  EXPECT_TRUE(intl::initializeMessages(QStringLiteral("ru")));
  // Neither load asked for "en_US", so its table must not have been registered along the way.
  EXPECT_FALSE(intl::isRegistered(QStringLiteral("en_US")));
}

TEST_F(Localization, LocaleNamesChooseTheTable) {
  // A null table means that no generated table fits and the English fallback has to answer.
  struct Case {
    Locale locale;
    const char* name;
    const intl::MessageLookup* table;
  };
  // "es_MX" has no table of its own and falls back to the one for "es". "en_MM" finds none,
  // because no table is filed under plain "en". Deprecated codes are replaced before the name is
  // formed, so "iw" with "IL" becomes "he_IL".
  const Case cases[] = {
      {locale("en", "US"), "en_US", &intl::messagesEnUs()},
      {locale("es", "MX"), "es_MX", &intl::messagesEs()},
      {locale("ru", ""), "ru", &intl::messagesRu()},  // a country present and empty
      {locale("es"), "es", &intl::messagesEs()},
      {locale("de", "DE"), "de_DE", nullptr},
      {locale("en", "BU"), "en_MM", nullptr},  // deprecated country code
      {locale("iw", "IL"), "he_IL", nullptr},  // deprecated language code
  };
  for (const Case& c : cases) {
    // Reset for each row, so that a table registered by an earlier row cannot answer for a locale
    // that has none.
    intl::resetForTesting();
    S::load(c.locale);
    EXPECT_EQ(intl::currentLocaleName(), QLatin1String(c.name));
    EXPECT_EQ(intl::_findGeneratedMessagesFor(QLatin1String(c.name)), c.table) << c.name;
    // Where a table exists its own text is expected; otherwise the fallback "Ok".
    const QString ok = c.table ? *c.table->lookup(QStringLiteral("global_ok"), {}) : QStringLiteral("Ok");
    EXPECT_EQ(S::current().global_ok(), ok) << c.name;
  }
}

TEST_F(Localization, CanonicalNames) {
  // Hyphens become underscores, and a short region such as "us" is put in capitals, while the
  // longer "latn" keeps its case. "english" has no separator and comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"C", "en_ISO"},        {"en", "en"},         {"en_US", "en_US"},     {"en-us", "en_US"},
      {"zh_Hant", "zh_Hant"}, {"es-419", "es_419"}, {"english", "english"}, {"sr-latn", "sr_latn"},
  };
  for (const auto& [name, canonical] : cases) {
    EXPECT_EQ(intl::canonicalizedLocale(QLatin1String(name)), QLatin1String(canonical)) << name;
  }
  // Cuts off the region and lowers the case of the language.
  EXPECT_EQ(intl::shortLocale(QStringLiteral("ES-mx")), QLatin1String("es"));
  // All three parts of a tag are kept in the order language, script, country.
  EXPECT_EQ(Locale::fromTag(u"zh-Hant-TW").toString(), QLatin1String("zh_Hant_TW"));
  // Five withdrawn language codes with their successors; the last pair shows that a code still in
  // use passes through untouched.
  for (const auto& [code, preferred] : std::initializer_list<std::pair<const char*, const char*>>{
           {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}, {"en", "en"}}) {
    EXPECT_EQ(intl::canonicalLanguage(QLatin1String(code)), QLatin1String(preferred)) << code;
  }
  // The same for country codes, with "US" as the one that must stay as it is.
  for (const auto& [code, preferred] : std::initializer_list<std::pair<const char*, const char*>>{
           {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}, {"US", "US"}}) {
    EXPECT_EQ(intl::canonicalCountry(QLatin1String(code)), QLatin1String(preferred)) << code;
  }
}

TEST_F(Localization, PluralsOfALanguageWithoutTableFollowItsRules) {
  // There is no German table, so the words are English while the choice of form follows the
  // number: 1 takes the singular, 0 and 2 the plural.
  S::load(locale("de"));
  const S& s = S::current();
  EXPECT_EQ(s.plural_hours(1), QLatin1String("1 hour"));
  EXPECT_EQ(s.plural_hours(0), QLatin1String("0 hours"));
  EXPECT_EQ(s.plural_hours(2), QLatin1String("2 hours"));
  // This message gives only the word, without the number in front.
  EXPECT_EQ(s.plural_days(1), QLatin1String("day"));
  EXPECT_EQ(s.global_ok(), QLatin1String("Ok"));
}

TEST_F(Localization, PluralGoldens) {
  struct Case {
    const char* language;
    const char* key;
    int count;
    const char* text;
  };
  // Russian picks its form by the last digits: 1, 21 and 31 share one form, 2, 3 and 22 a second,
  // 5 and 25 a third. Numbers ending in 11 to 14 take the third as well, so 112 gives "112 часов"
  // although it ends in 2. In these texts 0 takes the form of 1. Some entries of the Spanish and
  // Russian tables hold English words and are expected just so.
  const Case cases[] = {
      {"en_US", "plural_hours", 0, "0 hours"}, {"en_US", "plural_hours", 1, "1 hour"},
      {"en_US", "plural_hours", 2, "2 hours"}, {"en_US", "plural_hours", 21, "21 hours"},
      {"ru", "plural_hours", 0, "0 час"},      {"ru", "plural_hours", 1, "1 час"},
      {"ru", "plural_hours", 2, "2 часа"},     {"ru", "plural_hours", 5, "5 часов"},
      {"ru", "plural_hours", 11, "11 часов"},  {"ru", "plural_hours", 21, "21 час"},
      {"ru", "plural_hours", 22, "22 часа"},   {"ru", "plural_hours", 112, "112 часов"},
      {"ru", "plural_slots", 3, "3 слота"},    {"ru", "plural_slots", 25, "25 слотов"},
      {"ru", "plural_slots", 31, "31 слот"},   {"es", "plural_hours", 1, "1 hour"},
      {"es", "plural_hours", 3, "3 hours"},    {"en_US", "plural_days", 1, "day"},
      {"en_US", "plural_days", 3, "days"},     {"es", "plural_days", 1, "día"},
      {"es", "plural_days", 3, "días"},        {"ru", "plural_days", 3, "days"},
      {"ru", "plural_levels", 3, "3 levels"},  {"ru", "plural_levels", 4, "4 levels"},
      {"ru", "plural_levels", 1, "1 level"},
  };
  for (const Case& c : cases) {
    // Loads the language of the case before the lookup and is destroyed at the end of each turn,
    // so that no language carries over to the next case.
    const ScopedLanguage language(QLatin1String(c.language));
    const intl::MessageLookup* table = intl::_findGeneratedMessagesFor(QLatin1String(c.language));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->lookup(QLatin1String(c.key), {c.count}), QString::fromUtf8(c.text))
        << c.language << " " << c.key << " " << c.count;
  }
  // A real count without a fraction counts as that whole number.
  const ScopedLanguage russian(QStringLiteral("ru"));
  // The number must appear as 2 and not as 2.0, and it must pick the same form as the whole number
  // 2.
  EXPECT_EQ(intl::messagesRu().lookup(QStringLiteral("plural_hours"), {2.0}), QString::fromUtf8("2 часа"));
  EXPECT_EQ(S::current().plural_hours(22), QString::fromUtf8("22 часа"));
}

TEST_F(Localization, MessageFunctionGoldens) {
  // Arguments are given by position and may be text, whole numbers or fractions.
  struct Case {
    const char* language;
    const char* key;
    intl::MessageArgs args;
    const char* text;
  };
  // Passed in as it is: the tables translate only the words around an argument, so it stays
  // English in the Spanish result.
  const QString relaxation = QStringLiteral("Relaxation");
  // Some messages take an argument and do not show it: "Ann" and "English" are missing from the
  // expected texts. The two fatigue messages differ only in the blank at the end, which is why it
  // must not be trimmed.
  const Case cases[] = {
      {"ru", "registration_whatsYourSecondName", {QStringLiteral("Ann")}, "Укажите вашу фамилию"},
      {"es", "language_selected_message", {QStringLiteral("English")}, "El idioma seleccionado actualmente es"},
      {"en_US", "line_graph_results__avg_feedback", {relaxation}, "AVG Relaxation:"},
      {"ru", "line_graph_results__avg_feedback", {relaxation}, "AVG Relaxation:"},
      {"es", "line_graph_results__avg_feedback", {relaxation}, "PROM Relaxation:"},
      {"en_US",
       "stats_rec_common",
       {QStringLiteral("9.8"), QStringLiteral("10.1")},
       "iAF (individual alfa frequency) now 9.8, iAPF (individual alfa peak frequency) now 10.1"},
      {"es",
       "stats_rec_common",
       {QStringLiteral("9.8"), QStringLiteral("10.1")},
       "iAF (frecuencia alfa individual) ahora es 9.8, iAPF (frecuencia alfa máxima individual) ahora es 10.1"},
      {"ru",
       "stats_rec_common",
       {QStringLiteral("9.8"), QStringLiteral("10.1")},
       "IAF (Индивидуальная частота альфа-ритма) сейчас 9.8, IAPF (Индивидуальная частота альфа-пика) сейчас 10.1."},
      {"en_US", "tracking_fatigueAcc", {QStringLiteral("fast")}, "Fatigue accumulates fast, take a break "},
      {"en_US", "tracking_fatigueAcc2", {QStringLiteral("fast")}, "Fatigue accumulates fast, take a break"},
      {"ru", "device_firmwareUpdate_4", {QStringLiteral("1.2")}, "4 - Убедитесь что доступная версия прошивки: 1.2"},
      {"en_US", "expSettings_slots_restEasy", {0.5}, "It's easy to relax  (threshold: 0.5)"},
      {"es", "expSettings_slots_restEasy", {0.5}, "Descanso fácil (umbral: 0.5)"},
      {"en_US", "disconnect_after_x_seconds", {5}, "Disconnection after 5 sec..."},
  };
  // No language is loaded in this test; the tables are asked directly and have to answer without a
  // current translation.
  for (const Case& c : cases) {
    const intl::MessageLookup* table = intl::_findGeneratedMessagesFor(QLatin1String(c.language));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->lookup(QLatin1String(c.key), c.args), QString::fromUtf8(c.text)) << c.language << " " << c.key;
  }
  // These keys look like plural messages, but their entries are plain strings that take no
  // arguments.
  for (const char* key : {"plural_day", "plural_hour", "plural_slot", "plural_trainingDay"}) {
    EXPECT_FALSE(intl::messagesRu().find(QLatin1String(key))->isFunction()) << key;
  }
  // All forms stand in one string, joined by hyphens, and are returned whole without choosing one.
  EXPECT_EQ(intl::messagesRu().lookup(QStringLiteral("plural_trainingDay"), {}),
            QString::fromUtf8("тренировочный день-тренировочного дня-тренировочных дней"));
  // The leading blank is part of the text and separates it from a number placed in front.
  EXPECT_EQ(intl::messagesEnUs().lookup(QStringLiteral("global_bpm"), {}), QLatin1String(" bpm"));
}

TEST_F(Localization, SupportedLanguagesIgnoreCountryAndScript) {
  // Only the language counts, so British English and Russian with "UA" are supported although no
  // table has those names. Hebrew is refused under its old code and its new one.
  const std::pair<Locale, bool> cases[] = {
      {locale("en", "GB"), true}, {locale("ru", "UA"), true}, {locale("es"), true},
      {locale("de"), false},      {locale("iw"), false},      {locale("he", "IL"), false},
  };
  for (const auto& [candidate, supported] : cases) {
    // The static function and the delegate's method must agree for each candidate.
    EXPECT_EQ(AppLocalizationDelegate::_isSupported(candidate), supported) << candidate.toString().toStdString();
    EXPECT_EQ(AppLocalizationDelegate().isSupported(candidate), supported);
  }
  // Two separate delegates are interchangeable, so swapping one for another must not cause a
  // reload.
  EXPECT_FALSE(AppLocalizationDelegate().shouldReload(AppLocalizationDelegate()));
}

TEST_F(Localization, SystemLocalesResolveToTheFirstSupportedLanguage) {
  // The list is in order of preference: German is skipped as unsupported, and Russian wins because
  // it stands before English. A list without a supported language, or an empty one, ends in
  // English.
  const std::pair<QStringList, const char*> cases[] = {
      {{QStringLiteral("de-DE"), QStringLiteral("ru-RU"), QStringLiteral("en-US")}, "ru"},
      {{QStringLiteral("es-MX")}, "es"},
      {{QStringLiteral("fr-FR"), QStringLiteral("de")}, "en"},
      {{}, "en"},
  };
  for (const auto& [preferred, expected] : cases) {
    // The result carries the language alone; the country of the matching entry, as in "ru-RU", is
    // dropped.
    EXPECT_EQ(AppLocalizationDelegate::resolve(preferred), locale(expected)) << expected;
  }
}

TEST_F(Localization, WidgetsReachTheRootViewsScope) {
  QWidget root;
  auto* child = new QWidget(&root);
  QWidget outside;
  // Before a scope is installed, even a child of the future root view finds nothing.
  EXPECT_EQ(S::maybeOf(child), nullptr);

  // Picks the language from the list, loads it and attaches the instance to the root view. The
  // child was created earlier and still finds it, as the search runs through its parents at the
  // time of the call.
  const auto instance = AppLocalizationDelegate::installScope(&root, {QStringLiteral("ru-RU")});
  EXPECT_EQ(&S::of(child), instance.get());
  EXPECT_EQ(S::maybeOf(&root), instance.get());
  // A widget outside the root's tree gets null from maybeOf and an exception from of, even though
  // a language is loaded.
  EXPECT_EQ(S::maybeOf(&outside), nullptr);
  EXPECT_THROW(S::of(&outside), std::logic_error);
  EXPECT_EQ(intl::currentLocaleName(), QLatin1String("ru"));
}

TEST_F(Localization, BackendValuesAreTranslatedWhenTheyMatchExactly) {
  S::load(locale("en"));
  // Each value goes to all three functions, so most calls pass a value the function has no
  // translation for. In English both the known and the unknown ones must come back unchanged.
  for (const char* value : {"male", "Male", "female", "other", "above 50", "above 500", "under 12",
                            "Incorrect password", "User not found"}) {
    EXPECT_EQ(translateGenders(S::current(), QLatin1String(value)), QLatin1String(value));
    EXPECT_EQ(translateAgeGroups(S::current(), QLatin1String(value)), QLatin1String(value));
    EXPECT_EQ(translateLoginError(S::current(), QLatin1String(value)), QLatin1String(value));
  }

  S::load(locale("ru"));
  const S& s = S::current();
  EXPECT_EQ(translateGenders(s, QStringLiteral("male")), s.api_gender_male());
  // Guards the check above: had the Russian text been "male" too, an untranslated value would have
  // passed.
  EXPECT_NE(s.api_gender_male(), QLatin1String("male"));
  // Matching is case sensitive, and a value without a match is handed back as it came.
  EXPECT_EQ(translateGenders(s, QStringLiteral("Male")), QLatin1String("Male"));
  EXPECT_EQ(translateAgeGroups(s, QStringLiteral("above 500")), s.api_age_ageAbove500());
  // One value is the beginning of the other, so matching by prefix would mix up the two age
  // groups.
  EXPECT_NE(s.api_age_ageAbove500(), s.api_age_ageAbove50());
  EXPECT_EQ(translateLoginError(s, QStringLiteral("User not found")), s.api_auth_userNotFound());
  // An unknown message from the backend is shown in its own words instead of being lost.
  EXPECT_EQ(translateLoginError(s, QStringLiteral("Server down")), QLatin1String("Server down"));
}

}  // namespace
