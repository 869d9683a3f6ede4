/*
 * Answers text requests by key. An accessor hands its key, its arguments and usually a ready
 * English text to the message lookup, which prefers the current language's table. S::load sets up
 * the state this depends on: the registered table, the current locale name, the default QLocale,
 * Qt's own translations and the current instance. AppLocalizationDelegate picks a supported
 * locale, loads it and hangs the instance on the root object, where S::of later finds it by
 * walking up the parents. Load must come before S::current(), which throws otherwise.
 */
#include "app/generated/l10n.h"

#include <stdexcept>

#include "app/generated/localization_scope.h"
#include "app/generated/messages_all.h"
#include "app/generated/messages_en_us.h"
#include "app/l10n/qt_translations.h"

namespace {

// Holds the single process-wide pointer, created at the first call and so ready whenever another
// static object asks for it. It is returned by reference because load and resetForTesting write
// through it. It is null before the first load and after a reset.
std::shared_ptr<const S>& currentInstance() {
  static std::shared_ptr<const S> instance;
  return instance;
}

// Turns an accessor's name into its table key by dropping one trailing underscore: "or_" becomes
// "or", a word C++ reserves and so can't take as a method name. Only plain accessors pass through
// here; the others spell their key out as a string.
QString keyOf(const char* name) {
  QString key = QString::fromLatin1(name);
  if (key.endsWith(QLatin1Char('_'))) {
    key.chop(1);
  }
  return key;
}

// A plain text: the table's text in the current language, else the English table's.
QString plain(const char* name) {
  // The English table is asked first, without arguments, and its answer goes along as the
  // fallback. A key that gets no text from either side yields an empty string, not an error.
  const QString key = keyOf(name);
  return intl::lookupMessage(intl::messagesEnUs().lookup(key, {}), key, {}).value_or(QString());
}

// A text with arguments; `english` builds the English text from the same arguments.
QString withArgs(const char* key, intl::MessageFunction english, const intl::MessageArgs& args) {
  // The English text is built on every call, even when the current table then supplies its own, so
  // message functions should stay cheap and free of side effects.
  return intl::lookupMessage(english(args), QString::fromLatin1(key), args).value_or(QString());
}

// A plural text: the table chooses its own form; without a table the English message
// chooses by the current locale name.
QString plural(const char* key, intl::MessageFunction english, int count) {
  const intl::MessageArgs args{count};
  // Passing no English text makes an empty answer mean that the table had nothing, and only then
  // is the English form worked out.
  if (auto answer = intl::lookupMessage(std::nullopt, QString::fromLatin1(key), args)) {
    return *answer;
  }
  return english(args);
}

}  // namespace

// One canonical name drives every step, so tables, dates and numbers agree on the language. Older
// instances stay usable while someone holds them, and since accessors read shared state, they too
// answer in the newly loaded language.
std::shared_ptr<const S> S::load(const intl::Locale& locale) {
  const QString name = intl::canonicalizedLocale(intl::localeName(locale));
  // False means that no table matched, which doesn't stop the load: the name still becomes current
  // and accessors fall back to English.
  const bool translated = intl::initializeMessages(name);
  intl::setCurrentLocaleName(name);
  // Dates and numbers that name no locale of their own follow the loaded one.
  QLocale::setDefault(QLocale(name));
  // Qt's own dialogs and buttons follow the app's language, not only the system's; in a
  // language the app has no texts for, they stay English as the app's do.
  installQtTranslations(translated ? name : QStringLiteral("en"));
  // Replaces the pointer only after the steps above, so an exception in one of them leaves the
  // previous instance in place. A reference got earlier from current() lives on only if another
  // owner, such as a scope, keeps that instance.
  currentInstance() = std::make_shared<const S>();
  return currentInstance();
}

// Undoes only the Qt translations and the instance. The current locale name and the default
// QLocale are not set back here, so a test that depends on them must set them itself.
void S::resetForTesting() {
  removeQtTranslations();
  currentInstance().reset();
}

const S& S::current() {
  if (!currentInstance()) {
    throw std::logic_error("S::current() is used before the first load");
  }
  return *currentInstance();
}

const S* S::maybeOf(const QObject* context) {
  // The walk starts at the context itself and checks the direct children of each object on the way
  // up, so the nearest scope wins. For a button in a page under the root, the third check finds
  // the root's scope. A null context skips the loop and gives null.
  for (const QObject* object = context; object != nullptr; object = object->parent()) {
    if (const LocalizationScope* scope = LocalizationScope::of(object)) {
      return &scope->instance();
    }
  }
  return nullptr;
}

// Without a scope this relies on current(), so it still throws when nothing has been loaded.
const S& S::ofOrCurrent(const QObject* context) {
  const S* instance = context ? maybeOf(context) : nullptr;
  return instance ? *instance : current();
}

const S& S::of(const QObject* context) {
  if (const S* instance = maybeOf(context)) {
    return *instance;
  }
  throw std::logic_error("S::of() is used outside a localization scope");
}

// The accessor's name is also turned into the string that is looked up, so renaming a key changes
// both at once.
#define P(name) \
  QString S::name() const { return plain(#name); }
// Rows with arguments expand to nothing here, because their parameter types are written by hand
// below. A new row of that kind needs its own declaration and definition.
#define F(name, function, arity)
#include "app/generated/messages_keys.inc"
#undef P
#undef F

namespace en = intl::messages_en_us;

// clang-format off
QString S::device_firmwareUpdate_4(const QString& version) const { return withArgs("device_firmwareUpdate_4", en::m0, {version}); }
QString S::disconnect_after_x_seconds(int seconds) const { return withArgs("disconnect_after_x_seconds", en::m1, {seconds}); }
QString S::expSettings_slots_restEasy(const QVariant& threshold) const { return withArgs("expSettings_slots_restEasy", en::m2, {threshold}); }
QString S::expSettings_slots_restHard(const QVariant& threshold) const { return withArgs("expSettings_slots_restHard", en::m3, {threshold}); }
QString S::expSettings_slots_restMedium(const QVariant& threshold) const { return withArgs("expSettings_slots_restMedium", en::m4, {threshold}); }
// The order inside the braces is the contract with the message function: alpha is argument 0, beta
// 1 and theta 2 in en::m5. Swapping them would still compile and show wrong values.
QString S::full_reboot_results_desc(const QString& alpha, const QString& beta, const QString& theta) const { return withArgs("full_reboot_results_desc", en::m5, {alpha, beta, theta}); }
QString S::guided_meditation_settings_pause_desc(const QString& duration) const { return withArgs("guided_meditation_settings_pause_desc", en::m6, {duration}); }
QString S::language_selected_message(const QVariant& language) const { return withArgs("language_selected_message", en::m7, {language}); }
QString S::line_graph_results__avg_feedback(const QString& feedback) const { return withArgs("line_graph_results__avg_feedback", en::m8, {feedback}); }
QString S::line_graph_results__max_feedback(const QString& feedback) const { return withArgs("line_graph_results__max_feedback", en::m9, {feedback}); }
QString S::line_graph_results__min_feedback(const QString& feedback) const { return withArgs("line_graph_results__min_feedback", en::m10, {feedback}); }
QString S::notification_training_completed(const QString& training) const { return withArgs("notification_training_completed", en::m11, {training}); }
// Plural accessors pass the function itself and not a finished text, so that the English form is
// built only when needed.
QString S::plural_days(int count) const { return plural("plural_days", en::m12, count); }
QString S::plural_hours(int count) const { return plural("plural_hours", en::m13, count); }
QString S::plural_levels(int count) const { return plural("plural_levels", en::m14, count); }
QString S::plural_slots(int count) const { return plural("plural_slots", en::m15, count); }
QString S::pulse_training_progress_title(int percent) const { return withArgs("pulse_training_progress_title", en::m16, {percent}); }
QString S::registration_whatsYourSecondName(const QVariant& firstName) const { return withArgs("registration_whatsYourSecondName", en::m17, {firstName}); }
QString S::stats_aWeek(const QVariant& percent) const { return withArgs("stats_aWeek", en::m18, {percent}); }
QString S::stats_rec_better(const QString& difference) const { return withArgs("stats_rec_better", en::m19, {difference}); }
QString S::stats_rec_common(const QString& iaf, const QString& iapf) const { return withArgs("stats_rec_common", en::m20, {iaf, iapf}); }
QString S::stats_rec_worse(const QString& difference) const { return withArgs("stats_rec_worse", en::m21, {difference}); }
QString S::stats_thisIsLessThanOtherUsers(const QVariant& percent) const { return withArgs("stats_thisIsLessThanOtherUsers", en::m22, {percent}); }
QString S::stats_thisIsMoreThanOtherUsers(const QVariant& percent) const { return withArgs("stats_thisIsMoreThanOtherUsers", en::m23, {percent}); }
QString S::tracking_fatigueAcc(const QString& value) const { return withArgs("tracking_fatigueAcc", en::m24, {value}); }
QString S::tracking_fatigueAcc2(const QString& value) const { return withArgs("tracking_fatigueAcc2", en::m25, {value}); }
// The function number breaks the sequence here, so match accessors to message functions by their
// text and not by their position.
QString S::tracking_fatigueAccNoRest(const QString& value) const { return withArgs("tracking_fatigueAccNoRest", en::m32, {value}); }
QString S::tracking_restSpeed(const QVariant& minutes) const { return withArgs("tracking_restSpeed", en::m26, {minutes}); }
QString S::trainings_goodDesc(int percent, const QString& nextLessonIn) const { return withArgs("trainings_goodDesc", en::m27, {percent, nextLessonIn}); }
QString S::trainings_graphExplanation(const QString& threshold) const { return withArgs("trainings_graphExplanation", en::m28, {threshold}); }
QString S::trainings_perfectDesc(int percent, const QString& nextLessonIn) const { return withArgs("trainings_perfectDesc", en::m29, {percent, nextLessonIn}); }
QString S::trainings_tryAgainDesc(int percent) const { return withArgs("trainings_tryAgainDesc", en::m30, {percent}); }
QString S::trainings_youHaveNotTrained(const QVariant& count, const QVariant& unit) const { return withArgs("trainings_youHaveNotTrained", en::m31, {count, unit}); }
// clang-format on

const std::vector<intl::Locale>& AppLocalizationDelegate::supportedLocales() {
  // "en" has to stay first, since resolve returns the front entry when no preferred language
  // matches.
  static const std::vector<intl::Locale> kLocales = {
      {QStringLiteral("en"), std::nullopt, std::nullopt},
      {QStringLiteral("es"), std::nullopt, std::nullopt},
      {QStringLiteral("ru"), std::nullopt, std::nullopt},
  };
  return kLocales;
}

bool AppLocalizationDelegate::_isSupported(const intl::Locale& locale) {
  const QString language = locale.canonicalLanguageCode();
  for (const intl::Locale& supported : supportedLocales()) {
    if (supported.canonicalLanguageCode() == language) {
      return true;
    }
  }
  return false;
}

// The user's order decides, not the order of the supported list. For "de-DE", "ru-RU", "en-US" the
// first tag matches nothing and the second returns "ru". An empty list gives "en".
intl::Locale AppLocalizationDelegate::resolve(const QStringList& preferred) {
  for (const QString& tag : preferred) {
    const QString language = intl::Locale::fromTag(tag).canonicalLanguageCode();
    for (const intl::Locale& supported : supportedLocales()) {
      if (supported.canonicalLanguageCode() == language) {
        // Returns the list's own entry and not the parsed tag, which drops the country and script.
        return supported;
      }
    }
  }
  return supportedLocales().front();
}

std::shared_ptr<const S> AppLocalizationDelegate::installScope(QObject* root, const QStringList& preferred) {
  auto instance = S::load(resolve(preferred));
  // The root owns the scope as its QObject parent and deletes it, so no pointer is kept here.
  new LocalizationScope(instance, root);
  return instance;
}
