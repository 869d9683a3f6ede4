#pragma once

// The accessor of every text the application shows: one accessor per text key, giving
// the key's text in the current language and falling back to its own English text.
// Screens reach it through their widget (`S::of`); code without a widget uses
// `S::current()`. All instances behave alike: accessors read process-wide state only.
// UI thread only.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

#include "app/generated/intl.h"

class QObject;

class S {
 public:
  // Makes the locale's language current; the new instance is current when this returns.
  // A locale without a table leaves every accessor on its English text.
  static std::shared_ptr<const S> load(const intl::Locale& locale);
  // The instance of the latest load. Throws std::logic_error before the first load.
  static const S& current();
  // Forgets the loaded instance, so current() fails again as before the first load (tests).
  static void resetForTesting();
  // The instance held by the nearest localization scope above `context` (the root view
  // holds the one scope). Throws std::logic_error where there is none.
  static const S& of(const QObject* context);
  // The same, or null where no scope is above `context`.
  static const S* maybeOf(const QObject* context);
  // The instance of the scope `context` lies in, or the current one outside any scope.
  static const S& ofOrCurrent(const QObject* context);

  // Plain accessors, one per key; `or_` stands for the key "or". The keys come from the
  // English table without its texts (made from messages_en_us.inc by the build).
#define P(name) QString name() const;
#define F(name, function, arity)
#include "app/generated/messages_keys.inc"
#undef P
#undef F

  // Accessors with arguments. Keys that no screen reads take any value.
  QString device_firmwareUpdate_4(const QString& version) const;
  QString disconnect_after_x_seconds(int seconds) const;
  QString expSettings_slots_restEasy(const QVariant& threshold) const;
  QString expSettings_slots_restHard(const QVariant& threshold) const;
  QString expSettings_slots_restMedium(const QVariant& threshold) const;
  QString full_reboot_results_desc(const QString& alpha, const QString& beta, const QString& theta) const;
  QString guided_meditation_settings_pause_desc(const QString& duration) const;
  QString language_selected_message(const QVariant& language) const;
  QString line_graph_results__avg_feedback(const QString& feedback) const;
  QString line_graph_results__max_feedback(const QString& feedback) const;
  QString line_graph_results__min_feedback(const QString& feedback) const;
  QString notification_training_completed(const QString& training) const;
  QString pulse_training_progress_title(int percent) const;
  QString registration_whatsYourSecondName(const QVariant& firstName) const;
  QString stats_aWeek(const QVariant& percent) const;
  QString stats_rec_better(const QString& difference) const;
  QString stats_rec_common(const QString& iaf, const QString& iapf) const;
  QString stats_rec_worse(const QString& difference) const;
  QString stats_thisIsLessThanOtherUsers(const QVariant& percent) const;
  QString stats_thisIsMoreThanOtherUsers(const QVariant& percent) const;
  // Ends with a blank after "take a break"; tracking_fatigueAcc2 does not.
  QString tracking_fatigueAcc(const QString& value) const;
  QString tracking_fatigueAcc2(const QString& value) const;
  // The accumulation alone, while no minute of rest is due yet.
  QString tracking_fatigueAccNoRest(const QString& value) const;
  QString tracking_restSpeed(const QVariant& minutes) const;
  // `nextLessonIn` is the plural hours text.
  QString trainings_goodDesc(int percent, const QString& nextLessonIn) const;
  QString trainings_graphExplanation(const QString& threshold) const;
  QString trainings_perfectDesc(int percent, const QString& nextLessonIn) const;
  QString trainings_tryAgainDesc(int percent) const;
  QString trainings_youHaveNotTrained(const QVariant& count, const QVariant& unit) const;

  // Plural accessors: the form for the count in the current language.
  QString plural_days(int count) const;  // the word alone, without the count
  QString plural_hours(int count) const;
  QString plural_levels(int count) const;
  QString plural_slots(int count) const;
};

// Connects `S` to the root view: the supported locales, the choice among the system's
// preferred locales, and the scope through which widgets reach `S`.
class AppLocalizationDelegate {
 public:
  // "en", "es", "ru", language codes alone, in this order.
  static const std::vector<intl::Locale>& supportedLocales();

  // True when the locale's canonical language code is that of a supported locale;
  // country and script do not count.
  static bool _isSupported(const intl::Locale& locale);
  bool isSupported(const intl::Locale& locale) const { return _isSupported(locale); }

  std::shared_ptr<const S> load(const intl::Locale& locale) const { return S::load(locale); }
  // A new delegate never makes the scope load again.
  bool shouldReload(const AppLocalizationDelegate& /*old*/) const { return false; }

  // The supported locale for the preferred locales (tags as QLocale::uiLanguages gives
  // them, most preferred first): the first one whose language is supported; "en" when
  // none is.
  static intl::Locale resolve(const QStringList& preferred);

  // The root view's start: resolves the system's preferred locales, loads `S` for the
  // result and makes `root` the localization scope of every widget under it.
  static std::shared_ptr<const S> installScope(QObject* root,
                                               const QStringList& preferred = QLocale::system().uiLanguages());
};
