/*
 * Finds the text of a message key in the current locale. lookupMessage asks the registry for the
 * table of the current name, the table finds the message, and the message gives its fixed text or
 * calls its function; where a step finds nothing, the caller's English text comes back. pluralForm
 * chooses among a message's forms by ICU's plural rules for the same current name. The naming
 * functions turn tags and names into the keys under which tables are searched. The current name
 * and the registry form one process-wide state that only points to its tables, so a registered
 * table must stay alive.
 */
#include "app/generated/intl.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/ures.h>

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <map>
#include <memory>

namespace intl {
namespace {

// Deprecated codes and their single preferred replacement, read once from ICU's alias
// data ("metadata", rows with the reason "deprecated").
QHash<QString, QString> deprecatedAliases(const char* kind) {
  // ICU calls do nothing once the status holds a failure, so the three opens need no tests in
  // between: the loop is skipped, closing a null bundle is harmless, and the result is empty.
  QHash<QString, QString> aliases;
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* metadata = ures_openDirect(nullptr, "metadata", &status);
  UResourceBundle* alias = ures_getByKey(metadata, "alias", nullptr, &status);
  UResourceBundle* rows = ures_getByKey(alias, kind, nullptr, &status);
  while (U_SUCCESS(status) && ures_hasNext(rows)) {
    // Rows and fields have their own status, so a field missing from one row does not end the loop
    // over the others.
    UErrorCode rowStatus = U_ZERO_ERROR;
    UResourceBundle* row = ures_getNextResource(rows, nullptr, &rowStatus);
    if (U_FAILURE(rowStatus)) {
      break;
    }
    int32_t length = 0;
    UErrorCode fieldStatus = U_ZERO_ERROR;
    const UChar* reason = ures_getStringByKey(row, "reason", &length, &fieldStatus);
    const QString reasonText = U_SUCCESS(fieldStatus) ? QString::fromUtf16(reason, length) : QString();
    fieldStatus = U_ZERO_ERROR;
    const UChar* replacement = ures_getStringByKey(row, "replacement", &length, &fieldStatus);
    QString replacementText = U_SUCCESS(fieldStatus) ? QString::fromUtf16(replacement, length) : QString();
    // Languages keep the language part of a replacement such as "fa_AF"; a row with
    // several replacements (a country that split) has no single preferred value.
    replacementText = replacementText.section(QLatin1Char('_'), 0, 0);
    if (reasonText == QLatin1String("deprecated") && !replacementText.isEmpty() &&
        !replacementText.contains(QLatin1Char(' '))) {
      aliases.insert(QString::fromLatin1(ures_getKey(row)), replacementText);
    }
    // Each row is a new bundle, because no bundle to reuse was passed to ures_getNextResource, and
    // has to be closed here.
    ures_close(row);
  }
  ures_close(rows);
  ures_close(alias);
  ures_close(metadata);
  return aliases;
}

bool isSeparator(QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('_'); }

qsizetype firstSeparator(const QString& name) {
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (isSeparator(name[i])) {
      return i;
    }
  }
  return -1;
}

}  // namespace

QString canonicalLanguage(const QString& code) {
  // Filled at the first call and kept for the process. If ICU's data could not be read the table
  // is empty, and each code comes back unchanged.
  static const QHash<QString, QString> kAliases = deprecatedAliases("language");
  return kAliases.value(code, code);
}

QString canonicalCountry(const QString& code) {
  static const QHash<QString, QString> kAliases = deprecatedAliases("territory");
  return kAliases.value(code, code);
}

Locale Locale::fromTag(QStringView tag) {
  static const QRegularExpression kSeparators(QStringLiteral("[-_]"));
  const QStringList parts = tag.toString().split(kSeparators);
  Locale locale;
  // An empty tag splits into one empty part and gives an empty language code.
  locale.languageCode = parts.value(0);
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString& part = parts[i];
    // A script counts only before the country: "zh-Hant-TW" gives script Hant and country TW,
    // while "zh-TW-Hant" drops Hant. Of several countries the first stays. A three-character part
    // needs a leading digit, so "es-419" gives country 419. Upper and lower case stay as written.
    if (part.size() == 4 && !locale.scriptCode && !locale.countryCode) {
      locale.scriptCode = part;
    } else if ((part.size() == 2 || (part.size() == 3 && part[0].isDigit())) && !locale.countryCode) {
      locale.countryCode = part;
    }
  }
  return locale;
}

QString Locale::canonicalLanguageCode() const { return canonicalLanguage(languageCode); }

std::optional<QString> Locale::canonicalCountryCode() const {
  if (!countryCode) {
    return std::nullopt;
  }
  return canonicalCountry(*countryCode);
}

QString Locale::toString() const {
  QString text = canonicalLanguageCode();
  if (scriptCode) {
    text += QLatin1Char('_') + *scriptCode;
  }
  if (const auto country = canonicalCountryCode()) {
    text += QLatin1Char('_') + *country;
  }
  return text;
}

QString localeName(const Locale& locale) {
  // toString would turn a present but empty country into a trailing "_", as in "en_". This path
  // returns the language alone, so a script is left out as well.
  if (locale.countryCode && locale.countryCode->isEmpty()) {
    return locale.canonicalLanguageCode();
  }
  return locale.toString();
}

QString canonicalizedLocale(const QString& name) {
  if (name == QLatin1String("C")) {
    return QStringLiteral("en_ISO");
  }
  if (name.size() <= 4) {
    return name;
  }
  const qsizetype at = firstSeparator(name);
  if (at < 0) {
    return name;
  }
  const QString language = name.left(at);
  QString region = name.mid(at + 1);
  // Only the first separator is replaced, and a long remainder keeps its case: "zh-hant-tw" gives
  // "zh_hant-tw".
  if (region.size() < 4) {
    region = region.toUpper();
  }
  return language + QLatin1Char('_') + region;
}

QString shortLocale(const QString& name) {
  const qsizetype at = firstSeparator(name);
  return (at < 0 ? name : name.left(at)).toLower();
}

QString argText(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return QString::number(value.toLongLong());
    default: return value.toString();
  }
}

// A fixed text ignores the arguments. A function gets the list as it is, so the caller has to pass
// as many arguments as the function reads.
QString Message::apply(const MessageArgs& args) const {
  if (function_ != nullptr) {
    return function_(args);
  }
  return QString::fromUtf16(text_);
}

MessageLookup::MessageLookup(QString localeName, std::span<const MessageEntry> entries)
    : localeName_(std::move(localeName)) {
  keys_.reserve(entries.size());
  messages_.reserve(static_cast<qsizetype>(entries.size()));
  for (const MessageEntry& entry : entries) {
    QString key = QString::fromLatin1(entry.name);
    // Exactly one "_" is removed: a row named "not_" is stored and found under "not".
    if (key.endsWith(QLatin1Char('_'))) {
      key.chop(1);
    }
    keys_.push_back(key);
    // For a name listed twice the later row's message wins, while keys_ holds the name twice.
    messages_.insert(key, entry.message);
  }
}

// The pointer leads into messages_, which changes only in the constructor, so it is good for as
// long as the table lives.
const Message* MessageLookup::find(const QString& key) const {
  const auto it = messages_.constFind(key);
  return it == messages_.constEnd() ? nullptr : &it.value();
}

std::optional<QString> MessageLookup::lookup(const QString& key, const MessageArgs& args) const {
  const Message* message = find(key);
  if (message == nullptr) {
    return std::nullopt;
  }
  return message->apply(args);
}

QString pluralCategory(double count, const QString& localeName) {
  // One rule set per locale name, made at its first use.
  static std::map<QString, std::unique_ptr<icu::PluralRules>> rulesByName;
  auto it = rulesByName.find(localeName);
  if (it == rulesByName.end()) {
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = localeName.toLatin1();
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(name.constData()), status));
    if (U_FAILURE(status)) {
      rules.reset();
    }
    // A failed rule set is stored as null, so the failure is remembered and that name gives
    // "other" from then on without asking ICU again.
    it = rulesByName.emplace(localeName, std::move(rules)).first;
  }
  if (!it->second) {
    return QStringLiteral("other");
  }
  const icu::UnicodeString category = it->second->select(count);
  return QString::fromUtf16(category.getBuffer(), category.length());
}

QString pluralForm(double count, const PluralForms& forms) {
  // 0 and 1 are settled before the plural rules are asked. English puts 0 in the category "other",
  // so its zero form would otherwise never be chosen. Without a zero form, 0 goes on to the rules,
  // and French, for example, then takes the one form.
  if (count == 0 && forms.zero) {
    return *forms.zero;
  }
  if (count == 1) {
    return forms.one;
  }
  // The rules can lead back to the one form for larger counts: 21 is "one" in Russian, while 2 in
  // English is "other".
  const QString category = pluralCategory(count, currentLocaleName());
  if (category == QLatin1String("zero")) {
    return forms.zero.value_or(forms.other);
  }
  if (category == QLatin1String("one")) {
    return forms.one;
  }
  if (category == QLatin1String("two") || category == QLatin1String("few")) {
    return forms.few.value_or(forms.other);
  }
  return forms.other;
}

namespace {

struct Registry {
  QHash<QString, const MessageLookup*> tables;
  // Separate from cachedTable, because a null table is a valid cached answer: this name was
  // searched and has no table.
  std::optional<QString> cachedName;
  const MessageLookup* cachedTable = nullptr;

  const MessageLookup* tableFor(const QString& name) {
    if (cachedName && *cachedName == name) {
      return cachedTable;
    }
    const MessageLookup* found = nullptr;
    // Goes from the exact name to the most general: "en-us" is tried as "en-us", then "en_US",
    // then "en", and the first table found is taken.
    for (const QString& candidate : {name, canonicalizedLocale(name), shortLocale(name)}) {
      if (const auto it = tables.constFind(candidate); it != tables.constEnd()) {
        found = it.value();
        break;
      }
    }
    cachedName = name;
    cachedTable = found;
    return found;
  }
};

struct State {
  QString currentLocaleName = QStringLiteral("en_US");
  std::optional<Registry> registry;  // none: the uninitialized lookup
};

State& state() {
  // Made at the first call, so it is ready even for code that runs during static initialization.
  static State instance;
  return instance;
}

}  // namespace

// The reference leads into the shared state, so a caller that keeps it sees later changes of the
// name.
const QString& currentLocaleName() { return state().currentLocaleName; }

// The registry's cache needs no reset here, since it compares its cached name with the one asked
// for.
void setCurrentLocaleName(const QString& name) { state().currentLocaleName = name; }

bool lookupIsUninitialized() { return !state().registry.has_value(); }

void initializeRegistry() {
  if (!state().registry) {
    state().registry.emplace();
  }
}

void registerTable(const QString& name, const MessageLookup* table) {
  initializeRegistry();
  Registry& registry = *state().registry;
  if (!registry.tables.contains(name)) {
    registry.tables.insert(name, table);
    // A name asked for before may find a table now.
    registry.cachedName.reset();
  }
}

bool isRegistered(const QString& name) { return state().registry && state().registry->tables.contains(name); }

std::optional<QString> lookupMessage(const std::optional<QString>& englishText, const QString& key,
                                     const MessageArgs& args) {
  if (!state().registry) {
    return englishText;
  }
  const MessageLookup* table = state().registry->tableFor(currentLocaleName());
  if (table == nullptr) {
    return englishText;
  }
  // Only the one table chosen for the locale is searched: a key missing from the "en_US" table is
  // not looked for in the "en" table.
  if (auto answer = table->lookup(key, args)) {
    return answer;
  }
  return englishText;
}

void resetForTesting() {
  // Drops the registry with its cached pointer but deletes no table. The alias tables and plural
  // rules are statics of their functions and stay; they do not depend on this state.
  state() = State();
  QLocale::setDefault(QLocale::system());
}

}  // namespace intl
