#pragma once

// The localization runtime under the accessor `S`: locale naming, message tables and
// their messages, plural forms, and the process-wide message lookup. Everything here
// runs on the UI thread and holds process-wide state without locks.

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <QHash>
#include <optional>
#include <span>
#include <vector>

namespace intl {

// A locale as the application passes it around: a language code, and a script and a
// country code where present. A country code may be present and empty.
struct Locale {
  QString languageCode;
  std::optional<QString> scriptCode;
  std::optional<QString> countryCode;

  // A tag such as "en", "en-US", "en_US" or "zh-Hant-TW"; the part of four letters is
  // the script, a part of two letters or three digits the country; other parts are dropped.
  static Locale fromTag(QStringView tag);

  // The language code with deprecated codes replaced by their preferred values.
  QString canonicalLanguageCode() const;
  // The country code in the same canonical form; none when absent.
  std::optional<QString> canonicalCountryCode() const;

  // Canonical language, script and country joined by "_", each where present.
  QString toString() const;

  bool operator==(const Locale&) const = default;
};

// The preferred value of a deprecated language or country code (ICU's alias data),
// or the code itself.
QString canonicalLanguage(const QString& code);
QString canonicalCountry(const QString& code);

// The name under which a locale's texts are loaded: the canonical language code alone
// when the country code is present and empty, else the locale's text form.
QString localeName(const Locale& locale);

// "C" gives "en_ISO"; names of at most 4 characters stay; a longer name is split at its
// first "-" or "_" and joined again by "_", the part behind upper-cased when it is shorter
// than 4 characters (en-us gives en_US).
QString canonicalizedLocale(const QString& name);

// The language part of a name: the text before the first "-" or "_", in lower case.
QString shortLocale(const QString& name);

// Arguments of a message, in the accessor's order.
using MessageArgs = QList<QVariant>;
using MessageFunction = QString (*)(const MessageArgs&);

// The text form of one argument: whole numbers in decimal, texts unchanged, other
// values by their ordinary text form.
QString argText(const QVariant& value);

// One message of a table: a fixed text, or a function of its positional arguments.
class Message {
 public:
  constexpr Message(const char16_t* text) : text_(text) {}  // NOLINT: table literals
  constexpr Message(MessageFunction function, int arity) : function_(function), arity_(arity) {}

  bool isFunction() const { return function_ != nullptr; }
  int arity() const { return arity_; }
  QString apply(const MessageArgs& args) const;

 private:
  const char16_t* text_ = nullptr;
  MessageFunction function_ = nullptr;
  int arity_ = 0;
};

// One row of a table literal. `name` is the key, except that a key which is a C++
// operator word is written with a trailing "_" (the accessor's name).
struct MessageEntry {
  const char* name;
  Message message;
};

// The message table of one language: key to message, built once from its literal list
// of rows in key order and never changed after.
class MessageLookup {
 public:
  MessageLookup(QString localeName, std::span<const MessageEntry> entries);

  const QString& localeName() const { return localeName_; }
  // The keys in the order of the literal list.
  const std::vector<QString>& keys() const { return keys_; }
  // The key's message, or none for a key the table does not hold.
  const Message* find(const QString& key) const;
  // The key's message applied to the arguments, or none.
  std::optional<QString> lookup(const QString& key, const MessageArgs& args) const;

 private:
  QString localeName_;
  std::vector<QString> keys_;
  QHash<QString, Message> messages_;
};

// The CLDR plural category ("zero", "one", "two", "few", "many", "other") of a count in
// the language of a locale name.
QString pluralCategory(double count, const QString& localeName);

// The forms of a plural message; a message gives no two and no many form.
struct PluralForms {
  std::optional<QString> zero;
  QString one;
  std::optional<QString> few;
  QString other;
};

// The form for the count in the current locale: 0 takes the zero form when there is one,
// 1 the one form; any other count goes by its plural category (zero to the zero form,
// one to the one form, two and few to the few form, many and other to the other form;
// a missing form gives the other form). A real count without a fraction counts as that
// whole number.
QString pluralForm(double count, const PluralForms& forms);

// The current locale name: "en_US" until the first load.
const QString& currentLocaleName();
void setCurrentLocaleName(const QString& name);

// Whether the message lookup is still the uninitialized one.
bool lookupIsUninitialized();
// Replaces the uninitialized lookup by an empty registry; later calls change nothing.
void initializeRegistry();
// Registers a table under a name; the first registration replaces the uninitialized
// lookup by an empty registry. A registered name keeps its table.
void registerTable(const QString& name, const MessageLookup* table);
// Whether the registry holds a table under the name.
bool isRegistered(const QString& name);

// The answer of the message lookup for a key in the current locale: the table's message
// applied to the arguments, else the English text passed (none for a plural request).
std::optional<QString> lookupMessage(const std::optional<QString>& englishText, const QString& key,
                                     const MessageArgs& args);

// Back to the state of process start (current name "en_US", uninitialized lookup,
// the system's default locale). For tests only.
void resetForTesting();

}  // namespace intl
