// The three message tables side by side: the same keys in the same order, the same kind
// of message for each key, every argument shown, no empty text, translated texts, the
// Markdown bodies alike in structure, and the accessors' English equal to the English
// table.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <set>

#include "app/generated/l10n.h"
#include "app/generated/messages_all.h"
#include "app/gui/language_options.h"
#include "app/l10n/text_keys.h"
#include "app/support/scoped_language.h"
#include "app/theme/markdown_theme.h"

namespace {

using lumaro::test::expectedFunctionKeys;
using lumaro::test::expectedTextKeys;
using lumaro::test::ScopedLanguage;

// Checks three message tables, English, Spanish and Russian, against one list of expected keys and
// against each other. Most tests loop over tables(), which pairs each table with its permitted
// exceptions, and read messages through text(). The exceptions bind both ways: a listed one must
// still hold, so an entry that no longer applies fails just as an unlisted deviation does. The
// later tests compare the rendered structure of the Markdown bodies, the generated accessors with
// the English table, and the list of languages offered in the interface. Where the loaded language
// matters, a ScopedLanguage is created before the texts are read.
struct Table {
  const char* name;
  const intl::MessageLookup& (*get)();
  // Message functions that leave out an argument: key and the argument's position.
  std::set<std::pair<std::string, int>> unusedArguments;
  // Plain texts that stay as in English: units, abbreviations, names and kept forms.
  std::set<std::string> sameAsEnglish;
};

// A table added here joins every test that loops over the list. Argument positions count from
// zero, so {"language_selected_message", 0} means that the first argument is left out. English has
// no exceptions: it must show all its arguments, and the translation test skips it.
const std::vector<Table>& tables() {
  static const std::vector<Table> kTables = {
      {"en_US", intl::messagesEnUs, {}, {}},
      {"es",
       intl::messagesEs,
       {{"language_selected_message", 0}},
       {"app_bar_title", "fatigue_slot", "global_h", "global_s", "global_slots", "iaf", "iapf", "navbar_slots",
        "notification_status_text_error", "training_feedback__no_feedback", "device_geek", "fatigue_growth_normal",
        "tracking_normalRest", "profile_general", "navbar_productivity", "full_reboot_chart_beta",
        "full_reboot_chart_theta", "global_minutes", "plural_slot"}},
      {"ru",
       intl::messagesRu,
       {{"registration_whatsYourSecondName", 0}},
       {"app_bar_title", "iaf", "iapf", "training_feedback__no_feedback"}},
  };
  return kTables;
}

// Only keys named here have their structure compared, so a new Markdown body needs an entry.
const std::vector<std::string> kMarkdownKeys = {
    "course_stress_resistance_onboarding_md",
    "faq_device_calibration_md",
    "faq_electrodes_resistance_md",
    "faq_metrics_md",
    "faqs_headband_connecting_instruction",
    "faqs_headphones_connecting_instruction",
    "monitoring_popUps_content",
    "quick_25m_training_alpha_gravity_onboarding_md",
    "quick_25m_training_relax_value_onboarding_md",
    "quick_training_concentration_game_onboarding_md",
    "quick_training_for_concentration_onboarding_md",
    "quick_training_guided_meditation_onboarding_md",
    "quick_training_pulse_onboarding_md",
    "quick_training_restart_and_destress_onboarding_md",
    "quick_training_sleep_full_reboot_onboarding_md",
    "tracking_popUps_content",
};

// A missing key gives a visible marker instead of a null dereference, so the comparison in the
// calling test fails with a readable value.
QString text(const intl::MessageLookup& table, const std::string& key, const intl::MessageArgs& args = {}) {
  const intl::Message* message = table.find(QString::fromStdString(key));
  return message == nullptr ? QStringLiteral("<missing>") : message->apply(args);
}

// std::string compares by character code, where the underscore (95) comes before the small letters
// (from 97). That is why "faq_metrics_md" sorts before "faqs_headband_connecting_instruction".
TEST(MessageTables, HoldEveryKeyInCharacterCodeOrder) {
  std::vector<std::string> sorted = expectedTextKeys();
  std::sort(sorted.begin(), sorted.end());
  // Fatal, because the tables are compared with this list below: if it were out of order itself, a
  // match would say nothing about their order.
  ASSERT_EQ(sorted, expectedTextKeys());
  // Pinning both ends shows when the expected list has lost keys at its start or its end.
  EXPECT_EQ(expectedTextKeys().front(), "api_age_ageAbove50");
  EXPECT_EQ(expectedTextKeys().back(), "universal_quick_training_results_training_level");

  for (const Table& table : tables()) {
    std::vector<std::string> keys;
    for (const QString& key : table.get().keys()) {
      keys.push_back(key.toStdString());
    }
    // One comparison of whole vectors catches missing, extra, repeated and misplaced keys alike.
    EXPECT_EQ(keys, expectedTextKeys()) << table.name;
    // The name has to be the table's real locale name, since the plural checks further down also
    // load the language by it.
    EXPECT_EQ(table.get().localeName(), QLatin1String(table.name));
    // A key of another letter case or a misspelt one finds nothing.
    EXPECT_EQ(table.get().find(QStringLiteral("global_OK")), nullptr) << table.name;
    EXPECT_EQ(table.get().find(QStringLiteral("global_okk")), nullptr) << table.name;
  }
}

TEST(MessageTables, GiveEachKeyTheSameKindOfMessage) {
  for (const Table& table : tables()) {
    for (const std::string& key : expectedTextKeys()) {
      const intl::Message* message = table.get().find(QString::fromStdString(key));
      // Fatal, because the message is dereferenced right after; the first missing key therefore
      // ends the whole test, later tables included.
      ASSERT_NE(message, nullptr) << table.name << " " << key;
      const auto function = expectedFunctionKeys().find(key);
      // A key absent from the map of functions must be plain text in every table, and a key
      // present in it must be a function with the mapped number of arguments. A translation cannot
      // turn one kind into the other.
      if (function == expectedFunctionKeys().end()) {
        EXPECT_FALSE(message->isFunction()) << table.name << " " << key;
        // Only plain texts are applied here, as they need no arguments; the functions get theirs
        // in the next test.
        EXPECT_FALSE(message->apply({}).isEmpty()) << table.name << " " << key;
      } else {
        EXPECT_TRUE(message->isFunction()) << table.name << " " << key;
        EXPECT_EQ(message->arity(), function->second) << table.name << " " << key;
      }
    }
  }
}

TEST(MessageTables, ShowEveryArgumentOfTheirFunctions) {
  // These take a count, so they are checked with the number 7 at the end of the loop and not with
  // text markers.
  const std::set<std::string> plurals = {"plural_days", "plural_hours", "plural_levels", "plural_slots"};
  for (const Table& table : tables()) {
    for (const auto& [key, arity] : expectedFunctionKeys()) {
      if (plurals.contains(key)) {
        continue;
      }
      intl::MessageArgs markers;
      for (int i = 0; i < arity; ++i) {
        // Each position gets its own marker, "<arg0>" and "<arg1>" for two arguments. The closing
        // bracket keeps one marker from being found inside a longer one, such as "<arg1>" in
        // "<arg10>".
        markers.push_back(QStringLiteral("<arg%1>").arg(i));
      }
      const QString result = text(table.get(), key, markers);
      for (int i = 0; i < arity; ++i) {
        const bool shown = result.contains(markers[i].toString());
        // For Spanish, {"language_selected_message", 0} is listed, so its marker must be absent:
        // shown is false and so is the right side. If the translation starts to use the argument,
        // this fails until the entry is removed.
        EXPECT_EQ(shown, !table.unusedArguments.contains({key, i})) << table.name << " " << key << " " << i;
      }
    }
    // The plural texts show their count, except the days, which give the word alone.
    const ScopedLanguage language(QString::fromLatin1(table.name));
    // The blank belongs to the expected start, so that a text beginning with "70" would not pass
    // for one that shows 7.
    for (const std::string key : {"plural_hours", "plural_levels", "plural_slots"}) {
      EXPECT_TRUE(text(table.get(), key, {7}).startsWith(QLatin1String("7 "))) << table.name << " " << key;
    }
    EXPECT_FALSE(text(table.get(), "plural_days", {7}).contains(QLatin1Char('7'))) << table.name;
  }
}

// The white space before and after the text.
std::pair<QString, QString> outerBlanks(const QString& text) {
  // The star lets the pattern match nothing, so a text without outer blanks gives empty strings
  // and not a failed match.
  static const QRegularExpression kLeading(QStringLiteral("^\\s*"));
  // The end anchor rejects blanks inside the text: for "a b " the blank after "a" is passed over
  // and only the last one is captured.
  static const QRegularExpression kTrailing(QStringLiteral("\\s*$"));
  return {kLeading.match(text).captured(), kTrailing.match(text).captured()};
}

// The runs of digits, sorted.
QStringList numbers(const QString& text) {
  static const QRegularExpression kDigits(QStringLiteral("\\d+"));
  QStringList found;
  for (const auto& match : kDigits.globalMatch(text)) {
    found.push_back(match.captured());
  }
  // A translation may put its numbers in another order, so "1 of 25" and a text naming 25 first
  // both give "1", "25". The sort is by characters, which is enough because both sides are sorted
  // the same way.
  found.sort();
  return found;
}

TEST(MessageTables, TranslateEveryPlainText) {
  const intl::MessageLookup& english = intl::messagesEnUs();
  for (const Table& table : tables()) {
    // English is recognised by address, which relies on messagesEnUs() returning the same object
    // on each call. Without the skip, each English text would equal itself and fail the check for
    // a translation.
    if (&table.get() == &english) {
      continue;
    }
    for (const std::string& key : expectedTextKeys()) {
      if (expectedFunctionKeys().contains(key)) {
        continue;
      }
      const QString translated = text(table.get(), key);
      const QString original = text(english, key);
      // Equality must match the list exactly: a text left in English fails unless its key is
      // listed, and a listed text fails once it is translated.
      EXPECT_EQ(translated == original, table.sameAsEnglish.contains(key))
          << table.name << " " << key << ": " << translated.toStdString();
      // Line breaks, outer blanks and numbers stay as in English.
      EXPECT_EQ(translated.count(QLatin1Char('\n')), original.count(QLatin1Char('\n'))) << table.name << " " << key;
      EXPECT_EQ(outerBlanks(translated), outerBlanks(original)) << table.name << " " << key;
      EXPECT_EQ(numbers(translated), numbers(original)) << table.name << " " << key;
    }
  }
}

// The structure of a rendered Markdown body: per block its heading level, or "li" for a
// list item, or "p".
std::vector<std::string> markdownStructure(const QString& body) {
  const MarkdownStyleSheet style = markdownStyleSheet(false);
  QTextDocument document;
  document.setDefaultFont(style.p.font());
  document.setMarkdown(body);
  std::vector<std::string> structure;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // Blocks without visible text are left out, so empty paragraphs do not count as a difference
    // between languages.
    if (block.text().trimmed().isEmpty()) {
      continue;
    }
    // The heading level is asked first, so a heading inside a list counts as a heading; a level of
    // 0 means the block is none.
    if (const int level = block.blockFormat().headingLevel(); level > 0) {
      structure.push_back("h" + std::to_string(level));
    } else if (block.textList() != nullptr) {
      // Bulleted, numbered and nested items all become "li", so the kind and depth of a list are
      // not compared.
      structure.push_back("li");
    } else {
      structure.push_back("p");
    }
  }
  return structure;
}

// Tests the helper itself. If it took every block for a paragraph, the comparison of the bodies
// below would still pass while seeing far less.
TEST(MessageTables, MarkdownStructureSeesHeadingsAndLists) {
  const std::vector<std::string> expected = {"h1", "p", "h2", "li", "li", "p"};
  EXPECT_EQ(markdownStructure(QStringLiteral("# Title\nText\n\n## Part\n- one\n- two\n\nEnd")), expected);
}

TEST(MessageTables, MarkdownBodiesShareTheirStructure) {
  const intl::MessageLookup& english = intl::messagesEnUs();
  for (const std::string& key : kMarkdownKeys) {
    const std::vector<std::string> expected = markdownStructure(text(english, key));
    // Two empty structures would compare equal, so the English one must hold at least one block.
    EXPECT_FALSE(expected.empty()) << key;
    for (const Table& table : tables()) {
      EXPECT_EQ(markdownStructure(text(table.get(), key)), expected) << table.name << " " << key;
    }
  }
}

TEST(MessageTables, AccessorsCarryTheEnglishTable) {
  // Must come before S::current(), so that the accessors answer in English.
  const ScopedLanguage english(QStringLiteral("en"));
  const S& s = S::current();
  const intl::MessageLookup& table = intl::messagesEnUs();
  // The included list is expanded with P giving a pair of name and member pointer and F giving
  // nothing. Functions drop out because their signatures differ, and they are called by hand
  // below.
  const std::vector<std::pair<std::string, QString (S::*)() const>> accessors = {
#define P(name) {#name, &S::name},
#define F(name, function, arity)
#include "app/generated/messages_keys.inc"
#undef P
#undef F
  };
  // Plain accessors and functions together must make up all the keys, so a key missing from the
  // generated list shows here.
  ASSERT_EQ(accessors.size() + expectedFunctionKeys().size(), expectedTextKeys().size());
  for (const auto& [name, accessor] : accessors) {
    // "or" is a reserved word in C++, so the accessor carries an underscore that the key does not
    // have.
    const std::string key = name == "or_" ? "or" : name;
    EXPECT_EQ((s.*accessor)(), text(table, key)) << key;
  }
  // Three different markers make swapped arguments visible.
  const QString a = QStringLiteral("<a>");
  const QString b = QStringLiteral("<b>");
  const QString c = QStringLiteral("<c>");
  const std::vector<std::pair<std::string, QString>> withArguments = {
      {"device_firmwareUpdate_4", s.device_firmwareUpdate_4(a)},
      {"disconnect_after_x_seconds", s.disconnect_after_x_seconds(12)},
      {"expSettings_slots_restEasy", s.expSettings_slots_restEasy(a)},
      {"expSettings_slots_restHard", s.expSettings_slots_restHard(a)},
      {"expSettings_slots_restMedium", s.expSettings_slots_restMedium(a)},
      {"full_reboot_results_desc", s.full_reboot_results_desc(a, b, c)},
      {"guided_meditation_settings_pause_desc", s.guided_meditation_settings_pause_desc(a)},
      {"language_selected_message", s.language_selected_message(a)},
      {"line_graph_results__avg_feedback", s.line_graph_results__avg_feedback(a)},
      {"line_graph_results__max_feedback", s.line_graph_results__max_feedback(a)},
      {"line_graph_results__min_feedback", s.line_graph_results__min_feedback(a)},
      {"notification_training_completed", s.notification_training_completed(a)},
      {"plural_days", s.plural_days(12)},
      {"plural_hours", s.plural_hours(12)},
      {"plural_levels", s.plural_levels(12)},
      {"plural_slots", s.plural_slots(12)},
      {"pulse_training_progress_title", s.pulse_training_progress_title(12)},
      {"registration_whatsYourSecondName", s.registration_whatsYourSecondName(a)},
      {"stats_aWeek", s.stats_aWeek(a)},
      {"stats_rec_better", s.stats_rec_better(a)},
      {"stats_rec_common", s.stats_rec_common(a, b)},
      {"stats_rec_worse", s.stats_rec_worse(a)},
      {"stats_thisIsLessThanOtherUsers", s.stats_thisIsLessThanOtherUsers(a)},
      {"stats_thisIsMoreThanOtherUsers", s.stats_thisIsMoreThanOtherUsers(a)},
      {"tracking_fatigueAcc", s.tracking_fatigueAcc(a)},
      {"tracking_fatigueAcc2", s.tracking_fatigueAcc2(a)},
      {"tracking_fatigueAccNoRest", s.tracking_fatigueAccNoRest(a)},
      {"tracking_restSpeed", s.tracking_restSpeed(a)},
      {"trainings_goodDesc", s.trainings_goodDesc(12, b)},
      {"trainings_graphExplanation", s.trainings_graphExplanation(a)},
      {"trainings_perfectDesc", s.trainings_perfectDesc(12, b)},
      {"trainings_tryAgainDesc", s.trainings_tryAgainDesc(12)},
      {"trainings_youHaveNotTrained", s.trainings_youHaveNotTrained(a, b)},
  };
  // A new function key must be added to the list above; a misspelt name there makes at() below
  // throw.
  ASSERT_EQ(withArguments.size(), expectedFunctionKeys().size());
  for (const auto& [key, shown] : withArguments) {
    const int arity = expectedFunctionKeys().at(key);
    intl::MessageArgs args;
    // These branches must repeat the values passed in the list above, with 12 wherever the
    // accessor takes a number.
    if (key.starts_with("plural_") || key == "disconnect_after_x_seconds" || key == "pulse_training_progress_title" ||
        key == "trainings_tryAgainDesc") {
      args = {12};
    } else if (key == "trainings_goodDesc" || key == "trainings_perfectDesc") {
      args = {12, b};
    } else {
      // Takes the leading markers: an arity of 2 gives "<a>" and "<b>".
      args = intl::MessageArgs{a, b, c}.first(arity);
    }
    EXPECT_EQ(shown, text(table, key, args)) << key;
  }
}

TEST(LanguageOptions, NameEachLanguageInItself) {
  const std::vector<BciDropdownOption> expected = {
      {QStringLiteral("en"), QStringLiteral("English")},
      {QStringLiteral("es"), QString::fromUtf8("Español")},
      {QStringLiteral("ru"), QString::fromUtf8("Русский")},
  };
  // The list must not depend on the loaded language, not even for "de", which is none of the
  // options.
  for (const char* language : {"en", "es", "ru", "de"}) {
    const ScopedLanguage loaded(QString::fromLatin1(language));
    EXPECT_EQ(languageOptions(), expected) << language;
  }
}

}  // namespace
